// cor's add-on registry API on this process's copy of libimgkit.so, the application
// "nimbo": the exported functions, the same registry read by addonseek's reader, and the
// imgkit-cor plugin subcommands. The registry lives below the shell's data folder; cases
// that need a fresh registry object run in a child process (the object lives per process).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cryptopp/des.h>
#include <cryptopp/modes.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addonseek/PluginLookup.h"
#include "addonseek/RegistryKeys.h"
#include "addonseek/WideText.h"
#include "runtime/addons/KDES.h"
#include "runtime/addons/addons.h"
#include "runtime/core/cor.h"
#include "runtime/core/status.h"
#include "runtime/dirs/dirs.h"
#include "runtime/product/info.h"
#include "tests/addonseek/photo_registry.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"
#include "tools/addon-registry/BuildSigningKey.h"
#include "tools/addon-registry/RegistryWriter.h"

namespace {

using addontest::Attributes;
using addontest::entry;
constexpr const char* kVersion = "6.0.0.1234";

#define NEEDS_SIGNING_KEY()                                                                  \
    do {                                                                                     \
        if (addonreg::buildSigningKeyHex().empty())                                          \
            GTEST_SKIP() << "this build trusts a release key; its lists are signed elsewhere"; \
    } while (0)

// The registry of one case: below a data folder of its own.
struct Registry {
    std::string data = testenv::makeTempDir("data");
    Registry()
    {
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        const std::string office = runtimetest::officeDir();
        testenv::writeFile(office + "/cfgs/setup.cfg",
                           "[Version]\nMajorVersion=6\nFirstVersion=0\nSecondVersion=0\nVersion=1234\n");
        // addonseek finds the same office directory through InstallRoot.
        std::string root = office.substr(0, office.rfind('/'));
        std::string escaped;
        for (char c : root)
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        runtimetest::importRegistry("[HKEY_LOCAL_MACHINE\\Software\\Tavrin\\Office\\6.0\\Common]\n\"InstallRoot\"=\""
                                    + escaped + "\"\n");
    }
    std::string base() const { return data + "/Tavrin/orrin"; }
    std::string pool() const { return base() + "/addons/pool/win-i386"; }
    std::string dir(const std::string& version) const { return pool() + "/photo_" + version; }
    std::string listFile(const std::string& channel = "nimbo") const
    {
        return base() + "/addons/list/win-i386/" + suiteVersion + "/" + channel + "/plugin.plg";
    }
    std::string suiteVersion = kVersion; // of the suite's setup.cfg
    std::string office() const { return runtimetest::officeDir(); }
    std::string fallback() const { return office() + "/addons/photo"; }

    void list(const std::vector<std::string>& entries, const std::string& rootAttributes = "",
              const std::string& channel = "nimbo", const std::string& rootName = "plugins") const
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + rootName + rootAttributes + ">\n";
        for (const std::string& e : entries)
            xml += "  " + e + "\n";
        xml += "</" + rootName + ">\n";
        ASSERT_TRUE(addonreg::writeSignedList(listFile(channel), xml, addonreg::buildSigningKeyHex()));
    }
    void install(const std::string& version, const Attributes& extra = {},
                 const std::vector<std::string>& files = {"photo.dll"}) const
    {
        ASSERT_TRUE(addontest::installPhoto(pool(), version, files, extra));
    }
};

// Runs `body` in a child process (a fresh registry object) and answers its text, or
// "<crashed>" / "<hung>".
std::string inChild(const std::function<std::string()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "<no pipe>";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::string out = body();
        const ssize_t w = write(fds[1], out.data(), out.size());
        (void)w;
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    bool finished = false;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            break;
        char buf[4096];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            finished = true;
            break;
        }
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    if (!finished)
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!finished)
        return "<hung>";
    if (WIFSIGNALED(status))
        return "<crashed>";
    return out;
}

void startNimbo()
{
    QCoreApplication::setApplicationName(QStringLiteral("nimbo"));
    runtimetest::initSuite(QStringLiteral("nimbo"));
}

std::string s(const QString& q)
{
    return q.toStdString();
}

