// cor::uwp over the companion double "pkgbridge.dll" placed in the office directory, and
// the store-package settings files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <cstdlib>
#include <filesystem>

#include "runtime/core/cor.h"
#include "runtime/dirs/dirs.h"
#include "runtime/settings/settings.h"
#include "runtime/uwp/uwp.h"
#include "tests/common/fresh_machine.h"
#include "tests/runtime/office.h"

namespace {

// The key goes without its root: the import texts put HKEY_CURRENT_USER in front, and store()
// names the same root through UserScope.
const char kStoreKey[] = "Software\\Tavrin\\Office\\6.0\\Common\\uwp";

// Puts a double where pkgbridgePath looks for the companion, replacing one already there. This
// form of copy_file throws on failure, so a missing double fails the test instead of passing for
// an installation without a companion.
void placeCompanion(const char* file = DOUBLE_PKGBRIDGE)
{
    std::filesystem::copy_file(file, runtimetest::officeDir() + "/pkgbridge.dll",
                               std::filesystem::copy_options::overwrite_existing);
}

// Looks for the library among the files mapped into this process, which holds only while it stays
// loaded.
bool companionLoaded()
{
    return testenv::readFile("/proc/self/maps").find("/pkgbridge.dll") != std::string::npos;
}

// Reads the user's registry value without going through cor::uwp, so it shows what was really
// stored. An absent value gives an empty string.
QString store(const char* name)
{
    return cor::settings::queryString(QSettings::UserScope, kStoreKey, name);
}

// Marks the installation as a store build. appDataPath and installRoot depend on it, but
// uwpAppdata and uwpLocalAppdata do not, as KeptFoldersAndTheirRefresh shows.
void storeBuild()
{
    runtimetest::writeOem({{"Support", "IsUwp", "true"}});
}

} // namespace

TEST(Uwp, OrdinaryInstallationAsksNothing)
{
    placeCompanion();
    const std::string log = testenv::makeTempDir("log") + "/calls";
    setenv("PKGBRIDGE_LOG", log.c_str(), 1);
    setenv("PKGBRIDGE_LOCAL", "/pkg/local", 1);
    // The stored folder is "/", which exists on any machine, so the empty answer below cannot come
    // from the check for missing folders. It comes from the installation not being a store build.
    runtimetest::importRegistry(std::string("[HKEY_CURRENT_USER\\") + kStoreKey + "]\n\"localAppdata\"=\"/\"\n");
    EXPECT_FALSE(cor::uwp::isUwpVersion());
    EXPECT_EQ(cor::uwp::appDataPath(true), "");
    EXPECT_EQ(cor::uwp::appDataPath(false), "");
    EXPECT_EQ(cor::uwp::installRoot(), "");
    EXPECT_FALSE(companionLoaded());
    EXPECT_EQ(testenv::readFile(log), "");
    EXPECT_FALSE(cor::uwp::isUwpProcess()) << "no package identity here";
}

TEST(Uwp, MissingLocalFolderIsReplacedByTheCompanionsAnswer)
{
    storeBuild();
    placeCompanion();
    // A real folder, unlike the stored one, so the two sources cannot be mixed up.
    const std::string answer = testenv::makeTempDir("pkg-local");
    setenv("PKGBRIDGE_LOCAL", answer.c_str(), 1);
    runtimetest::importRegistry(std::string("[HKEY_CURRENT_USER\\") + kStoreKey
                                + "]\n\"localAppdata\"=\"/no/such/folder\"\n");
    EXPECT_EQ(cor::uwp::appDataPath(true), QString::fromStdString(answer));
    EXPECT_EQ(store("localAppdata"), QString::fromStdString(answer));
    EXPECT_TRUE(companionLoaded());
    // Kept: a later registry change is not seen.
    const std::string other = testenv::makeTempDir("other");
    // The new value names an existing folder too, so it would be accepted if the registry were
    // read again. The old answer proves that the first one was kept.
    runtimetest::importRegistry(std::string("[HKEY_CURRENT_USER\\") + kStoreKey + "]\n\"localAppdata\"=\""
                                + other + "\"\n");
    EXPECT_EQ(cor::uwp::appDataPath(true), QString::fromStdString(answer));
}

// The roaming folder is looked up in the registry on each call, so the second import takes effect
// at once, unlike a change of the local folder.
TEST(Uwp, RoamingFolderFollowsTheRegistry)
{
    storeBuild();
    placeCompanion();
    const std::string first = testenv::makeTempDir("roam1"), second = testenv::makeTempDir("roam2");
    const std::string key = std::string("[HKEY_CURRENT_USER\\") + kStoreKey + "]\n\"Appdata\"=\"";
    runtimetest::importRegistry(key + first + "\"\n");
    EXPECT_EQ(cor::uwp::appDataPath(false), QString::fromStdString(first));
    runtimetest::importRegistry(key + second + "\"\n");
    EXPECT_EQ(cor::uwp::appDataPath(false), QString::fromStdString(second));
    EXPECT_FALSE(companionLoaded()) << "existing folders need no companion";
    // The variable can be set this late because the companion has not been loaded yet. This double
    // returns PKGBRIDGE_ROOT unchanged as the install root.
    setenv("PKGBRIDGE_ROOT", "/pkg/root", 1);
    EXPECT_EQ(cor::uwp::installRoot(), "/pkg/root");
}

