// Record rules (distribution, host, versions, expiry) and the installed-files test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "addonseek/InstalledFiles.h"
#include "addonseek/PluginRules.h"
#include "addonseek/WideText.h"
#include "platform/addonformat/rulebook.h"
#include "tests/common/fresh_machine.h"
#include "tools/addon-registry/RegistryWriter.h"

using namespace addonseek;

TEST(PluginRules, Distribution)
{
    struct Case {
        const wchar_t *include, *exclude, *number;
        bool pass;
    };
    const Case cases[] = {
        {L"", L"", L"", true},
        {L"", L"", L"2002", true},
        {L"1001;2002", L"1001;2002", L"2002", false}, // exclude wins over include
        {L"2002", L"1001;2002", L"2002", false},
        {L"1001", L"", L"", false},                   // include needs a number
        {L"", L"1001", L"", true},
        {L"1001;2002", L"", L"2002", true},
        {L"1001", L"", L"2002", false},
        {L"ab", L"", L"AB", true},                    // case ignored
        {L"", L"AB", L"ab", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchesDistribution(c.include, c.exclude, c.number), c.pass)
            << toUtf8(c.include) << " / " << toUtf8(c.exclude) << " / " << toUtf8(c.number);
    }
}

TEST(PluginRules, Host)
{
    struct Case {
        const wchar_t *host, *app, *version;
        bool pass;
    };
    const Case cases[] = {
        {L"orrin:10.0-11.1;nimbo:11.1.0.9000-", L"nimbo", L"11.1.0.10000", true},
        {L"orrin:10.0-11.1", L"nimbo", L"11.1.0.10000", false},
        {L"common:10.0-", L"nimbo", L"11.1.0.10000", false}, // nimbo is no suite application
        {L"common:10.0-", L"orrin", L"11.1.0.10000", true},
        {L"COMMON:10.0-", L"Tabor", L"11.1.0.10000", true},
        {L"common:10.0-", L"pdf", L"11.1.0.10000", false},   // not in this library's list
        {L"nimbo", L"nimbo", L"1.0", true},
        {L" Nimbo :11.1", L"nimbo", L"11.1.0.10000", true},  // 11.1 equals 11.1.0.10000
        {L"nimbo:11.2", L"nimbo", L"11.1.0.10000", false},
        {L"nimbo:1-2-3", L"nimbo", L"9.0", true},            // three pieces pass
        {L"nimbo:12.0-", L"nimbo", L"11.1", false},
        {L"nimbo:-11.0", L"nimbo", L"11.1", false},
        {L"nimbo:-12", L"nimbo", L"11.1", true},
        {L"nimbo:11.1-11.1", L"nimbo", L"11.1.5", true},
        {L";;nimbo:-;", L"nimbo", L"1", true},
        {L"", L"nimbo", L"1", false},
        {L"other:1-", L"nimbo", L"1", false},
        {L"nimbo:1:2-3", L"nimbo", L"2.5", false},          // the range is the second ':' part
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesHost(c.host, c.app, c.version), c.pass) << toUtf8(c.host) << " for " << toUtf8(c.app);
}

