// imgkit-cor run as an administrator runs it, on this process's copy of the library (the
// tool inherits LD_LIBRARY_PATH, so its office directory is the test's).
#include <gtest/gtest.h>

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "runtime/configs/configs.h"
#include "runtime/core/status.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

namespace {

using runtimetest::corTool;
using runtimetest::ToolRun;

// The tool and the library of ours it needs besides the office directory's copy, in a folder
// of the test machine that every user may enter: the build tree may lie in a folder only its
// owner reaches (a home, mktemp -d), and the child that drops privileges runs from here.
std::string reachableTool()
{
    const std::string dir = testenv::machineRoot() + "/tool";
    std::filesystem::create_directories(dir);
    const std::string tool = dir + "/imgkit-cor";
    std::error_code ec;
    std::filesystem::copy_file(IMGKIT_COR_TOOL, tool, std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    std::filesystem::copy_file(ADDONSEEK_SHARED_LIBRARY, dir + "/" ADDONSEEK_SONAME,
                               std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    for (const std::string& path : {testenv::machineRoot(), dir, tool, dir + "/" ADDONSEEK_SONAME})
        chmod(path.c_str(), 0755);
    return tool;
}

// Runs the tool as an unprivileged user when this process is root (root passes every
// permission check), else as ourselves; answers its exit code.
int toolUnprivileged(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string tool = reachableTool();
    const std::string libraries = runtimetest::officeDir() + ":" + std::filesystem::path(tool).parent_path().string();
    argv.push_back(tool.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(90);
        setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(91);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ImgkitCor, FilesTheCallerMayNotReadOrWrite)
{
    // The unprivileged user must reach the library copy and the machine's folders.
    const std::string office = runtimetest::officeDir();
    // Reaching a file needs search permission on each directory above it, so the office directory,
    // its parent, the machine root and its tmp are opened to others. Without this the tool could
    // fail for the wrong reason.
    for (const std::string& dir : {office, QFileInfo(QString::fromStdString(office)).path().toStdString(),
                                   testenv::machineRoot(), testenv::machineRoot() + "/tmp"})
        chmod(dir.c_str(), 0755);
    const std::string dir = testenv::makeTempDir("locked");
    const std::string file = dir + "/locked.ini";
    testenv::writeFile(file, "[Keep]\nme=1\n");
    chmod(file.c_str(), 0444);
    // The directory is locked as well as the file. With a writable directory, a writer that makes
    // a new file and renames it over the old one would succeed despite the file's mode 0444.
    chmod(dir.c_str(), 0555);
    EXPECT_EQ(toolUnprivileged({"config", "set", "--plain", file, "G", "N", "V"}), 3) << "a failed write is reported";
    EXPECT_EQ(testenv::readFile(file), "[Keep]\nme=1\n") << "and leaves the file as it was";
    // Gives the owner write permission on the directory again; without it, an ordinary user could
    // not remove the file inside.
    chmod(dir.c_str(), 0755);

    chmod((office + "/cfgs").c_str(), 0755);
    runtimetest::writeOem({{"Product", "VersionID", "9"}});
    // The control for the check below: the same key is found while the file is readable, so the
    // later exit code 1 can come only from the changed mode.
    ASSERT_EQ(toolUnprivileged({"config", "get", "Product/VersionID"}), 0) << "readable: found";
    // Mode 0 shuts out the owner too, but not root, which is why the read goes through
    // toolUnprivileged.
    chmod((office + "/cfgs/oem.ini").c_str(), 0);
    EXPECT_EQ(toolUnprivileged({"config", "get", "Product/VersionID"}), 1) << "an unreadable file is an empty source";
}

// Each row writes one entry with the tool and reads it back in a separate run. The rows share the
// machine's files and run in order, so a later write that dropped earlier entries shows up in the
// checks after the loop.
TEST(ImgkitCor, ConfigSetThenGetRoundTrips)
{
    struct Case {
        QStringList set;
        QStringList get;
        // Null and empty differ here: the row with the empty value expects exit code 0 and a bare
        // newline, while QString() expects no output at all.
        QString out; // expected output; null: absent (exit 1)
    };
    // Two rows write successfully and still expect absence. PlainOnly is stored in plain and asked
    // for with sources 5; Edition goes into the group Product.viewer and is asked for without
    // --app, so even sources 15 does not find it.
    const Case cases[] = {
        {{"--encrypted", "oem", "Product", "VersionID", "42"}, {"Product/VersionID"}, "42\n"},
        {{"--encrypted", "product", "Product", "Name", "Grüße aus Büro"}, {"Product/Name"}, "Grüße aus Büro\n"},
        {{"--plain", "oem", "Support", "AppStore", "true"}, {"Support/AppStore"}, "true\n"},
        {{"--plain", "oem", "Support", "PlainOnly", "yes"}, {"Support/PlainOnly", "--sources", "5"}, QString()},
        {{"--encrypted", "oem", "Support", "Empty", ""}, {"Support/Empty"}, "\n"},
        {{"--encrypted", "oem", "Product.viewer", "Edition", "app"}, {"Product/Edition", "--sources", "15"}, QString()},
    };
    for (const Case& c : cases) {
        const ToolRun set = corTool(QStringList{"config", "set"} + c.set);
        ASSERT_EQ(set.code, 0) << set.err.toStdString();
        const ToolRun get = corTool(QStringList{"config", "get"} + c.get);
        // isNull, not isEmpty, so that an expected empty text would not be taken for an absent
        // entry.
        if (c.out.isNull()) {
            EXPECT_EQ(get.code, 1) << c.get.join(' ').toStdString();
            EXPECT_EQ(get.out, "");
        } else {
            EXPECT_EQ(get.code, 0) << get.err.toStdString();
            EXPECT_EQ(get.out, c.out) << c.get.join(' ').toStdString();
        }
    }
    // Every entry written before is still there, and --app selects the application group.
    EXPECT_EQ(corTool({"config", "get", "Product/VersionID"}).out, "42\n");
    // The same entry and sources as the last row, which found nothing; naming the application is
    // the one difference.
    EXPECT_EQ(corTool({"--app", "viewer", "config", "get", "Product/Edition", "--sources", "15"}).out, "app\n");
    // What the tool wrote is what the library's own readers read.
    KCryptConfigsReader oem(cor::configs::oemConfigFilePath(), QString());
    EXPECT_FALSE(cor::configs::oemConfigFilePath().isEmpty());
    // The reader takes the entry name first and the group second, the reverse of the tool's
    // Product/VersionID.
    EXPECT_EQ(oem.value("VersionID", "Product").toString(), "42");
}

TEST(ImgkitCor, ConfigGetPrintsListsAndMissesExitOne)
{
    // The file is written by hand in plain text, so the reading side is tested without the tool's
    // own writer.
    testenv::writeFile(runtimetest::officeDir() + "/cfgs/oem.ini", "[Product]\nList=a, b, c\n");
    const ToolRun list = corTool({"config", "get", "Product/List"});
    EXPECT_EQ(list.code, 0);
    // The one entry "a, b, c" comes out as three lines, with the blanks after the commas gone.
    EXPECT_EQ(list.out, "a\nb\nc\n");
    const ToolRun missing = corTool({"config", "get", "Product/Missing"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    // Absence is an answer and not an error: exit code 1 with nothing on stderr, unlike the
    // refusals in the next test.
    EXPECT_EQ(missing.err, "");
}

TEST(ImgkitCor, RefusalsAndFailuresAreOneLineOnStderr)
{
    const std::string dir = testenv::makeTempDir("target");
    // Mistakes of different kinds: plain text for the product file, an unknown option or command,
    // missing arguments, a source mask that is no number, and a directory given as the file to
    // write.
    const QStringList bad[] = {
        {"config", "set", "--plain", "product", "Product", "Name", "x"},
        {"config", "set", "--cipher", "oem", "Product", "Name", "x"},
        {"config", "set", "--plain", "oem", "Product"},
        {"config", "get"},
        {"config", "get", "K", "--sources", "many"},
        {"config", "set", "--plain", QString::fromStdString(dir), "G", "N", "V"},
        {"settings", "get", "--everyone", "P", "N"},
        {"nosuch"},
        {"--app"},
    };
    for (const QStringList& args : bad) {
        const ToolRun r = corTool(args);
        // 0 means found and 1 means absent, so a refusal must be 2 or more for a script to tell
        // them apart.
        EXPECT_GE(r.code, 2) << args.join(' ').toStdString();
        // Exactly one newline means that the message is ended properly and that no usage text
        // follows it.
        EXPECT_EQ(r.err.count('\n'), 1) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("imgkit-cor: ")) << r.err.toStdString();
    }
    // The first row aimed at the product file. The size is zero whether product.dat was never
    // created or is empty.
    EXPECT_FALSE(testenv::readFile(runtimetest::officeDir() + "/cfgs/product.dat").size())
        << "a refused write leaves product.dat alone";
}

TEST(ImgkitCor, ConfigSetIntoAnotherFileKeepsItsEntries)
{
    const std::string file = testenv::makeTempDir("cfg") + "/other.ini";
    // The existing entry is plain, and the tool then adds an enciphered one to the same file.
    testenv::writeFile(file, "[Keep]\nme=1\n");
    ASSERT_EQ(corTool({"config", "set", "--encrypted", QString::fromStdString(file), "G", "N", "V"}).code, 0);
    // Two readers on one file: the plain one shows that the old entry was not enciphered along the
    // way, the other that the new one can be deciphered.
    KConfigsReader plain(QString::fromStdString(file), QString());
    EXPECT_EQ(plain.value("me", "Keep").toString(), "1");
    KCryptConfigsReader crypt(QString::fromStdString(file), QString());
    EXPECT_EQ(crypt.value("N", "G").toString(), "V");
}

TEST(ImgkitCor, ConfigSetChangesOneLineAndRefusesWhatReadsOtherwise)
{
    const std::string file = runtimetest::officeDir() + "/cfgs/oem.ini";
    const std::string oem = "; machine settings\r\n"
                            "[Support]\r\n"
                            "Path=C:\\Program Files\\Office\r\n"
                            "Url=http://x/?a=1;b=2\r\n"
                            "\xE5\x90\x8D\xE5\x89\x8D=\xE5\x80\xA4\r\n"
                            "Langs=zh_CN,en_US\r\n";
    testenv::writeFile(file, oem);
    chmod(file.c_str(), 0640);
    const ToolRun set = corTool({"config", "set", "--plain", "oem", "Support", "AppStore", "true"});
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_EQ(testenv::readFile(file), oem + "AppStore=true\r\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(cor::configs::getRawConfig("Support/Path"), "C:\\Program Files\\Office");
    EXPECT_EQ(cor::configs::getRawConfig("Support/Url"), "http://x/?a=1;b=2");
    EXPECT_EQ(cor::configs::getRawConfig(QString::fromUtf8("Support/\xE5\x90\x8D\xE5\x89\x8D")),
              QString::fromUtf8("\xE5\x80\xA4"));

    // Refused with exit 2 before anything is written: entries the Qt INI reader and the
    // profile-string reader would read differently, and files that cannot be kept intact.
    const std::string before = testenv::readFile(file);
    struct Refusal {
        QStringList args;
        cor::Status status;
    } refusals[] = {
        {{"Support", "List", "a,b"}, cor::Status::Ambiguous},
        {{"Support", "Quoted", "\"x\""}, cor::Status::Ambiguous},
        {{"Support", "Comment", "x;y"}, cor::Status::Ambiguous},
        {{"Support", "Padded", " x"}, cor::Status::Ambiguous},
        {{"Support", QString::fromUtf8("\xE5\x90\x8D"), "x"}, cor::Status::Ambiguous},
        {{"Support", "Line", "x\n[Product]"}, cor::Status::InvalidArgument},
    };
    for (const Refusal& r : refusals) {
        const ToolRun run = corTool(QStringList{"config", "set", "--plain", "oem"} + r.args);
        EXPECT_EQ(run.code, 2) << r.args.join(' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_FALSE(cor::configs::setConfigEntry(QString::fromStdString(file), r.args[0], r.args[1], r.args[2], false));
        EXPECT_EQ(cor::lastStatus().code, r.status) << r.args.join(' ').toStdString();
    }
    EXPECT_EQ(testenv::readFile(file), before);
    // The same values enciphered are plain cipher text and go in.
    EXPECT_TRUE(cor::configs::setConfigEntry(QString::fromStdString(file), "Support", "List", "a,b;\"c\"", true));
    KCryptConfigsReader crypt(QString::fromStdString(file), QString());
    EXPECT_EQ(crypt.value("List", "Support").toString(), "a,b;\"c\"");

    const std::string nul = testenv::makeTempDir("nul") + "/nul.ini";
    testenv::writeFile(nul, std::string("[S]\na=1\0\n", 9));
    const ToolRun damaged = corTool({"config", "set", "--plain", QString::fromStdString(nul), "S", "a", "2"});
    EXPECT_EQ(damaged.code, 2);
    EXPECT_TRUE(damaged.err.contains("cannot be kept intact")) << damaged.err.toStdString();
    EXPECT_EQ(testenv::readFile(nul), std::string("[S]\na=1\0\n", 9));

    // A failed write keeps exit 3 and says why.
    const std::string fifo = testenv::makeTempDir("fifo") + "/fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ToolRun notFile = corTool({"config", "set", "--plain", QString::fromStdString(fifo), "S", "a", "2"});
    EXPECT_EQ(notFile.code, 3);
    EXPECT_TRUE(notFile.err.contains("not a regular file")) << notFile.err.toStdString();
}

TEST(ImgkitCor, SettingsAndDirs)
{
    // The dword is hexadecimal: 2a is 2 * 16 + 10 = 42, and the tool prints it in decimal.
    runtimetest::importRegistry(
        "[HKEY_CURRENT_USER\\Software\\Test]\n\"n\"=dword:0000002a\n\"e\"=\"\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tavrin\\Office\\6.0\\Common]\n\"InstallRoot\"=\"/opt/office6\"\n");
    EXPECT_EQ(corTool({"settings", "get", "--user", "Software\\Test", "n"}).out, "42\n");
    // A stored empty value prints an empty line, where a missing one gives exit code 1.
    EXPECT_EQ(corTool({"settings", "get", "--user", "Software\\Test", "e"}).out, "\n");
    // The value exists for the user alone, so asking for the machine must not fall back to it.
    EXPECT_EQ(corTool({"settings", "get", "--machine", "Software\\Test", "n"}).code, 1);
    // Only the value name is given; the tool supplies the Common key that was imported above.
    EXPECT_EQ(corTool({"settings", "common", "--machine", "InstallRoot"}).out, "/opt/office6\n");
    EXPECT_EQ(corTool({"settings", "common", "--user", "Nothing"}).code, 1);

    const ToolRun dirs = corTool({"dirs"});
    ASSERT_EQ(dirs.code, 0) << dirs.err.toStdString();
    // The output ends in a newline, which would otherwise leave an empty last piece and fail the
    // check for ": " in the loop below.
    const QStringList lines = dirs.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.first(), "office: " + QString::fromStdString(runtimetest::officeDir()));
    EXPECT_TRUE(lines.contains("officeInstallRoot: /opt/office6"));
    EXPECT_TRUE(lines.contains("appData(false): " + QString::fromStdString(testenv::homeDir()) + "/.local/share"));
    EXPECT_TRUE(lines.contains("appData(true): " + QString::fromStdString(testenv::systemRoot()) + "/var/lib"));
    EXPECT_TRUE(lines.contains("mui: " + QString::fromStdString(runtimetest::officeDir()) + "/mui"));
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(": ")) << line.toStdString();
}

// A serialized value under the suite's common key that claims 2^31-1 list items is an
// unreadable value for every family that reads the key, never the end of the process.
TEST(ImgkitCor, AValueClaimingMoreThanItHoldsEndsNoCommand)
{
    // "@Variant(" + a string list claiming 0x7FFFFFFF items + ")" as UTF-16 text.
    const char* bomb = "hex:40,00,56,00,61,00,72,00,69,00,61,00,6e,00,74,00,28,00,00,00,00,00,00,00,"
                       "0b,00,7f,00,ff,00,ff,00,ff,00,29,00";
    std::string text = "[HKEY_CURRENT_USER\\Software\\Tavrin\\Office\\6.0\\Common]\n";
    for (const char* name : {"InstallRoot", "languages", "LanguageSetting", "UILanguage"})
        text += std::string("\"") + name + "\"=" + bomb + "\n";
    runtimetest::importRegistry(text);
    const QStringList commands[] = {{"dirs"}, {"settings", "common", "--user", "InstallRoot"}, {"lang", "ui"}};
    for (const QStringList& args : commands) {
        const ToolRun r = corTool(args);
        EXPECT_TRUE(r.code == 0 || r.code == 1) << args.join(' ').toStdString() << ": " << r.code;
    }
}
