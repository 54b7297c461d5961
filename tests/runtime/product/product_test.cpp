// cor::product, cor::serverinfo and cor::info: the exact keys, the edition and mode rules,
// the once-computed answers (each test is a process of its own, so "once" starts afresh).
#include <gtest/gtest.h>

#include <QDateTime>

#include <cstdlib>
#include <ctime>
#include <sys/utsname.h>

#include "runtime/core/cor.h"
#include "runtime/product/info.h"
#include "runtime/product/product.h"
#include "runtime/settings/settings.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

using runtimetest::Entry;

namespace {

// A complete section header with hive and line end, so a test can append value lines to it
// directly. It is the place isRegSwitchEnabled() asks when no location is given.
const char kFuncSwitchKey[] = "[HKEY_CURRENT_USER\\Software\\Tavrin\\orrincloud\\usercenter\\funcRegSw]\n";

} // namespace

TEST(Product, VersionIdAbsentMeansEnterprise)
{
    // No configuration is written in this test. The absent number reads as 0, and 0 counts as the
    // enterprise edition.
    EXPECT_EQ(cor::product::versionID(), 0);
    EXPECT_TRUE(cor::product::isEnterprise());
    EXPECT_FALSE(cor::product::isPersonal());
}

TEST(Product, GettersReadTheirOwnKeys)
{
    // The application name decides which extra server group is searched: with viewer it is the
    // group Server.viewer used below.
    runtimetest::initSuite("viewer");
    // The numbers and texts all differ, so a getter that read the wrong key would give a visibly
    // wrong answer.
    runtimetest::writeOem({{"Product", "VersionID", "1"},
                           {"Product", "SubVersionID", "12"},
                           {"Product", "RegionID", "86"},
                           {"Product", "CompanyVersionID", "5"},
                           {"Product", "VersionName", "Home"},
                           {"Product", "SubVersionName", "Plus"},
                           {"Product", "VelName", "vel"},
                           {"Setup", "Industry", "edu"},
                           {"Support", "AppStore", "true"},
                           {"Support", "OverseaVersion", "true"},
                           {"Support", "GDPRVersion", "true"},
                           {"Support", "ReportAllInfoToDataWarehouse", "true"},
                           {"Support", "OrrinPDFStandalone", "true"},
                           {"Server", "UpdateServer", "https://update"},
                           {"Server.viewer", "NotifyServer", "https://notify-viewer"},
                           {"Server", "NotifyServer", "https://notify"},
                           {"Server", "QInfoCollectServer", "https://nimbo"},
                           {"Setup", "PipeNumber", "pipe-7"}});
    namespace p = cor::product;
    EXPECT_EQ(p::versionID(), 1);
    EXPECT_TRUE(p::isPersonal());
    EXPECT_FALSE(p::isEnterprise());
    EXPECT_EQ(p::subVersionID(), 12);
    EXPECT_EQ(p::regionID(), 86);
    EXPECT_EQ(p::companyVersionId(), 5);
    EXPECT_EQ(p::versionName(), "Home");
    EXPECT_EQ(p::subVersionName(), "Plus");
    EXPECT_EQ(p::velName(), "vel");
    EXPECT_EQ(p::industryNumber(), "edu");
    // The general getters take the bare name and look in the Product group, as the named getters
    // above do.
    EXPECT_EQ(p::getString("VersionName"), "Home");
    EXPECT_EQ(p::getInt("RegionID"), 86);
    for (bool b : {p::isAppStore(), p::isOverseasVersion(), p::isSupportGDPRVersion(),
                   p::isReportAllInfoToDataWarehouse(), p::IsPDFStandAloneVersion()})
        EXPECT_TRUE(b);
    EXPECT_FALSE(p::isDomestic());
    EXPECT_FALSE(p::isShieldMode(true));
    // Server addresses are read with AllConfigFiles | AppGroup | LanguageKeys: the application's group comes first.
    EXPECT_EQ(cor::serverinfo::updateSvr(), "https://update");
    // NotifyServer stands in both groups and the one of the application wins. UpdateServer stands
    // in the plain group alone and is still found, so the search falls back.
    EXPECT_EQ(cor::serverinfo::notifySvr(), "https://notify-viewer");
    EXPECT_EQ(cor::serverinfo::infoCollectSvr_NIMBO(), "https://nimbo");
    // A server that is not configured gives an empty text rather than an error.
    EXPECT_EQ(cor::serverinfo::supportSvr(), "");
    // No DistSrc setting: the pipe number.
    EXPECT_EQ(p::distribNumber(), "pipe-7");
}

