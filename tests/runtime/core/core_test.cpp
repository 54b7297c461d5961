// Initialisation, identity, the application environment, command-line arguments and the
// small services of cor.
#include <gtest/gtest.h>

#include <QDir>

#include <cerrno>
#include <thread>
#include <vector>

#include "runtime/core/cor.h"
#include "runtime/core/status.h"
#include "runtime/dirs/dirs.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/office.h"

// Walks through cor's process-wide state: the init texts, the clear hooks, the keyed application
// environment and the last status. Beside these it checks the command-line splitter, the search
// for a library file and the errno mapping. The first two tests need cor not yet initialised when
// they start, since they assert what holds before init. Files for the library search go into the
// directory that runtimetest::officeDir() names, which must be the one cor::dirs::office()
// answers.
TEST(CorInit, ASecondInitKeepsTheFirstTextsAndClearKeepsThemToo)
{
    EXPECT_FALSE(cor::isInited());
    EXPECT_TRUE(cor::init("Tavrin", "Office", "6.0", "viewer"));
    // True means that cor is initialised, not that these texts were taken: the getters below still
    // answer with the first call's.
    EXPECT_TRUE(cor::init("Other", "Product", "9.9", "editor"));
    EXPECT_TRUE(cor::isInited());
    EXPECT_EQ(cor::organization(), "Tavrin");
    EXPECT_EQ(cor::productName(), "Office");
    EXPECT_EQ(cor::productVersion(), "6.0");
    EXPECT_EQ(cor::appName(), "viewer");
    cor::clear();
    EXPECT_FALSE(cor::isInited());
    EXPECT_EQ(cor::organization(), "Tavrin");
    // The name can be replaced after clear(), without another init.
    cor::setAppName("sheet");
    EXPECT_EQ(cor::appName(), "sheet");
}

namespace {
// The hooks capture nothing, so they note their runs here.
std::vector<int> g_cleared;
} // namespace

TEST(CorInit, ClearRunsTheFamiliesInTheirOrderOnlyWhenInitialised)
{
    // Registered as cache, locale, l10n, which would give 3, 1, 2. The expected 1, 2, 3 shows that
    // the family decides the order, not the registration.
    cor::detail::registerClearHook(cor::detail::ClearCache, [] { g_cleared.push_back(3); });
    cor::detail::registerClearHook(cor::detail::ClearLocale, [] { g_cleared.push_back(1); });
    cor::detail::registerClearHook(cor::detail::ClearL10n, [] { g_cleared.push_back(2); });
    // Besides running nothing, this call must leave the hooks registered, because the second
    // clear() relies on them.
    cor::clear();
    EXPECT_TRUE(g_cleared.empty()) << "not initialised: nothing to release";
    runtimetest::initSuite();
    cor::clear();
    EXPECT_EQ(g_cleared, (std::vector<int>{1, 2, 3}));
}

TEST(CorAppEnv, StoredValuesAndNeverSetKeys)
{
    EXPECT_FALSE(cor::getAppEnv("missing").isValid());
    EXPECT_TRUE(cor::setAppEnv("k", 42));
    EXPECT_EQ(cor::getAppEnv("k").toInt(), 42);
    // A key is not tied to the type of its first value: the text replaces the number.
    cor::setAppEnv("k", QStringLiteral("text"));
    EXPECT_EQ(cor::getAppEnv("k").toString(), "text");
}

TEST(KAppArguments, SplitsByTheShellRules)
{
    struct Case {
        const wchar_t* line;
        std::vector<std::string> args;
    };
    // Row by row: a quoted space does not split; \" is a literal quote that opens no quoted part,
    // so the space before d splits; two backslashes before a quote give one and the quote still
    // closes; backslashes elsewhere stay as they are. The last row also shows UTF-8 output: the
    // wide character e4 becomes the two bytes c3 a4.
    const Case cases[] = {
        {L"viewer \"my file.png\" -x", {"viewer", "my file.png", "-x"}},
        {L"a b\\\"c d", {"a", "b\"c", "d"}},
        {L"a \"b\\\\\" c", {"a", "b\\", "c"}},
        {L"\"C:\\Program Files\\v.exe\" \xe4\xf6", {"C:\\Program Files\\v.exe", "\xc3\xa4\xc3\xb6"}},
    };
    for (const Case& c : cases) {
        KAppArguments args(c.line);
        // Has to stop here on a mismatch, as the loop below indexes argv() by the expected count.
        ASSERT_EQ(args.argc(), int(c.args.size())) << c.args.front();
        for (size_t i = 0; i < c.args.size(); ++i)
            EXPECT_STREQ(args.argv()[i], c.args[i].c_str());
        // The array ends in a null pointer, as main's argv does.
        EXPECT_EQ(args.argv()[args.argc()], nullptr);
        args.clear();
        EXPECT_EQ(args.argc(), 0);
        // After clear() the array itself is gone; argv() is null, not a pointer to an empty list.
        EXPECT_EQ(args.argv(), nullptr);
    }
}