// A list body deciphered to `plain` followed by `tail` exactly (no complement pad), signed.
std::string signedRawList(const std::string& plainWithTail)
{
    std::string body = plainWithTail;
    const std::string key = addonseek::listKeyText();
    CryptoPP::ECB_Mode<CryptoPP::DES>::Encryption e(reinterpret_cast<const CryptoPP::byte*>(key.data()), 8);
    e.ProcessData(reinterpret_cast<CryptoPP::byte*>(&body[0]), reinterpret_cast<const CryptoPP::byte*>(body.data()),
                  body.size());
    return body + addonreg::signListBody(body, addonreg::buildSigningKeyHex());
}

} // namespace

TEST(AddonApi, ConfiguredOnlyAfterALookupAndNeverValid)
{
    NEEDS_SIGNING_KEY();
    Registry r;
    r.list({entry("2.0")});
    r.install("2.0");
    startNimbo();
    EXPECT_FALSE(cor::isPluginConfiged("photo")) << "no lookup has read the list yet";
    EXPECT_FALSE(cor::isPluginValid("photo"));
    EXPECT_EQ(s(cor::getPluginPath("photo")), r.dir("2.0"));
    EXPECT_TRUE(cor::isPluginConfiged("photo"));
    EXPECT_FALSE(cor::isPluginConfiged("other"));
    EXPECT_FALSE(cor::isPluginValid("photo")) << "even one hasPlugin finds";
    QString path = "unchanged";
    EXPECT_FALSE(cor::hasPlugin("other", path));
    EXPECT_EQ(path, "unchanged");
    EXPECT_EQ(s(cor::pluginPlgFilePath()), r.listFile());
    EXPECT_EQ(s(cor::getPluginPath2("photo")), r.dir("2.0"));
    EXPECT_FALSE(cor::isPluginLocalExist("photo"));
    QDir().mkpath(QString::fromStdString(r.fallback()));
    EXPECT_TRUE(cor::isPluginLocalExist("photo"));
}

TEST(AddonApi, UpdatePluginPlgReadsOnlyWhileNoListVerified)
{
    NEEDS_SIGNING_KEY();
    Registry r;
    r.install("2.0");
    startNimbo();
    EXPECT_EQ(s(cor::getPluginPath("photo")), r.fallback()) << "no list yet";
    EXPECT_EQ(s(cor::pluginPlgFilePath()), "");
    r.list({entry("2.0")});
    QString path;
    EXPECT_FALSE(cor::hasPlugin("photo", path)) << "the lookups read the list once";
    EXPECT_TRUE(cor::updatePluginPlg()) << "the list that was missing has appeared";
    EXPECT_TRUE(cor::hasPlugin("photo", path));
    EXPECT_EQ(s(path), r.dir("2.0"));
    EXPECT_FALSE(cor::updatePluginPlg()) << "a list has verified: nothing is read";
}

TEST(AddonApi, AbandonedListedVersionGivesTheFirstPassingFallback)
{
    NEEDS_SIGNING_KEY();
    Registry r;
    r.list({entry("3.0", "2.5;;2.0;1.0")});
    r.install("3.0", {{"abandon", "yes"}});
    r.install("2.0", {}, {"photo.dll", "late.dat"});
    addonreg::setLocalWriteTime(r.dir("2.0") + "/late.dat", "2021-09-23 18:30:02");
    r.install("1.0");
    startNimbo();
    QString path;
    ASSERT_TRUE(cor::hasPlugin("photo", path));
    EXPECT_EQ(s(path), r.dir("1.0"));
}

TEST(AddonApi, Path3TakesTheNewestVersionAcrossChannels)
{
    NEEDS_SIGNING_KEY();
    Registry r;
    runtimetest::importRegistry("[HKEY_CURRENT_USER\\SOFTWARE\\Tavrin\\Office\\6.0\\Common]\n\"Version\"=\""
                                + std::string(kVersion) + "\"\n");
    const auto channelEntry = [](const std::string& v) {
        return addonreg::pluginElement("plugin", {{"name", "photo"}, {"version", v}, {"type", "codec"}, {"host", "x"}});
    };
    r.list({channelEntry("11.1.0.9000")}, "", "orrin");
    r.list({channelEntry("11.1.0.10000")}, "", "tabor");
    r.list({channelEntry("11.2")}, "", "pellan"); // newest, but not installed
    r.install("11.1.0.9000");
    r.install("11.1.0.10000");
    startNimbo();
    EXPECT_EQ(s(cor::getPluginPath3("photo")), r.dir("11.1.0.10000"));
    // Every call verifies each channel list afresh: a replaced list that does not verify
    // leaves the channel out.
    std::string forged = addonreg::signedListBytes("<plugins>" + channelEntry("11.1.0.10000") + "</plugins>",
                                                   addonreg::buildSigningKeyHex());
    forged[forged.size() - 1] = forged.back() == '0' ? '1' : '0';
    testenv::writeFile(r.listFile("tabor"), forged);
    EXPECT_EQ(s(cor::getPluginPath3("photo")), r.dir("11.1.0.9000"));
    EXPECT_EQ(s(cor::getPluginPath3("nothing")), s(cor::dirs::officeInstallRoot()) + "/office6/addons/nothing");
}