TEST(Product, ModuleSectionTable)
{
    // The rows go one step beyond the known codes on both sides (-1 and 8). Codes 1 and 2 lie
    // inside the range but have no section, so for them the result is empty as well.
    const std::pair<int, const char*> rows[] = {
        {-1, ""}, {0, "ModuleEnabledEnterprise"}, {1, ""}, {2, ""}, {3, "ModuleEnabledOem"},
        {4, "ModuleEnabledEducation"}, {5, "ModuleEnabledCommunity"}, {6, "ModuleEnabledOverseas"},
        {7, "ModuleEnabledDomestic"}, {8, ""}};
    for (const auto& [code, group] : rows)
        EXPECT_EQ(cor::product::moduleSection(code), group) << code;
}

// isFunctionEnabled("X", default): a personal edition asks the registry switch, the others
// the module section of their edition (overseas builds: code 6).
struct FunctionCase {
    const char* what;
    // Text of the edition number as written to the configuration; 1 is the personal edition.
    const char* versionId;
    bool overseas;
    const char* registrySwitch; // value of X below the default switch location, or null
    // Values of X in the module sections, written to oem.ini together with the edition.
    std::vector<Entry> sections;
    // Where a stored value must decide, the default is the opposite of the expected answer, so
    // falling back to it by mistake fails the row.
    bool defaultValue;
    bool expected;
};

void PrintTo(const FunctionCase& c, std::ostream* os)
{
    *os << c.what;
}

class FunctionEnabled : public ::testing::TestWithParam<FunctionCase> {};

TEST_P(FunctionEnabled, Answers)
{
    const FunctionCase& c = GetParam();
    // The sections are copied because the parameter is constant and the edition entries still have
    // to be added.
    std::vector<Entry> entries = c.sections;
    entries.push_back({"Product", "VersionID", c.versionId});
    if (c.overseas)
        entries.push_back({"Support", "OverseaVersion", "true"});
    runtimetest::writeOem(entries);
    // Without a switch nothing is imported, so the value is truly absent instead of being stored
    // as an empty text.
    if (c.registrySwitch)
        runtimetest::importRegistry(std::string(kFuncSwitchKey) + "\"X\"=\"" + c.registrySwitch + "\"\n");
    EXPECT_EQ(cor::product::isFunctionEnabled("X", c.defaultValue), c.expected) << c.what;
}

// The sources are set against each other. In the overseas personal row the section says true and
// the switch false, and the switch wins. In the overseas enterprise row both the switch and
// ModuleEnabledEnterprise say false, and true can come from ModuleEnabledOverseas alone.
INSTANTIATE_TEST_SUITE_P(
    Editions, FunctionEnabled,
    ::testing::Values(
        FunctionCase{"code 2 has no section: the default, no switch read", "2", false, "false",
                     {{"ModuleEnabledOem", "X", "false"}}, true, true},
        FunctionCase{"code 2, default false", "2", false, "true", {}, false, false},
        FunctionCase{"code 3 reads ModuleEnabledOem/X", "3", false, nullptr,
                     {{"ModuleEnabledOem", "X", "false"}}, true, false},
        FunctionCase{"code 3, key on", "3", false, nullptr, {{"ModuleEnabledOem", "X", "true"}}, false, true},
        FunctionCase{"overseas personal asks the registry switch", "1", true, "false",
                     {{"ModuleEnabledOverseas", "X", "true"}}, true, false},
        FunctionCase{"personal without a switch: the default", "1", false, nullptr, {}, true, true},
        FunctionCase{"overseas enterprise reads ModuleEnabledOverseas", "0", true, "false",
                     {{"ModuleEnabledOverseas", "X", "true"}, {"ModuleEnabledEnterprise", "X", "false"}},
                     false, true}), [](const auto& row) { return "row" + std::to_string(row.index); });