TEST(KAppArguments, WithoutALineTakesTheProcessCommandLine)
{
    KAppArguments args(nullptr);
    ASSERT_GE(args.argc(), 1);
    EXPECT_NE(std::string(args.argv()[0]).find("runtime_tests"), std::string::npos);
}

TEST(CorServices, HasLibraryLooksForTheDllInTheOfficeDirectoryOnly)
{
    EXPECT_EQ(cor::getLibFileName("x"), "x.dll");
    EXPECT_EQ(cor::dirs::office().toStdString(), runtimetest::officeDir());
    EXPECT_FALSE(cor::hasLibrary("x"));
    // An empty file will do, since the answer rests on the file's presence and not on loading it.
    testenv::writeFile(runtimetest::officeDir() + "/sub/x.dll", "");
    EXPECT_FALSE(cor::hasLibrary("x")) << "a subfolder is not searched";
    testenv::writeFile(runtimetest::officeDir() + "/x.dll", "");
    EXPECT_TRUE(cor::hasLibrary("x"));
    EXPECT_FALSE(cor::hasLibrary("x.dll")) << "the name gets .dll appended";
}

TEST(CorServices, GotoUriRefusesAnEmptyTextAndTheLeakDetectorIsAbsent)
{
    EXPECT_FALSE(cor::gotoUri(QString()));
    EXPECT_FALSE(cor::isVldTurnedOn());
    cor::setIsQuarlMode(true);
    EXPECT_TRUE(cor::getIsQuarlMode());
}

TEST(CorStatus, ErrnoValuesMapToTheReasonsAToolPrints)
{
    // Several errno values may share a status, as ENOSPC and EDQUOT do; EXDEV has no reason of its
    // own and comes out as the general Failed.
    const struct {
        int err;
        cor::Status code;
        const char* text;
    } rows[] = {
        {0, cor::Status::Ok, "done"},
        {ENOSPC, cor::Status::DiskFull, "disk full"},
        {EDQUOT, cor::Status::DiskFull, "disk full"},
        {EROFS, cor::Status::ReadOnly, "read-only"},
        {EACCES, cor::Status::AccessDenied, "permission denied"},
        {ENOENT, cor::Status::NotFound, "no such file or directory"},
        {EISDIR, cor::Status::NotRegularFile, "not a regular file"},
        {EIO, cor::Status::IoError, "input/output error"},
        {EXDEV, cor::Status::Failed, "failed"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(cor::statusFromErrno(row.err), row.code) << row.err;
        EXPECT_EQ(cor::statusText(row.code), row.text) << row.err;
    }
    // A value outside the enumeration still gives a printable text, with its number in it.
    EXPECT_EQ(cor::statusText(static_cast<cor::Status>(99)), "failure 99");
}

TEST(CorStatus, TheLastStatusBelongsToTheThreadThatSetIt)
{
    cor::detail::setLastStatus(cor::Status::DiskFull, "/tmp/c/1.keys");
    EXPECT_EQ(cor::lastStatus().text(), "/tmp/c/1.keys: disk full");
    // Joined at once, so the check after it runs when the other thread has already set Busy; a
    // status shared by both threads would show that instead of DiskFull.
    std::thread([] {
        EXPECT_TRUE(cor::lastStatus().ok());
        cor::detail::setLastStatus(cor::Status::Busy);
        EXPECT_EQ(cor::lastStatus().text(), "busy");
    }).join();
    EXPECT_EQ(cor::lastStatus().code, cor::Status::DiskFull);
    // Success drops the subject of the failure before it.
    cor::detail::setLastStatusOk();
    EXPECT_TRUE(cor::lastStatus().ok());
    EXPECT_TRUE(cor::lastStatus().subject.isEmpty());
}
