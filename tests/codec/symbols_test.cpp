// The exported names of libimgkit.so, read from its dynamic symbol table.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Each line of nm ends with the symbol name, so the text after the last space is kept:
// "0000000000001234 T EntryPoint" gives EntryPoint. An empty set means that nm could not be
// started, failed or listed nothing, and the caller has to tell that from a real answer.
std::set<std::string> definedDynamicSymbols(const std::string& library)
{
    std::set<std::string> names;
    // The single quotes keep a path with spaces in one piece for the shell. Error output is
    // dropped, so a failing nm just yields no lines.
    const std::string command = "nm -D --defined-only '" + library + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::string s(line);
        // fgets keeps the line end; left on, it would become part of the name and no exact lookup
        // would match.
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        const auto space = s.rfind(' ');
        if (space != std::string::npos)
            names.insert(s.substr(space + 1));
    }
    pclose(pipe);
    return names;
}

// The runtime library's classes exported under their own names (outside namespace cor),
// as their mangled length-prefixed names.
bool isExportedRuntimeClass(const std::string& n)
{
    // The number in front is the length of the class name, which keeps similar names apart:
    // 7KLocale does not match 10KLocaleWin, so each class needs its own entry. A new exported
    // class has to be added here, or the export test reports its symbols.
    static const char* const classes[] = {"13KAppArguments", "14KConfigsReader",
                                          "19KCryptConfigsReader", "21KProductConfigsReader",
                                          "10CORRegInfo", "9PerfProxy",
                                          "12KUWPSettings", "18KUWPCommonSettings",
                                          "15KABTestSettings",
                                          "7KLocale", "10KLocaleWin", "10KLocaleStd",
                                          "12KMuiSettings", "11KTranslator", "15KAppTranslators",
                                          "12KCacheSource", "15KCacheMuiSource"};
    for (const char* c : classes) {
        // In the Itanium C++ naming these stand for members, const members, the vtable, the type
        // information and the type's name string. Searching backwards from position 0 can match at
        // the very start alone, so a function that merely takes one of these classes as a
        // parameter is not accepted.
        for (const char* prefix : {"_ZN", "_ZNK", "_ZTV", "_ZTI", "_ZTS"})
            if (n.rfind(std::string(prefix) + c, 0) == 0)
                return true;
    }
    return false;
}

} // namespace

// This test sets the upper bound: the six plain names must be there, and whatever else is exported
// must fall into an accepted group. The next test sets the lower bound, so an export added or lost
// may concern either one.
TEST(Symbols, ImgkitExportsTheCodecEntryPointsUnmangled)
{
    const auto names = definedDynamicSymbols(IMGKIT_LIBRARY_PATH);
    // Stopping here gives one clear cause. With an empty set the loop over the names would find
    // nothing to object to, and the lookups would report six separate misses.
    ASSERT_FALSE(names.empty()) << "nm found no symbols in " << IMGKIT_LIBRARY_PATH;
    // The set is used twice: each of its names must be exported, and the loop below then lets them
    // pass.
    const std::set<std::string> unmangled = {"CreatePhotoCodec", "ReleasePhotoCodec", "EntryPoint", "CreatePhotoCodecHost",
                                             "GdiplusStartup", "GdiplusShutdown"};
    for (const std::string& name : unmangled)
        EXPECT_EQ(names.count(name), 1u) << name;
    // Everything else that is exported belongs to the runtime library's cor families.
    for (const std::string& n : names) {
        if (unmangled.count(n))
            continue;
        // Symbols the linker itself defines in every shared object.
        if (n == "_edata" || n == "_end" || n == "__bss_start" || n == "_init" || n == "_fini")
            continue;
        // The 3 belongs to the match: it is the length of cor, so a namespace called core, mangled
        // as 4core, would not pass.
        if (n.rfind("_ZN3cor", 0) == 0 || n.rfind("_ZNK3cor", 0) == 0)
            continue;
        // Vtables and type information carry their marker before the nested name, so the two
        // prefixes above do not cover them.
        if (n.rfind("_ZTVN3cor", 0) == 0 || n.rfind("_ZTIN3cor", 0) == 0 || n.rfind("_ZTSN3cor", 0) == 0)
            continue;
        if (isExportedRuntimeClass(n))
            continue;
        // ADD_FAILURE does not end the test, so one run lists all the stray names.
        ADD_FAILURE() << "unexpected export: " << n;
    }
}