TEST(Product, RegistrySwitchesAreCachedPerLocation)
{
    // The same name A is on in the default location and off in the other one, so answers mixed up
    // between locations would show.
    runtimetest::importRegistry(std::string(kFuncSwitchKey) + "\"A\"=dword:00000001\n"
                                "[HKEY_CURRENT_USER\\Software\\Org\\App\\g1\\g2]\n\"A\"=\"false\"\n");
    EXPECT_TRUE(cor::product::isRegSwitchEnabled("A", false));
    const CORRegInfo other(0, 0, "Org", "App", {"g1", "g2"});
    // The identity joins the two numbers, the organisation, the application and the groups with
    // slashes, so different locations get different texts.
    EXPECT_EQ(other.identity(), "/0/0/Org/App/g1/g2");
    // The switch is on in the default location and the default argument is true, so false can just
    // come from the value stored at the other location.
    EXPECT_FALSE(cor::product::isRegSwitchEnabled("A", true, other));
    EXPECT_TRUE(cor::product::isRegSwitchEnabled("missing", true, other));
    // An empty application falls back to the default location.
    EXPECT_TRUE(cor::product::isRegSwitchEnabled("A", false, CORRegInfo(0, 0, "Org", "")));
    // Cached answers are never refreshed.
    runtimetest::importRegistry(std::string(kFuncSwitchKey) + "\"A\"=dword:00000000\n");
    // The registry now says 0, but the answer from the first call stands. A changed switch takes
    // effect in a new process.
    EXPECT_TRUE(cor::product::isRegSwitchEnabled("A", false));
}

// The user-interface modes: one row per application component mode and theme setting.
struct ModeCase {
    const char* mode;    // AppComponentMode, "" for none
    const char* theme;   // setup/ThemeUiFile, or null
    const char* uifile;  // 6.0/viewer/uifile, or null
    bool quarl;          // Support/Quarl
    // The expected answers: classic for isClassicUI(), independent for both isIndependentMode()
    // and isIndependentModeEx(), shellless for isQuarlShelllessMode().
    bool classic, independent, shellless;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << "mode '" << c.mode << "' theme " << (c.theme ? c.theme : "-") << " uifile " << (c.uifile ? c.uifile : "-")
        << " quarl " << c.quarl;
}

class UiModes : public ::testing::TestWithParam<ModeCase> {};

// The settings are all in place before the first question, because the modes are computed once and
// then kept.
TEST_P(UiModes, Answer)
{
    const ModeCase& c = GetParam();
    runtimetest::initSuite("viewer");
    std::vector<Entry> entries{{"Support", "Quarl", c.quarl ? "true" : "false"}};
    // The theme entry is written in plain text, which the false at its end selects; the Quarl
    // entry above uses the enciphered default.
    if (c.theme)
        entries.push_back({"setup", "ThemeUiFile", c.theme, false});
    runtimetest::writeOem(entries);
    std::string reg;
    if (*c.mode)
        reg += std::string("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\orrinoffice\\Application Settings]\n"
                           "\"AppComponentMode\"=\"") + c.mode + "\"\n";
    if (c.uifile)
        reg += std::string("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\viewer]\n\"uifile\"=\"") + c.uifile + "\"\n";
    // Rows with neither a mode nor a ui file import nothing, so they run on a registry without
    // these keys.
    if (!reg.empty())
        runtimetest::importRegistry(reg);
    const std::string row = std::string("mode '") + c.mode + "' theme " + (c.theme ? c.theme : "-") + " uifile "
        + (c.uifile ? c.uifile : "-") + " quarl " + (c.quarl ? "on" : "off");
    EXPECT_EQ(cor::product::isClassicUI(), c.classic) << row;
    EXPECT_EQ(cor::product::isIndependentMode(), c.independent) << row;
    EXPECT_EQ(cor::product::isIndependentModeEx(), c.independent) << row;
    EXPECT_EQ(cor::product::isQuarlShelllessMode(), c.shellless) << row;
}

