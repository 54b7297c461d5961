// Directory resolution: the office directory and its neighbours, data roots with their
// switches, the suite's homes, templates and language directories.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "runtime/core/cor.h"
#include "runtime/dirs/dirs.h"
#include "runtime/i18n/i18n.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

namespace {

// Compares the paths cor::dirs answers with paths put together from the test machine's home,
// system root and office directory. The tests set the stage first, with init texts, OEM switches,
// registry values or files, and ask afterwards. That order matters, because some answers are kept
// once given: a found install root, and a language directory even when it is empty. Several
// functions also create the folder they name, so the tests check the disk as well as the text.
QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

TEST(CorDirs, LongPathForms)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"C:/a/b", "\\\\?\\C:\\a\\b"},
        {"C:\\a\\b", "\\\\?\\C:\\a\\b"},
        {"\\\\server\\share\\x", "\\\\?\\UNC\\server\\share\\x"},
        {"//server/share/x", "\\\\?\\UNC\\server\\share\\x"},
        {"\\\\?\\C:\\x", "\\\\?\\C:\\x"},
        {"\\\\.\\pipe\\x", "\\\\?\\\\\\.\\pipe\\x"},
        {"\\\\", "\\\\?\\\\\\"},
        {"/home/u/f", "\\\\?\\\\home\\u\\f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cor::dirs::longPath(c.in), c.out) << c.in;
}

TEST(CorDirs, OfficeAndTheFoldersBesideIt)
{
    runtimetest::initSuite();
    const QString office = q(runtimetest::officeDir());
    // The utility and wtoolex folders lie beside the office directory, not in it; the compact
    // launcher lies one level higher still.
    const QString parent = QFileInfo(office).absolutePath();
    EXPECT_EQ(cor::dirs::office(), office);
    EXPECT_EQ(cor::dirs::officeConfigs(), office + "/cfgs");
    EXPECT_EQ(cor::dirs::officeOemInfo(), office + "/cfgs/oeminfo");
    EXPECT_EQ(cor::dirs::launchPath(), office);
    EXPECT_EQ(cor::dirs::utility(), parent + "/utility");
    EXPECT_EQ(cor::dirs::wtoolex(), parent + "/wtoolex");
    EXPECT_EQ(cor::dirs::compactLaunchExePath(), QFileInfo(parent).absolutePath() + "/vellaunch.exe");
    EXPECT_EQ(cor::dirs::backgroundHostExePath(), office + "/orrincloudsvr.exe");
    EXPECT_EQ(cor::dirs::separator(), QLatin1Char('/'));
    // The setting holds the bare name and .exe is added to it: vel gives vel.exe, looked for in
    // the office directory.
    runtimetest::writeOem({{"Product", "LauncherName", "vel"}});
    EXPECT_EQ(cor::dirs::launchName(), "vel.exe");
    EXPECT_EQ(cor::dirs::launchExePath(), office + "/vel.exe");
}

TEST(CorDirs, DataRootsFollowTheShellFolders)
{
    runtimetest::initSuite();
    const QString home = q(testenv::homeDir());
    const QString sys = q(testenv::systemRoot());
    // The flag chooses the root: false for the current user, true for the whole machine.
    EXPECT_EQ(cor::dirs::appData(false), home + "/.local/share");
    EXPECT_EQ(cor::dirs::appData(true), sys + "/var/lib");
    EXPECT_EQ(cor::dirs::documents(false), home + "/Documents");
    EXPECT_EQ(cor::dirs::documents(true), sys + "/srv/documents");
    // The local home lies under .local/state, apart from the .local/share root that appData(false)
    // gives.
    EXPECT_EQ(cor::dirs::localTavrinHome(), home + "/.local/state/Tavrin");
    EXPECT_EQ(cor::dirs::officeData(true), sys + "/var/lib/Tavrin/office6");
    // The folder exists because the call itself makes it; the test creates none.
    EXPECT_TRUE(QFileInfo(cor::dirs::officeData(true)).isDir()) << "created";
    EXPECT_EQ(cor::dirs::PDFData(false), home + "/.local/share/Tavrin/PDF");
    EXPECT_EQ(cor::dirs::officeDataInDocuments(false), home + "/Documents/Tavrin/office6");
    EXPECT_EQ(cor::dirs::officeDataInTavrinData(false), home + "/Documents/TavrinData/office6");
    EXPECT_TRUE(QFileInfo(cor::dirs::officeDataInTavrinData(false)).isDir());
    EXPECT_EQ(cor::dirs::backup(), home + "/.local/share/Tavrin/office6/backup");
    EXPECT_EQ(cor::dirs::cache(), home + "/.local/share/Tavrin/office6/cache");
    EXPECT_TRUE(QFileInfo(cor::dirs::dicts()).isDir());
    EXPECT_EQ(cor::dirs::downloadTemplates(), home + "/.local/share/Tavrin/office6/templates/download");
    // Unlike the folders checked above, this one is named without being made, so a caller cannot
    // count on it being there.
    EXPECT_FALSE(QFileInfo(cor::dirs::downloadTemplates()).exists()) << "not created";
}

