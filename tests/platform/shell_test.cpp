// Special folders, "open" through xdg-open, shortcuts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/security/security.h"
#include "platform/shell/execute.h"
#include "platform/shell/folders.h"
#include "platform/shell/shortcut.h"
#include "platform/system/environment.h"
#include "tests/common/fresh_machine.h"

using namespace shell;

// Runs the shell helpers against a real directory tree, environment and child processes: folder
// ids become paths, "open" starts programs, and symbolic links resolve as shortcuts. The folder
// and open tests steer the helpers through environment variables, so each must set or unset them
// before the call that reads them. Started programs are detached, so their effect is seen only
// through files they write, which the open test polls. Narrow and wide string overloads are both
// exercised.
TEST(ShellFolders, CsidlTableOnTheXdgLocations)
{
    const std::string home = testenv::homeDir();
    const std::string sys = testenv::systemRoot();
    const std::pair<int, std::string> rows[] = {
        {CSIDL_APPDATA, home + "/.local/share"},
        {CSIDL_LOCAL_APPDATA, home + "/.local/state"},
        {CSIDL_PERSONAL, home + "/Documents"},
        {CSIDL_DESKTOPDIRECTORY, home + "/Desktop"},
        {CSIDL_PROFILE, home},
        {CSIDL_PROGRAMS, home + "/.local/share/applications"},
        {CSIDL_COMMON_APPDATA, sys + "/var/lib"},
        {CSIDL_COMMON_DOCUMENTS, sys + "/srv/documents"},
        {CSIDL_PROGRAM_FILES, sys + "/opt"},
        {CSIDL_PROGRAM_FILES_COMMON, sys + "/opt/common"},
        {CSIDL_SYSTEM, sys + "/usr/lib"},
    };
    for (const auto& [csidl, expected] : rows) {
        std::string path;
        EXPECT_TRUE(getSpecialFolderPath(csidl, path)) << csidl;
        EXPECT_EQ(path, expected) << csidl;
    }
    // The preset text shows that a failed lookup clears the output rather than leaving the
    // caller's old value in it.
    std::string path = "unchanged";
    EXPECT_FALSE(getSpecialFolderPath(99, path));
    EXPECT_TRUE(path.empty());

    // Defaults when the XDG variables are unset; creation on request.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    std::wstring w;
    EXPECT_TRUE(getSpecialFolderPath(CSIDL_APPDATA, w));
    // Widening char by char is right only while the home path is plain ASCII.
    EXPECT_EQ(w, std::wstring(home.begin(), home.end()) + L"/.local/share");
    // The create flag is ORed into the folder id, so the lookup has to separate the two before it
    // picks a folder.
    ASSERT_TRUE(getSpecialFolderPath(CSIDL_PERSONAL | CSIDL_FLAG_CREATE, path));
    EXPECT_EQ(path, home + "/Documents");
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// A home of "/" and variables with doubled separators give clean folders.
TEST(ShellFolders, RootHomeAndDoubledSeparatorsAreNormalised)
{
    // With these set, the folders would come from the variables and the root home below would not
    // be tested.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_STATE_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    // Plain joining of "/" and "/.local/share" would give "//.local/share"; one separator is
    // expected.
    setenv("HOME", "/", 1);
    // Leading, inner and trailing extras all collapse: "//srv//root/" plus "/var/lib" must come
    // out as "/srv/root/var/lib".
    setenv("IMGKIT_SYSTEM_ROOT", "//srv//root/", 1);
    const std::pair<int, std::string> rows[] = {
        {CSIDL_APPDATA, "/.local/share"},
        {CSIDL_LOCAL_APPDATA, "/.local/state"},
        {CSIDL_PERSONAL, "/Documents"},
        {CSIDL_PROGRAMS, "/.local/share/applications"},
        {CSIDL_PROFILE, "/"},
        {CSIDL_COMMON_APPDATA, "/srv/root/var/lib"},
    };
    for (const auto& [csidl, expected] : rows) {
        std::string path;
        EXPECT_TRUE(getSpecialFolderPath(csidl, path)) << csidl;
        EXPECT_EQ(path, expected) << csidl;
    }
}

// A thread that impersonates another user gets that user's folders: its home from the
// password database and the XDG defaults below it, whatever the process's variables say.
TEST(ShellFolders, FollowTheImpersonatedUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "changing identity needs root";
    const std::string other = sys::userHomeDirectory(65534);
    if (other.empty())
        GTEST_SKIP() << "no password entry for uid 65534";
    // A home of "/" becomes an empty base, so that base + "/Documents" has one slash; the profile
    // row uses the unmodified home, which must stay "/".
    const std::string base = other == "/" ? "" : other;
    // The identity change is confined to a worker thread. A failed ASSERT inside the lambda leaves
    // only the lambda, so the join below still runs.
    std::thread worker([&] {
        ASSERT_TRUE(security::impersonateLoggedOnUser(security::Token::make(65534, 65534, {})));
        const std::pair<int, std::string> rows[] = {
            {CSIDL_APPDATA, base + "/.local/share"},
            {CSIDL_LOCAL_APPDATA, base + "/.local/state"},
            {CSIDL_PERSONAL, base + "/Documents"},
            {CSIDL_PROFILE, other},
            {CSIDL_COMMON_APPDATA, testenv::systemRoot() + "/var/lib"}, // the machine's own
        };
        for (const auto& [csidl, expected] : rows) {
            std::string path;
            EXPECT_TRUE(getSpecialFolderPath(csidl, path)) << csidl;
            EXPECT_EQ(path, expected) << csidl;
        }
        // The same thread asks again after reverting, which would expose a folder remembered from
        // the other user.
        security::revertToSelf();
        std::string path;
        EXPECT_TRUE(getSpecialFolderPath(CSIDL_APPDATA, path));
        EXPECT_EQ(path, testenv::homeDir() + "/.local/share") << "reverted";
    });
    // The lambda captures locals by reference, so the thread must end before they go; destroying a
    // joinable thread would also terminate the process.
    worker.join();
}

TEST(ShellExecute, OpenHandsFilesToXdgOpenAndStartsPrograms)
{
    // A stand-in xdg-open on PATH records what it was asked to open.
    const std::string bin = testenv::makeTempDir("bin");
    const std::string log = testenv::makeTempDir("log") + "/opened";
    // Appending with >> keeps one line per call, since two opens write to the same log.
    ASSERT_TRUE(testenv::writeFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n"));
    chmod((bin + "/xdg-open").c_str(), 0755);
    // PATH may be unset, and building a string from a null pointer is undefined.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);

    // The file name starts with a dash, but the log must show the full path, which cannot be taken
    // for an option.
    const std::string doc = testenv::makeTempDir("docs") + "/-report.pdf";
    ASSERT_TRUE(testenv::writeFile(doc, "pdf"));
    // As in the Windows API, a result above 32 means success and smaller values are error codes.
    EXPECT_GT(shellExecute("open", doc, "", ""), 32);
    // The verb matches in any case, and the address must arrive whole, with its "&" not treated as
    // a shell operator.
    EXPECT_GT(shellExecute(L"OPEN", L"https://example.invalid/page?a=1&b=2", L"", L""), 32);
    EXPECT_EQ(shellExecute("print", doc, "", ""), SE_ERR_NOASSOC);
    EXPECT_EQ(shellExecute("open", doc + ".missing", "", ""), SE_ERR_FNF);

    // An executable runs itself, with the parameters split the Windows way.
    const std::string out = testenv::makeTempDir("out") + "/args";
    const std::string script = bin + "/tool";
    // Brackets around each argument make the split visible, which spaces alone would not.
    ASSERT_TRUE(testenv::writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + out + "'\n"));
    chmod(script.c_str(), 0755);
    // After C++ unescaping the parameters are: one "two words" three\". Quotes group the middle
    // pair and the backslash keeps the last quote literal, giving three arguments.
    EXPECT_GT(shellExecute(nullptr, script, "one \"two words\" three\\\"", ""), 32);

    // The programs run detached; wait for their traces.
    std::string opened, args;
    // Gives up after 200 rounds of 10 ms, about two seconds, so a program that never starts fails
    // the checks below instead of hanging the test.
    for (int i = 0; i < 200 && (opened.find("example.invalid") == std::string::npos || args.empty()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        opened = testenv::readFile(log);
        args = testenv::readFile(out);
    }
    EXPECT_NE(opened.find(doc + "\n"), std::string::npos) << opened;
    EXPECT_NE(opened.find("https://example.invalid/page?a=1&b=2\n"), std::string::npos) << opened;
    EXPECT_EQ(args, "[one][two words][three\"]");

    // Without an opener, "open" of a document fails.
    setenv("PATH", testenv::makeTempDir("empty").c_str(), 1);
    EXPECT_EQ(shellExecute("open", doc, "", ""), SE_ERR_NOASSOC);
    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // empty search path.
    setenv("PATH", oldPath.c_str(), 1);
}

TEST(Shortcut, SymbolicLinksAreShortcuts)
{
    const std::string dir = testenv::makeTempDir("lnk");
    ASSERT_TRUE(testenv::writeFile(dir + "/target.txt", "x"));
    // The link stores just "target.txt", so resolving must start from the link's own directory,
    // not the current one.
    ASSERT_EQ(symlink("target.txt", (dir + "/Relative.lnk").c_str()), 0);
    std::string target;
    ASSERT_TRUE(resolveShortcut(dir + "/Relative.lnk", target));
    EXPECT_EQ(target, dir + "/target.txt");
    // The target need not exist, and "else/.." is folded away: "/somewhere/else/../app" reads back
    // as "/somewhere/app".
    ASSERT_TRUE(createShortcut(dir + "/Abs.lnk", "/somewhere/else/../app"));
    ASSERT_TRUE(resolveShortcut(dir + "/Abs.lnk", target));
    EXPECT_EQ(target, "/somewhere/app");
    // A bare symlink call fails when the name exists, so success here depends on the old link
    // being dealt with first.
    ASSERT_TRUE(createShortcut(dir + "/Abs.lnk", dir + "/target.txt")); // replaces
    std::wstring wt;
    ASSERT_TRUE(resolveShortcut(std::wstring(dir.begin(), dir.end()) + L"/Abs.lnk", wt));
    EXPECT_EQ(wt, std::wstring(dir.begin(), dir.end()) + L"/target.txt");
    EXPECT_FALSE(resolveShortcut(dir + "/target.txt", target)); // a plain file is no shortcut
    EXPECT_FALSE(resolveShortcut(dir + "/missing.lnk", target));
}
