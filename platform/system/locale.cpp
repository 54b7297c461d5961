// The ANSI code page (UTF-8) and the default locale names from the environment.
#include "platform/system/locale.h"

#include "platform/system/environment.h"

#include <langinfo.h>
#include <locale.h>

namespace sys {

// Derives locale names and the measurement system from the process environment. A name query hands
// its list of variables to firstSet, which cuts the first non-empty value down to its Windows
// form, and the caller turns an empty result into en-US. Nothing is cached here.
uint32_t getACP() { return CP_UTF8; }
uint32_t getOEMCP() { return CP_UTF8; }

namespace {

// The script a POSIX modifier names (sr_RS@latin, uz_UZ@cyrillic, ks_IN@devanagari).
const char* scriptOfModifier(const std::string& modifier)
{
    static const std::pair<const char*, const char*> kModifiers[] = {
        {"latin", "Latn"}, {"cyrillic", "Cyrl"}, {"devanagari", "Deva"}, {"iqtelif", "Latn"},
    };
    for (const auto& [m, script] : kModifiers)
        if (modifier == m)
            return script;
    return nullptr;
}

// The likely script of a language (and region) whose Windows locale names always carry one,
// as the likely-subtags data has it: sr_RS is written in Cyrillic, uz_UZ in Latin. Languages
// whose names go without a script (de_DE, pa_IN, mn_MN) are not listed.
const char* likelyScript(const std::string& language, const std::string& region)
{
    struct Row {
        const char* language;
        const char* region; // null: any region
        const char* script;
    };
    static const Row kRows[] = {
        {"sr", "ME", "Latn"}, {"sr", nullptr, "Cyrl"}, {"uz", "AF", "Arab"}, {"uz", nullptr, "Latn"},
        {"ks", nullptr, "Arab"}, {"bs", nullptr, "Latn"}, {"az", "IR", "Arab"}, {"az", nullptr, "Latn"},
        {"ha", nullptr, "Latn"}, {"tg", nullptr, "Cyrl"}, {"iu", nullptr, "Cans"}, {"mn", "CN", "Mong"},
        {"sd", "IN", "Deva"}, {"sd", nullptr, "Arab"}, {"pa", "PK", "Arab"}, {"tzm", "DZ", "Latn"},
        {"ff", nullptr, "Latn"}, {"chr", nullptr, "Cher"}, {"ckb", nullptr, "Arab"},
    };
    for (const Row& r : kRows)
        if (language == r.language && (!r.region || region == r.region))
            return r.script;
    return nullptr;
}

// "de_DE.UTF-8@euro" -> "de-DE", "sr_RS@latin" -> "sr-Latn-RS", "sr_RS.UTF-8" ->
// "sr-Cyrl-RS", "no_NO" -> "nb-NO"; "C"/"POSIX"/"" -> "".
std::string windowsForm(const std::string& posix)
{
    std::string name = posix, modifier;
    const size_t at = name.find('@');
    if (at != std::string::npos) {
        modifier = name.substr(at + 1);
        name.resize(at);
    }
    const size_t dot = name.find('.');
    if (dot != std::string::npos)
        name.resize(dot);
    if (name.empty() || name == "C" || name == "POSIX")
        return {};
    std::string language = name, region;
    const size_t underscore = name.find('_');
    if (underscore != std::string::npos) {
        language = name.substr(0, underscore);
        region = name.substr(underscore + 1);
    }
    // The old code of Norwegian Bokmal.
    if (language == "no")
        language = "nb";
    const char* script = scriptOfModifier(modifier);
    if (!script && !region.empty() && region.find('_') == std::string::npos)
        script = likelyScript(language, region);
    std::string out = language;
    if (script && !region.empty())
        out += std::string("-") + script;
    if (!region.empty())
        out += "-" + region;
    for (char& c : out)
        if (c == '_')
            c = '-';
    return out;
}

// The first non-empty variable decides even when it names no locale: LC_ALL=C with LANG=de_DE
// gives an empty name, not de-DE.
std::string firstSet(std::initializer_list<const char*> vars)
{
    for (const char* v : vars) {
        const std::string value = getEnv(v);
        if (!value.empty())
            return windowsForm(value);
    }
    return {};
}
} // namespace

std::string getUserDefaultLocaleName()
{
    const std::string name = firstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
    return name.empty() ? "en-US" : name;
}

std::string getSystemDefaultLocaleName()
{
    const std::string name = firstSet({"LANG"});
    return name.empty() ? "en-US" : name;
}

std::string toUnderscoreName(const std::string& windowsName)
{
    std::string out = windowsName;
    for (char& c : out)
        if (c == '-')
            c = '_';
    return out;
}

MeasurementSystem getUserMeasurementSystem()
{
    locale_t loc = newlocale(LC_MEASUREMENT_MASK, "", locale_t(nullptr));
    if (!loc)
        return MeasureUnknown;
    // glibc answers 1 for metric and 2 for U.S. units.
    const char* value = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
    // The answer is the numeric value of the first byte, not a digit in text. It is read before
    // freelocale because the string belongs to loc.
    const int system = value ? static_cast<unsigned char>(value[0]) : 0;
    freelocale(loc);
    return system == 1 ? MeasureMetric : system == 2 ? MeasureUS : MeasureUnknown;
}

} // namespace sys