TEST(CorDirs, AppDataToMyDocumentsMovesBothRoots)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Support", "AppDataToMyDocuments", "true"}});
    // With the switch on, the flag no longer matters: the machine's root is the user's Documents
    // too.
    const QString docs = q(testenv::homeDir()) + "/Documents";
    EXPECT_EQ(cor::dirs::appData(true), docs);
    EXPECT_EQ(cor::dirs::appData(false), docs);
}

TEST(CorDirs, PdfStandaloneKeepsItsDataApart)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Support", "OrrinPDFStandalone", "1", false}});
    // The last part becomes pdf in place of office6, so the two sets of data share no folder.
    EXPECT_EQ(cor::dirs::officeData(false), q(testenv::homeDir()) + "/.local/share/Tavrin/pdf");
}

TEST(CorDirs, SpecifyAppDataPathWithTheOfficeToken)
{
    runtimetest::initSuite();
    const QString office = q(runtimetest::officeDir());
    // The target has to exist beforehand; the test after this one shows that a missing folder
    // makes the setting count for nothing.
    QDir().mkpath(office + "/../data");
    // The token stands for the office directory, so the path leads to the data folder beside it.
    // Appdata is then added below that, and the answer comes back without the "..".
    runtimetest::writeOem({{"Product", "SpecifyAppDataPath", "%office6%\\..\\data"}});
    const QString root = cor::dirs::appData(false);
    EXPECT_EQ(root, QFileInfo(office).absolutePath() + "/data/Appdata");
    EXPECT_TRUE(QFileInfo(root).isDir()) << "created";
    EXPECT_EQ(cor::dirs::appData(true), q(testenv::systemRoot()) + "/var/lib") << "per-user root only";
}

TEST(CorDirs, SpecifyAppDataPathToAMissingFolderLeavesTheShellFolder)
{
    runtimetest::initSuite();
    // The folder is left unmade here. The answer is then the usual root, not an empty text and not
    // a newly created folder.
    runtimetest::writeOem({{"Product", "SpecifyAppDataPath", "%office6%\\..\\nowhere"}});
    EXPECT_EQ(cor::dirs::appData(false), q(testenv::homeDir()) + "/.local/share");
}

TEST(CorDirs, SpecialFoldersFromTheRegistry)
{
    runtimetest::initSuite();
    // AppData is stored as an expandable string, which is what hex(2) means in a registry file,
    // and so needs its variable replaced. Personal is a plain string and comes back as it stands.
    runtimetest::importRegistry(
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders]\n"
        "\"AppData\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,72,00,00,00\n"
        "\"Personal\"=\"/docs\"\n");
    runtimetest::writeOem({{"Support", "GetWinSpecialFoldersFromReg", "true"}});
    EXPECT_EQ(cor::dirs::specialFolderFromRegistry(26), q(testenv::homeDir()) + "/r") << "expanded";
    // This folder has no value in the import above, so the answer comes from a default pattern,
    // which is expanded too.
    EXPECT_EQ(cor::dirs::specialFolderFromRegistry(40), q(testenv::homeDir())) << "%USERPROFILE%";
    EXPECT_EQ(cor::dirs::specialFolderFromRegistry(37), "") << "not in the table";
    // With the switch on, the ordinary roots follow the same registry values: AppData for
    // appData() and Personal for documents().
    EXPECT_EQ(cor::dirs::appData(false), q(testenv::homeDir()) + "/r");
    EXPECT_EQ(cor::dirs::documents(false), "/docs");
}