TEST(AddonApi, FallbackAddonsFoldersAreCreated)
{
    Registry r;
    startNimbo();
    for (const auto& row : {std::make_pair(&cor::getPluginFrameworkPath, cor::dirs::frameworks()),
                            std::make_pair(&cor::getPluginResourcePath, cor::dirs::app())}) {
        const QString addons = row.second + "/addons";
        const bool existed = QFileInfo::exists(addons);
        EXPECT_EQ(row.first("photo"), addons + "/photo");
        EXPECT_TRUE(QFileInfo(addons).isDir());
        if (!existed)
            QDir(addons).removeRecursively(); // the build tree stays as it was
    }
}

// Once the application list's path has verified, a list put in its place afterwards is
// verified again when it is read: a file signed with another key is not taken.
TEST(AddonApi, AVerifiedPathLetsNoReplacedListIn)
{
    NEEDS_SIGNING_KEY();
    Registry r;
    r.list({entry("2.0")});
    r.install("2.0");
    r.install("1.0");
    startNimbo();
    ASSERT_EQ(s(cor::pluginPlgFilePath()), r.listFile());
    std::string forged = addonreg::signedListBytes("<plugins>" + entry("1.0") + "</plugins>",
                                                   addonreg::buildSigningKeyHex());
    forged[forged.size() - 1] = forged.back() == '0' ? '1' : '0'; // a signature that does not verify
    testenv::writeFile(r.listFile(), forged);
    QString path;
    EXPECT_FALSE(cor::hasPlugin("photo", path)) << "the replaced list was read unchecked";
    EXPECT_EQ(s(cor::getPluginPath("photo")), r.fallback());
    EXPECT_EQ(s(cor::pluginPlgFilePath()), r.listFile()) << "the path itself stays verified";
}

