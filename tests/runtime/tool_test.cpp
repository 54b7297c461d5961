// imgkit-cor run as an administrator runs it, on this process's copy of the library (the
// tool inherits LD_LIBRARY_PATH, so its office directory is the test's).
#include <gtest/gtest.h>

#include <QFileInfo>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "runtime/configs/configs.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

namespace {

using runtimetest::corTool;
using runtimetest::ToolRun;

// Runs the tool as an unprivileged user when this process is root (root passes every
// permission check), else as ourselves; answers its exit code.
int toolUnprivileged(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string tool = IMGKIT_COR_TOOL;
    argv.push_back(tool.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(90);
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
    for (const std::string& dir : {office, QFileInfo(QString::fromStdString(office)).path().toStdString(),
                                   testenv::machineRoot(), testenv::machineRoot() + "/tmp"})
        chmod(dir.c_str(), 0755);
    const std::string dir = testenv::makeTempDir("locked");
    const std::string file = dir + "/locked.ini";
    testenv::writeFile(file, "[Keep]\nme=1\n");
    chmod(file.c_str(), 0444);
    chmod(dir.c_str(), 0555);
    EXPECT_EQ(toolUnprivileged({"config", "set", "--plain", file, "G", "N", "V"}), 3) << "a failed write is reported";
    EXPECT_EQ(testenv::readFile(file), "[Keep]\nme=1\n") << "and leaves the file as it was";
    chmod(dir.c_str(), 0755);

    chmod((office + "/cfgs").c_str(), 0755);
    runtimetest::writeOem({{"Product", "VersionID", "9"}});
    ASSERT_EQ(toolUnprivileged({"config", "get", "Product/VersionID"}), 0) << "readable: found";
    chmod((office + "/cfgs/oem.ini").c_str(), 0);
    EXPECT_EQ(toolUnprivileged({"config", "get", "Product/VersionID"}), 1) << "an unreadable file is an empty source";
}

TEST(ImgkitCor, ConfigSetThenGetRoundTrips)
{
    struct Case {
        QStringList set;
        QStringList get;
        QString out; // expected output; null: absent (exit 1)
    };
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
    EXPECT_EQ(corTool({"--app", "viewer", "config", "get", "Product/Edition", "--sources", "15"}).out, "app\n");
    // What the tool wrote is what the library's own readers read.
    KCryptConfigsReader oem(cor::configs::oemConfigFilePath(), QString());
    EXPECT_FALSE(cor::configs::oemConfigFilePath().isEmpty());
    EXPECT_EQ(oem.value("VersionID", "Product").toString(), "42");
}

TEST(ImgkitCor, ConfigGetPrintsListsAndMissesExitOne)
{
    testenv::writeFile(runtimetest::officeDir() + "/cfgs/oem.ini", "[Product]\nList=a, b, c\n");
    const ToolRun list = corTool({"config", "get", "Product/List"});
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.out, "a\nb\nc\n");
    const ToolRun missing = corTool({"config", "get", "Product/Missing"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "");
}

TEST(ImgkitCor, RefusalsAndFailuresAreOneLineOnStderr)
{
    const std::string dir = testenv::makeTempDir("target");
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
        EXPECT_GE(r.code, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("imgkit-cor: ")) << r.err.toStdString();
    }
    EXPECT_FALSE(testenv::readFile(runtimetest::officeDir() + "/cfgs/product.dat").size())
        << "a refused write leaves product.dat alone";
}

TEST(ImgkitCor, ConfigSetIntoAnotherFileKeepsItsEntries)
{
    const std::string file = testenv::makeTempDir("cfg") + "/other.ini";
    testenv::writeFile(file, "[Keep]\nme=1\n");
    ASSERT_EQ(corTool({"config", "set", "--encrypted", QString::fromStdString(file), "G", "N", "V"}).code, 0);
    KConfigsReader plain(QString::fromStdString(file), QString());
    EXPECT_EQ(plain.value("me", "Keep").toString(), "1");
    KCryptConfigsReader crypt(QString::fromStdString(file), QString());
    EXPECT_EQ(crypt.value("N", "G").toString(), "V");
}

TEST(ImgkitCor, SettingsAndDirs)
{
    runtimetest::importRegistry(
        "[HKEY_CURRENT_USER\\Software\\Test]\n\"n\"=dword:0000002a\n\"e\"=\"\"\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Tavrin\\Office\\6.0\\Common]\n\"InstallRoot\"=\"/opt/office6\"\n");
    EXPECT_EQ(corTool({"settings", "get", "--user", "Software\\Test", "n"}).out, "42\n");
    EXPECT_EQ(corTool({"settings", "get", "--user", "Software\\Test", "e"}).out, "\n");
    EXPECT_EQ(corTool({"settings", "get", "--machine", "Software\\Test", "n"}).code, 1);
    EXPECT_EQ(corTool({"settings", "common", "--machine", "InstallRoot"}).out, "/opt/office6\n");
    EXPECT_EQ(corTool({"settings", "common", "--user", "Nothing"}).code, 1);

    const ToolRun dirs = corTool({"dirs"});
    ASSERT_EQ(dirs.code, 0) << dirs.err.toStdString();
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