// A known mode decides by itself: quarl_fushion is not independent even with Quarl off. For an
// unknown mode, or none without a theme, Quarl decides, and off means independent and without
// shell. The theme classics gives the classic interface unless a uifile names another one, as
// res/other.kui does. The classic interface counts as independent but not as shellless.
INSTANTIATE_TEST_SUITE_P(
    Modes, UiModes,
    ::testing::Values(ModeCase{"classical", nullptr, nullptr, true, true, true, false},
                      ModeCase{"quarl_independ", nullptr, nullptr, true, false, true, true},
                      ModeCase{"quarl_fushion", nullptr, nullptr, false, false, false, false},
                      ModeCase{"other", nullptr, nullptr, true, false, false, false},
                      ModeCase{"other", nullptr, nullptr, false, false, true, true},
                      ModeCase{"", "classics", nullptr, true, true, true, false},
                      ModeCase{"", "classics", "res/viewerclassics.kui", true, true, true, false},
                      ModeCase{"", "classics", "res/other.kui", false, false, true, true},
                      ModeCase{"", nullptr, nullptr, true, false, false, false},
                      ModeCase{"", nullptr, nullptr, false, false, true, true}), [](const auto& row) { return "row" + std::to_string(row.index); });

TEST(Product, ClassicUiForcedOffStaysOff)
{
    runtimetest::initSuite("viewer");
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\orrinoffice\\Application Settings]\n"
                                "\"AppComponentMode\"=\"classical\"\n");
    // The stored mode is classical, which gives true in the table above. Asking with true forces
    // the answer off, and the later calls with false keep it off.
    EXPECT_FALSE(cor::product::isClassicUI(true));
    EXPECT_FALSE(cor::product::isClassicUI(false));
    EXPECT_FALSE(cor::product::isClassicUI(false));
}

TEST(Product, ModesKeptUntilAskedAfresh)
{
    runtimetest::initSuite("viewer");
    // Kept in a variable because the mode is imported twice, and the second import replaces the
    // first value under the same key.
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\orrinoffice\\Application Settings]\n";
    runtimetest::importRegistry(key + "\"AppComponentMode\"=\"quarl_independ\"\n");
    // Both questions are asked here so that each fills its cache with the first mode; without that
    // the later calls would compute the new mode at once.
    EXPECT_TRUE(cor::product::isIndependentMode());
    EXPECT_TRUE(cor::product::isQuarlShelllessMode());
    runtimetest::importRegistry(key + "\"AppComponentMode\"=\"quarl_fushion\"\n");
    EXPECT_TRUE(cor::product::isIndependentMode(false)) << "cached";
    // Asking afresh here is a one-off look at the settings, and the next call with false returns
    // the old answer again.
    EXPECT_FALSE(cor::product::isIndependentMode(true)) << "computed afresh";
    EXPECT_TRUE(cor::product::isIndependentMode(false)) << "the cache is untouched";
    EXPECT_TRUE(cor::product::isQuarlShelllessMode(false));
    // Asking afresh behaves differently here: the new answer is stored and stays for later calls.
    // The check for the old cached value must therefore come before this line.
    EXPECT_FALSE(cor::product::isQuarlShelllessMode(true));
    EXPECT_FALSE(cor::product::isQuarlShelllessMode(false)) << "refresh replaced the cache";
}

// sessionId: the stored window count goes up by one, 65535 wraps to 1, and the session
// number carries it in its low 16 bits.
class SessionId : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(SessionId, CountsWindows)
{
    runtimetest::initSuite("viewer");
    const auto [stored, next] = GetParam();
    // An empty text stands for no stored count; nothing is imported then, and counting starts at
    // 1.
    if (*stored)
        runtimetest::importRegistry(std::string("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\viewer\\6.0\\Common]\n"
                                                "\"WindowCount\"=\"") + stored + "\"\n");
    const QString id = cor::info::sessionId();
    bool ok = false;
    // The id is the decimal text of an unsigned 32-bit number, so it must convert without error
    // before its low half is looked at.
    const uint32_t n = id.toUInt(&ok);
    ASSERT_TRUE(ok) << id.toStdString();
    EXPECT_EQ(int(n & 0xffff), next);
    // The short key is resolved below the organisation and application set by initSuite(), which
    // leads to the same value that the import above writes under viewer.
    EXPECT_EQ(cor::settings::queryString("6.0/Common/WindowCount"), QString::number(next));
    // Asking twice must not count twice; otherwise one process would use up several numbers.
    EXPECT_EQ(cor::info::sessionId(), id) << "computed once";
    EXPECT_EQ(cor::settings::queryString("6.0/Common/WindowCount"), QString::number(next)) << "written once";
}