// The same registry read by both readers: addonseek's lookup of photo.dll and
// cor::getPluginPath("photo") for the application nimbo, which reads the same list.
TEST(AddonApi, BothReadersOnTheSameRegistry)
{
    NEEDS_SIGNING_KEY();
    // Local time 8 hours ahead of UTC, so that the two expiry rules part.
    setenv("TZ", "UTC-8", 1);
    tzset();
    const std::string localHourAgo =
        QDateTime::currentDateTimeUtc().addSecs(8 * 3600 - 3600).toString("yyyy-MM-dd hh:mm:ss").toStdString();

    enum Answer { Primary, Fallback, Default };
    struct Row {
        const char* layout;
        std::function<void(Registry&)> setUp; // on list 2.0 (fallback 1.0), both installed, unless it says
        Answer addonseek;
        Answer imgkit;
        bool writeList = true;
    };
    const std::vector<Row> rows = {
        {"the plain case", [](Registry&) {}, Primary, Primary},
        {"document element PLUGINS in capitals",
         [](Registry& r) { r.list({entry("2.0", "1.0")}, "", "nimbo", "PLUGINS"); }, Primary, Primary},
        {"list signed by no key it trusts",
         [](Registry& r) {
             std::string b = addonreg::signedListBytes("<plugins>" + entry("2.0") + "</plugins>",
                                                       addonreg::buildSigningKeyHex());
             b[b.size() - 2] = b[b.size() - 2] == 'a' ? 'b' : 'a';
             testenv::writeFile(r.listFile(), b);
         },
         Default, Default},
        {"plugin.plg is a FIFO",
         [](Registry& r) {
             std::filesystem::remove(r.listFile());
             mkfifo(r.listFile().c_str(), 0600);
         },
         Default, Default},
        {"a list nested 100000 levels deep",
         [](Registry& r) {
             std::string deep;
             for (int i = 0; i < 100000; ++i)
                 deep += "<plugin>";
             addonreg::writeSignedList(r.listFile(), "<plugins>" + entry("2.0") + deep + "</plugins>",
                                       addonreg::buildSigningKeyHex());
         },
         Default, Default},
        {"the primary's __attr.plg is a FIFO",
         [](Registry& r) {
             std::filesystem::remove(r.dir("2.0") + "/__attr.plg");
             mkfifo((r.dir("2.0") + "/__attr.plg").c_str(), 0600);
         },
         Fallback, Fallback},
        // Where the readers' rules differ:
        {"pad bytes that are not the complement (addonseek keeps every deciphered byte)",
         [](Registry& r) {
             std::string xml = "<plugins>" + entry("2.0", "1.0") + "</plugins>";
             xml += std::string(8 - xml.size() % 8, '\n');
             testenv::writeFile(r.listFile(), signedRawList(xml));
         },
         Primary, Default},
        {"host names another application (addonseek skips the host rule for its list)",
         [](Registry& r) {
             r.list({addonreg::pluginElement("plugin", {{"name", "photo"}, {"version", "2.0"}, {"type", "codec"},
                                                        {"host", "orrin"}, {"fallback_version", "1.0"}})});
         },
         Primary, Default},
        {"check_filelist names only photo.dll, the content list a late file",
         [](Registry& r) {
             r.install("2.0", {{"check_filelist", "photo.dll"}}, {"photo.dll", "late.dat"});
             addonreg::setLocalWriteTime(r.dir("2.0") + "/late.dat", "2021-09-23 18:30:02");
         },
         Fallback, Primary},
        {"the primary lacks photo.dll (only addonseek looks for it)",
         [](Registry& r) { std::filesystem::remove(r.dir("2.0") + "/photo.dll"); }, Fallback, Primary},
        {"a fallback version abandoned (addonseek's fallback search ignores abandon)",
         [](Registry& r) {
             std::filesystem::remove(r.dir("2.0") + "/photo.dll");
             std::filesystem::remove(r.dir("2.0") + "/__attr.plg");
             r.install("1.0", {{"abandon", "yes"}});
         },
         Fallback, Default},
        {"fallback_version only as the root's default",
         [](Registry& r) {
             r.list({entry("2.0")}, " fallback_version=\"1.0\"");
             std::filesystem::remove_all(r.dir("2.0"));
         },
         Default, Fallback},
        {"expired an hour ago in local time (addonseek compares with UTC)",
         [&](Registry& r) { r.list({entry("2.0", "1.0", {{"expired", localHourAgo}})}); }, Primary, Default},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.layout);
        Registry r;
        r.list({entry("2.0", "1.0")});
        r.install("2.0");
        r.install("1.0");
        row.setUp(r);
        const auto expected = [&](Answer a) {
            return a == Primary ? r.dir("2.0") : a == Fallback ? r.dir("1.0") : r.fallback();
        };
        const std::string seek = inChild([] {
            return addonseek::toUtf8(addonseek::lookupPluginDirectory(L"photo", L"photo.dll", true));
        });
        const std::string cor = inChild([] {
            startNimbo();
            return s(cor::getPluginPath("photo"));
        });
        EXPECT_EQ(seek, expected(row.addonseek)) << "addonseek";
        EXPECT_EQ(cor, expected(row.imgkit)) << "imgkit";
    }
}

// A machine without a suite (no setup.cfg) is version 0.0.0.0 for both readers, where the
// installer puts the list.
TEST(AddonApi, AnUnconfiguredMachineIsVersionZeroForBothReaders)
{
    NEEDS_SIGNING_KEY();
    Registry r;
    std::filesystem::remove(r.office() + "/cfgs/setup.cfg");
    r.suiteVersion = "0.0.0.0";
    r.list({entry("2.0")});
    r.install("2.0");
    const std::string seek = inChild([] {
        return addonseek::toUtf8(addonseek::lookupPluginDirectory(L"photo", L"photo.dll", true));
    });
    const std::string cor = inChild([] {
        startNimbo();
        return s(cor::info::version()) + " " + s(cor::getPluginPath("photo"));
    });
    EXPECT_EQ(seek, r.dir("2.0"));
    EXPECT_EQ(cor, "0.0.0.0 " + r.dir("2.0"));
}

