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
// "de_DE.UTF-8@euro" -> "de-DE"; "C"/"POSIX"/"" -> "".
std::string windowsForm(std::string posix)
{
    const size_t cut = posix.find_first_of(".@");
    if (cut != std::string::npos)
        posix.resize(cut);
    if (posix.empty() || posix == "C" || posix == "POSIX")
        return {};
    for (char& c : posix)
        if (c == '_')
            c = '-';
    return posix;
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