// The row 65534 shows that 65535 is still used as a count, and the row 65535 that the next one is
// 1 and not 0.
INSTANTIATE_TEST_SUITE_P(Counts, SessionId,
                         ::testing::Values(std::make_pair("65535", 1), std::make_pair("41", 42),
                                           std::make_pair("", 1), std::make_pair("65534", 65535)), [](const auto& row) { return "row" + std::to_string(row.index); });

class InstalledDays : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(InstalledDays, FromRealInstallTime)
{
    // The second number serves twice: as the age of the time that is generated and as the expected
    // result.
    const auto [stored, daysAgo] = GetParam();
    std::string value = stored;
    // The marker stands for a time relative to now, as a fixed date would age. Two more hours are
    // taken off to stay clear of the day boundary: 40 days and 2 hours ago must give 40.
    if (value == "@")
        value = QDateTime::currentDateTime().addDays(-daysAgo).addSecs(-7200)
                    .toString("yyyy-MM-dd hh:mm:ss").toStdString();
    if (!value.empty())
        runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common]\n"
                                    "\"RealInstallTime\"=\"" + value + "\"\n");
    EXPECT_EQ(cor::product::getInstalledDays(), daysAgo) << value;
}

// Both an absent time and a text that is no date give -1, which keeps them apart from 0, an
// install made today.
INSTANTIATE_TEST_SUITE_P(Values, InstalledDays,
                         ::testing::Values(std::make_pair("", -1), std::make_pair("@", 40),
                                           std::make_pair("@", 0), std::make_pair("not a date", -1)), [](const auto& row) { return "row" + std::to_string(row.index); });

// isForeignUsers: the UTC offset in whole hours (truncated) against 8. POSIX TZ names the
// offset west of UTC, so "ABC-8" is UTC+8.
class ForeignUsers : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

TEST_P(ForeignUsers, ByTimeZone)
{
    const auto [tz, foreign] = GetParam();
    // The C library picks up a changed TZ when tzset() runs, so both calls have to come before the
    // question.
    setenv("TZ", tz, 1);
    tzset();
    EXPECT_EQ(cor::product::isForeignUsers(), foreign) << tz;
}

// The minutes are cut off before comparing: 8:59 counts as 8 and is not foreign, 7:30 counts as 7
// and is. ABC+8 lies west of UTC, so its offset is -8 and not 8.
INSTANTIATE_TEST_SUITE_P(Zones, ForeignUsers,
                         ::testing::Values(std::make_pair("ABC-8", false), std::make_pair("ABC-8:30", false),
                                           std::make_pair("ABC-8:59", false), std::make_pair("ABC-9", true),
                                           std::make_pair("ABC-7:30", true), std::make_pair("UTC0", true),
                                           std::make_pair("ABC+8", true)), [](const auto& row) { return "row" + std::to_string(row.index); });

TEST(Product, SecuritySwitchesOfThePersonalEdition)
{
    // The configuration turns the bypass on while the registry below turns it off, so the answer
    // shows which of them the personal edition follows.
    runtimetest::writeOem({{"Product", "VersionID", "1"}, {"Support", "HttpsSecurityBypass", "true"}});
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common]\n"
                                "\"cainfoverifypeer\"=dword:00000000\n\"htsecbypass\"=\"0\"\n");
    // The registry holds the integer 0, the one value that switches this check off.
    EXPECT_FALSE(cor::product::isCainfoVerifyPeer());
    EXPECT_FALSE(cor::product::isHttpsSecurityBypass()) << "only the registry value counts outside enterprise";
}

TEST(Product, SecuritySwitchesOfTheEnterpriseEdition)
{
    // No edition number is written, which makes this an enterprise edition. Here the configured
    // bypass is enough, although the registry value is again 0.
    runtimetest::writeOem({{"Support", "HttpsSecurityBypass", "true"}});
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common]\n"
                                "\"cainfoverifypeer\"=\"yes\"\n\"htsecbypass\"=\"0\"\n");
    EXPECT_TRUE(cor::product::isCainfoVerifyPeer()) << "only an integer 0 turns verification off";
    EXPECT_TRUE(cor::product::isHttpsSecurityBypass());
}

