// Store-package support as far as the directory rules use it: package identity, the kept
// folders from the registry store, and the package's names.
#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>

#include "runtime/dirs/dirs.h"
#include "runtime/settings/settings.h"
#include "runtime/uwp/uwp.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

// An ordinary installation has neither the package identity variable nor the store-build setting.
// A localAppdata entry in the user's registry does not change that: both appDataPath variants
// still answer empty, so the build kind decides before any stored folder counts.
TEST(CorUwp, AnOrdinaryInstallationHasNoPackageFolders)
{
    runtimetest::initSuite();
    EXPECT_FALSE(cor::uwp::isUwpProcess());
    EXPECT_FALSE(cor::uwp::isUwpVersion());
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common\\uwp]\n"
                                "\"localAppdata\"=\"/somewhere\"\n");
    EXPECT_EQ(cor::uwp::appDataPath(true), "");
    EXPECT_EQ(cor::uwp::appDataPath(false), "");
    EXPECT_EQ(cor::uwp::installRoot(), "");
    EXPECT_EQ(cor::uwp::gotoUrl(""), 1);
}

// Process identity and store build are separate conditions. Here only the IMGKIT_PACKAGE_FAMILY
// variable is set and no IsUwp setting is written, yet isUwpProcess is true and the dirs functions
// switch to the package's folders.
TEST(CorUwp, APackagedProcessTakesItsFoldersFromTheRegistryStore)
{
    // The variable is set before anything from cor::uwp or cor::dirs is asked, so the first answer
    // already sees the identity.
    setenv("IMGKIT_PACKAGE_FAMILY", "OrrinOffice_test", 1);
    runtimetest::initSuite();
    const std::string roaming = testenv::makeTempDir("roaming");
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common\\uwp]\n"
                                "\"Appdata\"=\"" + roaming + "\"\n\"localAppdata\"=\"/pkg/local\"\n");
    EXPECT_TRUE(cor::uwp::isUwpProcess());
    EXPECT_EQ(cor::uwp::uwpAppdata().toStdString(), roaming);
    // The test never creates /pkg/local. uwpLocalAppdata hands out the stored text as it is,
    // whereas appDataPath(true) gives up a stored folder that does not exist.
    EXPECT_EQ(cor::uwp::uwpLocalAppdata(), "/pkg/local") << "value names compare without regard to case";
    EXPECT_EQ(cor::dirs::appData(false).toStdString(), roaming);
    // The flag differs in meaning from the one of appDataPath: there true selects the package's
    // local folder, here it selects a folder under the system root, which the package does not
    // redirect.
    EXPECT_EQ(cor::dirs::appData(true), QString::fromStdString(testenv::systemRoot()) + "/var/lib");
    EXPECT_EQ(cor::dirs::localTavrinHome(), "/pkg/local/Tavrin");
    // The environment belongs to the process, not to the test. Left in place, the variable would
    // give a package identity to whatever runs later in the same process.
    unsetenv("IMGKIT_PACKAGE_FAMILY");
}

// The name is put together from setup.cfg: MajorVersion, FirstVersion, SecondVersion and Version
// become the four dotted parts in that order, so 11, 1, 0 and 1 give 11.1.0.1.
TEST(CorUwp, PackageNamesCarryTheVersionAndPublisher)
{
    runtimetest::initSuite();
    testenv::writeFile(runtimetest::officeDir() + "/cfgs/setup.cfg",
                       "[Version]\nMajorVersion=11\nFirstVersion=1\nSecondVersion=0\nVersion=1\n");
    const QString name = cor::uwp::packageFullName();
    EXPECT_TRUE(name.startsWith("OrrinOffice_11.1.0.1_x86__")) << name.toStdString();
    // The prefix has 26 characters and the publisher id adds 13, so the whole name has 39. Only
    // the length of the id is checked here, not its text.
    EXPECT_EQ(name.size(), QString("OrrinOffice_11.1.0.1_x86__").size() + 13);
    EXPECT_TRUE(cor::uwp::appUniqueName().startsWith("OrrinOffice_"));
    EXPECT_TRUE(cor::uwp::appUniqueName().endsWith("!OrrinOffice"));
    EXPECT_EQ(cor::uwp::pkgbridgePath().toStdString(), runtimetest::officeDir() + "/pkgbridge.dll");
}