// The registry's shell folders switched on without their values: the roots are empty and
// the answers hang below "/", where nothing may be made for one user (or for the machine).
TEST(CorDirs, EmptyRootsCreateNothingBelowTheFileSystemRoot)
{
    runtimetest::initSuite();
    runtimetest::writeOem({{"Support", "GetWinSpecialFoldersFromReg", "true"}});
    // The two folders that would appear if something were created below an empty root.
    const QString made[] = {"/Tavrin", "/TavrinData"};
    // Noted before the first question, so that a folder the machine already had is neither
    // reported as a failure nor deleted below.
    bool existed[2];
    for (int i = 0; i < 2; ++i)
        existed[i] = QFileInfo::exists(made[i]);
    EXPECT_EQ(cor::dirs::appData(false), "");
    EXPECT_EQ(cor::dirs::cache(), "/Tavrin/office6/cache");
    EXPECT_EQ(cor::dirs::tavrinData(false), "/TavrinData");
    // Called for its side effect: with a usable root this function creates its folder, so it is
    // the one to try here.
    cor::dirs::officeDataInTavrinData(false);
    for (int i = 0; i < 2; ++i) {
        // The skip also guards the removal at the end of the loop, which would otherwise empty a
        // folder the test did not make.
        if (existed[i])
            continue;
        EXPECT_FALSE(QFileInfo::exists(made[i])) << made[i].toStdString();
        QDir(made[i]).removeRecursively(); // a failing run does not leave it behind
    }
}

// The loader keeps a library found through a relative search path under that relative
// name; the office directory is still its folder as an absolute path.
TEST(CorDirs, OfficeIsAbsoluteWhenTheLibraryWasFoundThroughARelativePath)
{
    const QFileInfo office(q(runtimetest::officeDir()));
    // A separate process is needed because the loader reads its search path when a program starts;
    // changing the variable here would not move a library already loaded.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The entry is relative, so it leads to the office directory only from the working directory
    // set below, which is its parent.
    env.insert("LD_LIBRARY_PATH", "./" + office.fileName());
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(office.path());
    p.start(QStringLiteral(IMGKIT_COR_TOOL), {"dirs"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0);
    // The added newline lets the first line of output match as well. Each pattern starts and ends
    // with a newline, so it has to match a whole line.
    const QString out = "\n" + QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("\noffice: " + office.absoluteFilePath() + "\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("\nofficeConfigs: " + office.absoluteFilePath() + "/cfgs\n")) << out.toStdString();
}

TEST(CorDirs, HomesSpellTheOrganisationWithOneCapital)
{
    // The odd spelling tells the two families apart: tavrinHome() and officeHome() answer with
    // Tavrin, officeData() with tAVRIN.
    cor::init("tAVRIN", "Writer", "6.0", "");
    EXPECT_EQ(cor::dirs::tavrinHome(), q(testenv::homeDir()) + "/.local/share/Tavrin");
    EXPECT_EQ(cor::dirs::officeHome(), q(testenv::homeDir()) + "/.local/share/Tavrin/office6");
    EXPECT_EQ(cor::dirs::officeData(false), q(testenv::homeDir()) + "/.local/share/tAVRIN/office6")
        << "officeData keeps the name as given";
    EXPECT_EQ(cor::dirs::templates("x"), cor::dirs::officeHome() + "/templates/Writer/x")
        << "no application name: the product name";
    // The same question now gives another answer, so templates() reads the application name at
    // each call.
    cor::setAppName("viewer");
    EXPECT_EQ(cor::dirs::templates("x"), cor::dirs::officeHome() + "/templates/viewer/x");
}

TEST(CorDirs, InstallRootUserFirstThenMachine)
{
    runtimetest::initSuite();
    // Asked before any value exists, so that the next question shows whether the empty answer was
    // stored.
    EXPECT_EQ(cor::dirs::officeInstallRoot(), "");
    runtimetest::importRegistry("[HKEY_LOCAL_MACHINE\\Software\\Tavrin\\Office\\6.0\\Common]\n\"InstallRoot\"=\"/m\"\n");
    EXPECT_EQ(cor::dirs::officeInstallRoot(), "/m") << "an empty answer is not kept";
    // The user's value arrives after /m has been answered. Getting /m again means that the
    // registry is not consulted a second time.
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common]\n\"InstallRoot\"=\"/u\"\n");
    EXPECT_EQ(cor::dirs::officeInstallRoot(), "/m") << "a found answer is kept";
}