// A negative answer leaves its reason: what was wrong with which file.
TEST(AddonApi, ANegativeAnswerLeavesItsReason)
{
    NEEDS_SIGNING_KEY();
    struct Row {
        const char* layout;
        std::function<void(Registry&)> setUp; // on list 2.0, installed, unless it says
        const char* name;
        cor::Status status;
        std::function<std::string(const Registry&)> subject;
    };
    const std::vector<Row> rows = {
        {"no list", [](Registry& r) { std::filesystem::remove(r.listFile()); }, "photo", cor::Status::NotFound,
         [](const Registry& r) { return r.listFile(); }},
        {"the list is a FIFO",
         [](Registry& r) {
             std::filesystem::remove(r.listFile());
             mkfifo(r.listFile().c_str(), 0600);
         },
         "photo", cor::Status::NotRegularFile, [](const Registry& r) { return r.listFile(); }},
        {"the list's signature does not verify",
         [](Registry& r) {
             std::string b = testenv::readFile(r.listFile());
             b[b.size() - 2] = b[b.size() - 2] == 'a' ? 'b' : 'a';
             testenv::writeFile(r.listFile(), b);
         },
         "photo", cor::Status::Unparsable, [](const Registry& r) { return r.listFile(); }},
        {"not listed", [](Registry&) {}, "other", cor::Status::NotFound, nullptr},
        {"the version's attribute file is a FIFO",
         [](Registry& r) {
             std::filesystem::remove(r.dir("2.0") + "/__attr.plg");
             mkfifo((r.dir("2.0") + "/__attr.plg").c_str(), 0600);
         },
         "photo", cor::Status::NotRegularFile, [](const Registry& r) { return r.dir("2.0") + "/__attr.plg"; }},
        {"an installed file newer than its record",
         [](Registry& r) { testenv::writeFile(r.dir("2.0") + "/photo.dll", "changed"); }, "photo",
         cor::Status::Failed, nullptr},
        {"the version is not installed", [](Registry& r) { std::filesystem::remove_all(r.dir("2.0")); }, "photo",
         cor::Status::NotFound, [](const Registry& r) { return r.dir("2.0"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.layout);
        Registry r;
        r.list({entry("2.0")});
        r.install("2.0");
        row.setUp(r);
        const std::string name = row.name;
        const std::string answer = inChild([name] {
            startNimbo();
            QString path;
            const bool has = cor::hasPlugin(QString::fromStdString(name), path);
            const cor::StatusResult why = cor::lastStatus();
            return std::string(has ? "has" : "none") + " " + std::to_string(int(why.code)) + " " + s(why.subject);
        });
        std::string expected = "none " + std::to_string(int(row.status)) + " ";
        if (row.subject)
            EXPECT_EQ(answer, expected + row.subject(r));
        else
            EXPECT_EQ(answer.substr(0, expected.size()), expected) << answer;
    }
}

TEST(AddonApi, ImgkitCorPluginSubcommands)
{
    NEEDS_SIGNING_KEY();
    Registry r;
    r.list({entry("2.0"), addonreg::pluginElement("plugin", {{"name", "other"}, {"version", "1.5"}})});
    r.install("2.0");
    const auto tool = [](const QStringList& args, int* code) {
        const runtimetest::ToolRun run = runtimetest::corTool(QStringList{"--app", "nimbo", "plugin"} + args);
        *code = run.code;
        return run.out.toStdString();
    };
    int code = -1;
    EXPECT_EQ(tool({"path", "photo"}, &code), r.dir("2.0") + "\n");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tool({"path", "other"}, &code), r.office() + "/addons/other\n");
    EXPECT_EQ(tool({"has", "photo"}, &code), r.dir("2.0") + "\n");
    EXPECT_EQ(code, 0);
    tool({"has", "other"}, &code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(tool({"list"}, &code), r.listFile() + "\nphoto\t2.0\t" + r.dir("2.0") + "\nother\t1.5\t\n");
    EXPECT_EQ(code, 0);
    tool({"path3"}, &code);
    EXPECT_EQ(code, 2);
    std::filesystem::remove(r.listFile());
    EXPECT_EQ(tool({"list"}, &code), "\n");
    EXPECT_EQ(code, 1);
}