namespace {

// A store-package build whose companion sits in the office directory.
std::string storeBuildWithCompanion()
{
    runtimetest::initSuite();
    // This setting is what makes isUwpVersion true. Without it appDataPath and installRoot answer
    // empty and the companion is not loaded.
    runtimetest::writeOem({{"Support", "IsUwp", "true"}});
    // The file has to carry this name in the office directory, because that is the path
    // pkgbridgePath gives.
    testenv::writeFile(runtimetest::officeDir() + "/pkgbridge.dll", testenv::readFile(PKGBRIDGE_FIXTURE));
    const std::string root = testenv::makeTempDir("package");
    // The fixture builds its answers from this root: root/local, root/roaming and root/install.
    // Callers take the returned root to work out the paths they expect.
    setenv("PKGBRIDGE_ROOT", root.c_str(), 1);
    return root;
}

// Reads the registry store directly, past cor::uwp, so a test can tell a folder that was written
// back from one merely held in memory. A missing value reads as an empty string.
QString storeValue(const QString& name)
{
    return cor::settings::queryValue(QSettings::UserScope, "Software\\Tavrin\\Office\\6.0\\Common\\uwp", name).toString();
}

} // namespace

// The stored folder does not exist, so appDataPath(true) asks the companion, returns its answer
// and overwrites the stale entry with it. The test needs a start without a kept local folder,
// since a kept one would be returned before the registry is read.
TEST(CorUwp, AStaleLocalFolderIsReplacedByTheCompanionsAnswer)
{
    const std::string root = storeBuildWithCompanion();
    EXPECT_TRUE(cor::uwp::isUwpVersion());
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common\\uwp]\n"
                                "\"localAppdata\"=\"/no/longer/there\"\n");
    EXPECT_EQ(cor::uwp::appDataPath(true).toStdString(), root + "/local");
    EXPECT_EQ(storeValue("localAppdata").toStdString(), root + "/local") << "written back";
    EXPECT_EQ(cor::uwp::installRoot().toStdString(), root + "/install");
}

TEST(CorUwp, TheLocalFolderIsKeptTheRoamingOneReadEachTime)
{
    const std::string root = storeBuildWithCompanion();
    // All three folders really exist, so none of them is rejected as stale and the companion's own
    // root/local and root/roaming must not show up in the answers.
    const std::string local = testenv::makeTempDir("local"), roamingA = testenv::makeTempDir("a"),
                      roamingB = testenv::makeTempDir("b");
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common\\uwp]\n"
                                "\"localAppdata\"=\"" + local + "\"\n\"Appdata\"=\"" + roamingA + "\"\n");
    EXPECT_EQ(cor::uwp::appDataPath(true).toStdString(), local);
    EXPECT_EQ(cor::uwp::appDataPath(false).toStdString(), roamingA);
    // Both values now name the same existing folder. The local answer can stay the old one only
    // because it was kept, while the roaming answer changes because the registry is read again.
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common\\uwp]\n"
                                "\"localAppdata\"=\"" + roamingB + "\"\n\"Appdata\"=\"" + roamingB + "\"\n");
    EXPECT_EQ(cor::uwp::appDataPath(true).toStdString(), local) << "kept after the first call";
    EXPECT_EQ(cor::uwp::appDataPath(false).toStdString(), roamingB) << "read on every call";
}

// Looking up a folder and storing it are two steps: uwpAppdata only holds the companion's answer
// for the process, and initUwpEnvPath puts it into the registry.
TEST(CorUwp, InitUwpEnvPathWritesTheKeptFolders)
{
    const std::string root = storeBuildWithCompanion();
    EXPECT_EQ(cor::uwp::uwpAppdata().toStdString(), root + "/roaming") << "from the companion";
    EXPECT_EQ(storeValue("Appdata"), "") << "held, not written back";
    cor::uwp::initUwpEnvPath();
    EXPECT_EQ(storeValue("Appdata").toStdString(), root + "/roaming");
    // The local folder was not asked for earlier in this test, so initUwpEnvPath fetches it by
    // itself.
    EXPECT_EQ(storeValue("LocalAppdata").toStdString(), root + "/local");
}

namespace {

// The maps file lists what is mapped into this process right now, with its path, so a loaded
// library shows up there. One that was loaded and unloaded again would not be found.
bool companionLoaded()
{
    return testenv::readFile("/proc/self/maps").find("/pkgbridge.dll") != std::string::npos;
}

} // namespace