TEST(CorDirs, LanguageDirectories)
{
    runtimetest::initSuite();
    const QString office = q(runtimetest::officeDir());
    EXPECT_EQ(cor::dirs::mui(), QStringList{office + "/mui"});
    // The names oem and default are answered without a pack, the first in either case of letters.
    // Other names need a lang.conf in their folder.
    EXPECT_EQ(cor::dirs::language("oem"), office + "/oem") << "no lang.conf anywhere";
    EXPECT_EQ(cor::dirs::language("OEM"), office + "/oem");
    EXPECT_EQ(cor::dirs::language("default"), office + "/mui/default");
    EXPECT_EQ(cor::dirs::language("de_DE"), "");
    // de_DE was asked for before its file existed and stays empty. fr_FR is first asked for once
    // its file is there, and is found.
    testenv::writeFile(runtimetest::officeDir() + "/mui/de_DE/lang.conf", "[Language]\n");
    EXPECT_EQ(cor::dirs::language("de_DE"), "") << "the empty answer is kept too";
    testenv::writeFile(runtimetest::officeDir() + "/mui/fr_FR/lang.conf", "[Language]\n");
    EXPECT_EQ(cor::dirs::language("fr_FR"), office + "/mui/fr_FR");
    // With a base given, the path is tidied and the name added, /base/x/.. becoming /base, though
    // the test creates no such folder. An empty base means the office's own packs.
    EXPECT_EQ(cor::dirs::language("/base/x/..", "fr_FR"), "/base/fr_FR");
    EXPECT_EQ(cor::dirs::language("", "fr_FR"), office + "/mui/fr_FR");
}

TEST(CorDirs, OnlineLanguagePacksComeFirstAndOldVersionsAreRenamed)
{
    runtimetest::initSuite();
    testenv::writeFile(runtimetest::officeDir() + "/cfgs/setup.cfg",
                       "[Version]\nMajorVersion=12\nFirstVersion=1\nSecondVersion=0\nVersion=100\n");
    runtimetest::writeOem({{"Support", "OnlineLanguagePackages", "true"}});
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common\\onlineLanguage]\n"
                                "\"version\"=\"12.1.0.99\"\n");
    const QString common = q(testenv::systemRoot()) + "/var/lib/Tavrin/office6/mui";
    testenv::writeFile((common + "/12.1.0.99/ja_JP/lang.conf").toStdString(), "[Language]\n");
    // This call does the renaming, so it has to come before the checks on the new folder and on
    // the packs in it.
    const QString online = cor::dirs::onlineLanguageMui();
    EXPECT_EQ(online, common + "/12.1.0.100");
    EXPECT_TRUE(QFileInfo(online + "/ja_JP/lang.conf").exists()) << "the old version's folder moved";
    EXPECT_EQ(cor::dirs::mui(), (QStringList{online, q(runtimetest::officeDir()) + "/mui"}));
    EXPECT_EQ(cor::dirs::language("ja_JP"), online + "/ja_JP");
    EXPECT_EQ(cor::i18n::installedLanguages(), QStringList{"ja_JP"});
}