TEST(Uwp, CompanionAnsweringNothingGivesEmptyFolders)
{
    storeBuild();
    // This double loads but answers nothing, so the empty paths below come from its answers. The
    // last check of the test confirms that it was loaded.
    placeCompanion(DOUBLE_PKGBRIDGE_EMPTY);
    EXPECT_EQ(cor::uwp::appDataPath(true), "");
    EXPECT_EQ(cor::uwp::appDataPath(false), "");
    EXPECT_EQ(cor::uwp::installRoot(), "");
    EXPECT_EQ(cor::uwp::uwpLocalAppdata(), "");
    EXPECT_TRUE(companionLoaded());
}

// The store build is set but no companion is placed. Each lookup has to end in an empty path
// without failing, and nothing may be stored.
TEST(Uwp, WithoutCompanionEverythingIsEmpty)
{
    storeBuild();
    EXPECT_EQ(cor::uwp::appDataPath(true), "");
    EXPECT_EQ(cor::uwp::installRoot(), "");
    EXPECT_EQ(cor::uwp::uwpAppdata(), "");
    EXPECT_EQ(store("Appdata"), "");
}

// There is no storeBuild() here on purpose of the check: uwpAppdata and uwpLocalAppdata use the
// registry and then the companion even in an ordinary installation. A stored value wins over the
// companion, so "/stored" is returned although PKGBRIDGE_ROAMING offers "/pkg/roaming".
TEST(Uwp, KeptFoldersAndTheirRefresh)
{
    placeCompanion();
    setenv("PKGBRIDGE_ROAMING", "/pkg/roaming", 1);
    setenv("PKGBRIDGE_LOCAL", "/pkg/local", 1);
    runtimetest::importRegistry(std::string("[HKEY_CURRENT_USER\\") + kStoreKey + "]\n\"Appdata\"=\"/stored\"\n");
    EXPECT_EQ(cor::uwp::uwpAppdata(), "/stored") << "a stored value is final for the process";
    EXPECT_EQ(cor::uwp::uwpLocalAppdata(), "/pkg/local") << "from the companion";
    EXPECT_EQ(store("LocalAppdata"), "") << "not written back without refresh";
    // The refresh stores the local folder that was only held so far. The roaming entry keeps
    // "/stored", so the companion's differing answer does not replace it.
    cor::uwp::initUwpEnvPath();
    EXPECT_EQ(store("LocalAppdata"), "/pkg/local");
    EXPECT_EQ(store("Appdata"), "/stored");
}

TEST(Uwp, PackageNamesAndCompanionPath)
{
    testenv::writeFile(runtimetest::officeDir() + "/cfgs/setup.cfg",
                       "[Version]\nMajorVersion=11\nFirstVersion=1\nSecondVersion=0\nVersion=1\n");
    EXPECT_EQ(cor::uwp::packageFullName(), QStringLiteral("OrrinOffice_11.1.0.1_x86__") + IMGKIT_PACKAGE_PUBLISHER_ID);
    EXPECT_EQ(cor::uwp::appUniqueName(), QStringLiteral("OrrinOffice_") + IMGKIT_PACKAGE_PUBLISHER_ID + "!OrrinOffice");
    // The name tests in this suite rely on an id of this length, so a build with another one fails
    // here with a clear cause.
    EXPECT_EQ(QString(IMGKIT_PACKAGE_PUBLISHER_ID).size(), 13);
    EXPECT_EQ(cor::uwp::pkgbridgePath(), QString::fromStdString(runtimetest::officeDir()) + "/pkgbridge.dll");
}

TEST(Uwp, SettingsFilesOpenTheirGroups)
{
    runtimetest::initSuite();
    {
        // Both objects must be gone before the file is checked, because settings may reach the
        // disk only when they are destroyed.
        KUWPSettings plain;
        plain.setValue("a", "1");
        KUWPCommonSettings common;
        common.setValue("b", "2");
        EXPECT_EQ(common.group(), "Tavrin/Office/6.0/Common");
    }
    const QString file = cor::dirs::officeDataInTavrinData(false) + "/uwp.dat";
    // QSettings opens a missing file without complaint and reads empty values, so the existence
    // check comes first and names the path.
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    QSettings check(file, QSettings::IniFormat);
    EXPECT_EQ(check.value("Tavrin/Office/a").toString(), "1");
    EXPECT_EQ(check.value("Tavrin/Office/6.0/Common/b").toString(), "2");
}