TEST(CorUwp, AnOrdinaryInstallationNeverLoadsTheCompanion)
{
    runtimetest::initSuite();
    // The companion is present and gets a root to answer with. Empty folders can therefore only
    // mean that it was not asked.
    testenv::writeFile(runtimetest::officeDir() + "/pkgbridge.dll", testenv::readFile(PKGBRIDGE_FIXTURE));
    const std::string log = testenv::makeTempDir("log") + "/calls";
    setenv("PKGBRIDGE_LOG", log.c_str(), 1);
    setenv("PKGBRIDGE_ROOT", "/pkg", 1);
    EXPECT_EQ(cor::uwp::appDataPath(true), "");
    EXPECT_EQ(cor::uwp::appDataPath(false), "");
    EXPECT_EQ(cor::uwp::installRoot(), "");
    EXPECT_FALSE(companionLoaded());
    // The test itself does not create the log, so empty content means that the companion recorded
    // no call.
    EXPECT_EQ(testenv::readFile(log), "");
    EXPECT_EQ(storeValue("localAppdata"), "") << "nothing written";
}

// The companion exists and loads but has no folders to give. Empty answers must pass through as
// empty paths and not turn into made-up ones.
TEST(CorUwp, ACompanionAnsweringNothingGivesEmptyFolders)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Support", "IsUwp", "true"}});
    testenv::writeFile(runtimetest::officeDir() + "/pkgbridge.dll", testenv::readFile(DOUBLE_PKGBRIDGE_EMPTY));
    EXPECT_EQ(cor::uwp::appDataPath(true), "");
    EXPECT_EQ(cor::uwp::appDataPath(false), "");
    EXPECT_EQ(cor::uwp::installRoot(), "");
    EXPECT_EQ(cor::uwp::uwpLocalAppdata(), "");
    // Separates this case from the one without a companion, where the folders are just as empty.
    EXPECT_TRUE(companionLoaded());
}

TEST(CorUwp, WithoutTheCompanionFoldersStayEmpty)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Support", "IsUwp", "true"}});
    EXPECT_EQ(cor::uwp::appDataPath(true), "");
    EXPECT_EQ(cor::uwp::installRoot(), "");
    EXPECT_EQ(cor::uwp::uwpAppdata(), "");
    // With nothing in the store and no companion to ask, the refresh has no folder to write, and
    // the value still reads as empty afterwards.
    cor::uwp::initUwpEnvPath();
    EXPECT_EQ(storeValue("Appdata"), "");
}

TEST(CorUwp, AnUnconfiguredMachineNamesVersionZero)
{
    // No setup.cfg: every part of the version counts as 0.
    EXPECT_EQ(cor::uwp::packageFullName(), QStringLiteral("OrrinOffice_0.0.0.0_x86__") + IMGKIT_PACKAGE_PUBLISHER_ID);
}

TEST(CorUwp, EmptyVersionPartsCountAsZero)
{
    testenv::writeFile(runtimetest::officeDir() + "/cfgs/setup.cfg",
                       "[Version]\nMajorVersion=11\nFirstVersion=\nVersion=7\n");
    EXPECT_EQ(cor::uwp::packageFullName(), QStringLiteral("OrrinOffice_11.0.0.7_x86__") + IMGKIT_PACKAGE_PUBLISHER_ID);
}

TEST(CorUwp, PublisherIdIsTheBuildSetting)
{
    testenv::writeFile(runtimetest::officeDir() + "/cfgs/setup.cfg",
                       "[Version]\nMajorVersion=11\nFirstVersion=1\nSecondVersion=0\nVersion=1\n");
    EXPECT_EQ(cor::uwp::packageFullName(), QStringLiteral("OrrinOffice_11.1.0.1_x86__") + IMGKIT_PACKAGE_PUBLISHER_ID);
    // The unique name leaves out the version, so it stays the same when setup.cfg changes.
    EXPECT_EQ(cor::uwp::appUniqueName(), QStringLiteral("OrrinOffice_") + IMGKIT_PACKAGE_PUBLISHER_ID + "!OrrinOffice");
}

TEST(CorUwp, SettingsFilesOpenTheirGroups)
{
    runtimetest::initSuite();
    {
        // The inner scope destroys both settings objects before the file is opened again below, so
        // their values have been written by then.
        KUWPSettings plain;
        plain.setValue("a", "1");
        KUWPCommonSettings common;
        common.setValue("b", "2");
        EXPECT_EQ(common.group(), "Tavrin/Office/6.0/Common");
    }
    const QString file = cor::dirs::officeDataInTavrinData(false) + "/uwp.dat";
    QSettings check(file, QSettings::IniFormat);
    // The key shows the group each class opens: plain "a" lands under Tavrin/Office, and "b" from
    // the common settings lands two levels deeper, under 6.0/Common.
    EXPECT_EQ(check.value("Tavrin/Office/a").toString(), "1") << file.toStdString();
    EXPECT_EQ(check.value("Tavrin/Office/6.0/Common/b").toString(), "2");
}