TEST(PluginRules, CompareVersions)
{
    struct Case {
        const wchar_t *a, *b;
        int r;
    };
    const Case cases[] = {
        {L"11.1", L"11.1.0.10000", 0}, {L"11.2", L"11.10", -1}, {L"2", L"10", -1},
        {L"1.x", L"1.0", 0},           {L"1.9", L"1.x", 1},     {L"", L"5", -1},
        {L"3.0.1", L"3.0.0", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compareVersions(c.a, c.b), c.r) << toUtf8(c.a) << " vs " << toUtf8(c.b);
}

namespace {
std::wstring utcText(std::time_t t)
{
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return fromUtf8(buf);
}
} // namespace

TEST(PluginRules, Expiry)
{
    const std::time_t now = std::time(nullptr);
    EXPECT_FALSE(isExpired(utcText(now + 3600))) << "later than now";
    EXPECT_TRUE(isExpired(utcText(now - 3600))) << "earlier than now";
    for (const wchar_t* v : {L"", L"soon", L"2021-13-01 00:00:00", L"2021-02-30 10:00:00", L"2021-09-23"})
        EXPECT_FALSE(isExpired(v)) << "unparsable counts as no expiry: " << toUtf8(v);
}

TEST(PluginRules, RecordUsable)
{
    const RuleContext ctx{L"2002", L"nimbo", L"6.0.0.1234"};
    PluginRecord good;
    good.name = L"photo";
    good.version = L"1.0";
    good.type = L"codec";
    good.host = L"nimbo:6.0-";
    EXPECT_TRUE(isRecordUsable(good, false, ctx));

    PluginRecord r = good;
    r.type.clear();
    EXPECT_FALSE(isRecordUsable(r, true, ctx)) << "empty type";
    r = good;
    r.host = L"orrin";
    EXPECT_FALSE(isRecordUsable(r, false, ctx)) << "host rule applies";
    EXPECT_TRUE(isRecordUsable(r, true, ctx)) << "host rule skipped";
    r = good;
    r.excludeDictnum = L"2002";
    EXPECT_FALSE(isRecordUsable(r, true, ctx)) << "excluded distribution";
    r = good;
    r.expired = L"2000-01-01 00:00:00";
    EXPECT_FALSE(isRecordUsable(r, true, ctx)) << "expired";
}

// Installed files against the time 2021-09-23 18:30:00 (+1 second).
class InstalledFilesTest : public ::testing::Test {
protected:
    void SetUp() override { dir = testenv::makeTempDir("addon"); }
    void file(const std::string& rel, const char* time)
    {
        ASSERT_TRUE(testenv::writeFile(dir + "/" + rel, rel));
        ASSERT_TRUE(addonreg::setLocalWriteTime(dir + "/" + rel, time));
    }
    bool check(const std::wstring& list, const std::wstring& time = L"2021-09-23 18:30:00")
    {
        return checkInstalledFiles(fromUtf8(dir), time, list);
    }
    std::string dir;
};

TEST_F(InstalledFilesTest, OneSecondOfGrace)
{
    file("photo.dll", "2021-09-23 18:30:01");
    EXPECT_TRUE(check(L"photo.dll"));
    file("photo.dll", "2021-09-23 18:30:02");
    EXPECT_FALSE(check(L"photo.dll"));
    file("photo.dll", "2020-01-01 00:00:00");
    EXPECT_TRUE(check(L"photo.dll"));
    EXPECT_FALSE(check(L"photo.dll", L"not a time")) << "an unparsable time passes no file";
}

TEST_F(InstalledFilesTest, ListForms)
{
    file("photo.dll", "2021-09-23 18:00:00");
    file("lib/codec.so", "2021-09-23 18:00:00");
    file("download.7z", "2030-01-01 00:00:00"); // never checked
    file("__ATTR.PLG", "2030-01-01 00:00:00");  // never checked, any case
    EXPECT_TRUE(check(L""));
    EXPECT_TRUE(check(L"*.*"));
    EXPECT_TRUE(check(L"photo.dll;missing.dll;lib")) << "missing items are skipped";

    file("lib/late.so", "2021-09-23 18:30:02");
    EXPECT_FALSE(check(L"")) << "a late file below a subdirectory";
    EXPECT_FALSE(check(L"lib"));
    EXPECT_TRUE(check(L"photo.dll"));
    EXPECT_TRUE(check(L"<NONE>"));
}

// Symbolic links are entries with a time of their own and are never followed; a listed path
// must stay inside the directory.
TEST_F(InstalledFilesTest, StaysInsideTheDirectory)
{
    file("photo.dll", "2021-09-23 18:00:00");
    file("lib/codec.so", "2021-09-23 18:00:00");
    const std::string outside = testenv::makeTempDir("outside");
    ASSERT_TRUE(testenv::writeFile(outside + "/late.so", "x")); // written now, years later
    auto link = [&](const char* name, const std::string& target, const char* time) {
        const std::string path = dir + "/" + name;
        ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
        std::time_t at = 0;
        ASSERT_TRUE(addonformat::parseDateTime(time, addonformat::kAddonseekRules, true, at));
        const struct timespec times[2] = {{at, 0}, {at, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    link("loop", ".", "2021-09-23 18:00:00");
    link("out", outside, "2021-09-23 18:00:00");
    const std::string name = dir.substr(dir.rfind('/') + 1);
    struct Row {
        std::wstring list;
        bool passes;
        const char* what;
    };
    const Row rows[] = {
        {L"", true, "links compared by their own time, never followed"},
        {L"out", true, "a listed link: its own time"},
        {L"out/late.so", false, "a listed path through a link"},
        {L"lib/../photo.dll;./lib//codec.so", true, "'..' that stays inside"},
        {L"../" + fromUtf8(name) + L"/photo.dll", false, "'..' above the directory, even back into it"},
        {L"../../../../../../../../../..", false, "'..' up to /"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(check(r.list), r.passes) << r.what;
    ASSERT_EQ(::symlink("photo.dll", (dir + "/fresh").c_str()), 0);
    EXPECT_FALSE(check(L"")) << "a link made after the installation";
}

// Deeper or larger trees than an installed add-on fail the check at the bound.
TEST_F(InstalledFilesTest, BoundsFailTheCheck)
{
    std::string chain = "d";
    for (int i = 1; i < kMaxInstalledDepth; ++i)
        chain += "/d";
    file(chain + "/photo.dll", "2021-09-23 18:00:00"); // kMaxInstalledDepth levels
    EXPECT_TRUE(check(L""));
    file(chain + "/d/photo.dll", "2021-09-23 18:00:00");
    EXPECT_FALSE(check(L"")) << "one level deeper";

    const std::string flat = testenv::makeTempDir("flat");
    for (size_t i = 0; i <= kMaxInstalledEntries; ++i) {
        const int fd = ::open((flat + "/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_FALSE(checkInstalledFiles(fromUtf8(flat), L"2030-01-01 00:00:00", L"")) << "one entry too many";
    ::unlink((flat + "/0").c_str());
    EXPECT_TRUE(checkInstalledFiles(fromUtf8(flat), L"2030-01-01 00:00:00", L"")) << "at the bound";
}