TEST(Product, GlobalInfocollectSwitch)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Support", "ReportAllInfoToDataWarehouse", "true"}});
    // With this configuration and no registry value, the argument decides: true gives not
    // disabled, false gives disabled.
    EXPECT_FALSE(cor::product::isDisableGlobalInfocollect(true));
    EXPECT_TRUE(cor::product::isDisableGlobalInfocollect(false));
    // Once the registry value is 1, even the call with true reports disabled. It also shows that
    // this answer is not kept from the earlier call.
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common]\n"
                                "\"disableGlobalInfoCollect\"=\"1\"\n");
    EXPECT_TRUE(cor::product::isDisableGlobalInfocollect(true));
}

TEST(Info, SetupVersionInstallIniAndSystem)
{
    runtimetest::initSuite();
    testenv::writeFile(runtimetest::officeDir() + "/cfgs/setup.cfg",
                       "[Version]\nMajorVersion=11\nFirstVersion=1\nSecondVersion=0\nVersion=1\n");
    EXPECT_EQ(cor::info::version(), "11.1.0.1");
    // Values of the setup file are addressed as group and name joined by a slash.
    EXPECT_EQ(cor::info::setupConfig("Version/MajorVersion").toString(), "11");
    EXPECT_EQ(cor::info::lowerVersion(), "0.0.0.0");
    EXPECT_FALSE(cor::info::isInstallPerUser());
    // The name is fixed and does not follow the machine, while the system version checked below
    // comes from the running kernel.
    EXPECT_EQ(cor::info::platform(), "windows");
    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    unsigned major = 0, minor = 0;
    // Just the first two numbers of the kernel release are used; a release such as 5.15.0-generic
    // gives 5 and 15.
    ASSERT_EQ(std::sscanf(u.release, "%u.%u", &major, &minor), 2);
    EXPECT_EQ(cor::info::osVersion(), QString("%1.%2").arg(major).arg(minor));
    EXPECT_EQ(cor::info::winMajorVersion(), major);
    EXPECT_EQ(cor::info::winMinorVersion(), minor);
    EXPECT_TRUE(cor::info::osArch() == "X64" || cor::info::osArch() == "X86");
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common]\n"
                                "\"ExtraDistSrc\"=\"extra-9\"\n");
    EXPECT_EQ(cor::info::extraDistSrc(), "extra-9");
}

// isThaiFeatureOpen: the enterprise switch, or a Thai user locale (language 1054 or the
// nation Thailand).
struct ThaiCase {
    // A locale name as LC_ALL takes it: language, then nation, then encoding.
    const char* locale;
    bool thaiEnterprise;
    bool open;
};

void PrintTo(const ThaiCase& c, std::ostream* os)
{
    *os << c.locale << (c.thaiEnterprise ? " ThaiEnterprise" : "");
}

class ThaiFeature : public ::testing::TestWithParam<ThaiCase> {};

TEST_P(ThaiFeature, Opens)
{
    const ThaiCase& c = GetParam();
    // LC_ALL outranks LANG and the other LC variables, so the locale of the machine running the
    // test does not matter. It must be set before the locale is first asked for.
    setenv("LC_ALL", c.locale, 1);
    // Without the switch no configuration is written, so the locale alone decides.
    if (c.thaiEnterprise)
        runtimetest::writeOem({{"Support", "ThaiEnterprise", "true"}});
    EXPECT_EQ(cor::product::isThaiFeatureOpen(), c.open) << c.locale;
}

// en_TH is the row for the nation rule, since its language is English. The en_US row with the
// switch on shows that the switch is enough by itself, and de_DE matches neither condition.
INSTANTIATE_TEST_SUITE_P(Locales, ThaiFeature,
                         ::testing::Values(ThaiCase{"en_US.UTF-8", false, false}, ThaiCase{"en_US.UTF-8", true, true},
                                           ThaiCase{"th_TH.UTF-8", false, true}, ThaiCase{"en_TH.UTF-8", false, true},
                                           ThaiCase{"de_DE.UTF-8", false, false}),
                         [](const auto& row) { return "row" + std::to_string(row.index); });