// The mangled names pin down parameter types as well as names. In cor::configs::getValue,
// RK7QString is a const QString reference and j an unsigned int; changing either gives a different
// symbol, and callers already linked would no longer find it. Return types of ordinary functions
// are not encoded, so a change there goes unnoticed here. The _ZTV and _ZTI entries check that
// vtables and type information are exported too, which code deriving from these classes or casting
// to them may need.
TEST(Symbols, ImgkitExportsTheRuntimeLibrary)
{
    // There is no check for an empty set here, so if nm fails, each name in the list is reported
    // as missing.
    const auto names = definedDynamicSymbols(IMGKIT_LIBRARY_PATH);
    // A few names of each family and class that a caller links against.
    for (const char* name : {
             "_ZN3cor4initERK7QStringS2_S2_S2_",          // cor::init
             "_ZN3cor5clearEv",                           // cor::clear
             "_ZN3cor10lastStatusEv",                     // cor::lastStatus
             "_ZN3cor10statusTextENS_6StatusE",           // cor::statusText
             "_ZN3cor4dirs6officeEv",                     // cor::dirs::office
             "_ZN3cor7configs8getValueERK7QStringj",      // cor::configs::getValue
             "_ZN3cor7configs12encipherTextERK7QString",  // cor::configs::encipherText
             "_ZN3cor7configs14setConfigEntryERK7QStringS3_S3_S3_b", // cor::configs::setConfigEntry
             "_ZN3cor8settings10queryValueEN9QSettings5ScopeERK7QStringS5_RK8QVariant",
             "_ZN3cor4i18n13userLanguagesEb",             // cor::i18n::userLanguages
             "_ZN3cor4info7versionEv",                    // cor::info::version
             "_ZN3cor3uwp12isUwpProcessEv",               // cor::uwp::isUwpProcess
             "_ZN13KAppArgumentsC1EPKw",
             "_ZN14KConfigsReader5valueERK7QStringS2_",
             "_ZTV19KCryptConfigsReader",
             "_ZN21KProductConfigsReader5valueERK7QStringj",
             "_ZN3cor6locale6toLCIDERK7QStringj",         // cor::locale::toLCID
             "_ZN3cor4lang6toNameEjRK7QString",           // cor::lang::toName
             "_ZN3cor4i18n11uiLanguagesEb",               // cor::i18n::uiLanguages
             "_ZN3cor4i18n6detail9muiLookupERK7QStringS4_S4_b",
             "_ZN3cor4l10n9getStringERK7QStringS3_S3_",
             "_ZN3cor9kCachedTrEPKcS1_S1_i",
             "_ZTV10KLocaleWin",
             "_ZN11KTranslator11appendTransERK7QStringRK11QStringList",
             "_ZN15KAppTranslators5setupERK11QStringList",
             "_ZN3cor5cache5valueERK12KCacheSourceRK7QStringRK8QVariant", // cor::cache::value
             "_ZTI12KCacheSource",
             "_ZN3cor7product17isFunctionEnabledERK7QStringbRK10CORRegInfo",
             "_ZN3cor12onlineparams8getParamERK7QStringRS1_",
             "_ZN3cor6abtest7getPlanERK7QStringR8QVariant",
             "_ZN3cor7sealbox6DecodeERK7QStringR10QByteArray",
             "_ZN3cor11infocollect9isEnabledEi",
             "_ZN9PerfProxy18g_timeProbeEnabledE",
             "_ZN9PerfProxy12PerfLogBeginEttt",
             "_ZTV12KUWPSettings",
             "_ZTV18KUWPCommonSettings",
             "_ZTV15KABTestSettings",
             "_ZTV15KCacheMuiSource",
             "_ZN3cor13getPluginPathERK7QString",         // cor::getPluginPath
             "_ZN3cor4KDES7decryptERK7QStringR10QByteArray"}) // cor::KDES::decrypt
        EXPECT_EQ(names.count(name), 1u) << name;
}
