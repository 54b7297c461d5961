// Tokens, sessions, the process snapshot and thread impersonation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/security/security.h"
#include "tests/common/fresh_machine.h"

using namespace security;

namespace {
// Checks tokens, sessions and impersonation against the live kernel: first this process's own
// token, then a forked child seen through the process snapshot, then a worker thread that takes on
// another uid. Open calls fill a Token through an output parameter, and getTokenUser turns that
// into a Sid to compare. Impersonation is judged both by the library's own answers and by a raw
// geteuid system call, which reports the calling thread's credentials. The last test takes one of
// two paths, depending on whether the process runs as root.
uid_t threadEuid() { return uid_t(syscall(SYS_geteuid)); }
} // namespace

TEST(Security, ProcessTokenAndNoThreadToken)
{
    Token process;
    ASSERT_EQ(openProcessToken(TOKEN_READ, process), sys::ERROR_SUCCESS);
    Sid sid;
    ASSERT_EQ(getTokenUser(process, sid), sys::ERROR_SUCCESS);
    EXPECT_TRUE(sid.valid);
    EXPECT_EQ(sid.uid, getuid());
    // The uid is the last part of the string: uid 1000 must give S-1-22-1-1000.
    EXPECT_EQ(sid.toString(), "S-1-22-1-" + std::to_string(getuid()));
    Token thread;
    EXPECT_EQ(openThreadToken(TOKEN_QUERY, true, thread), sys::ERROR_NO_TOKEN);
    EXPECT_FALSE(thread.isValid());
    // The failed open left this token invalid, which makes it the input for the invalid handle
    // case.
    EXPECT_EQ(getTokenUser(thread, sid), sys::ERROR_INVALID_HANDLE);
    EXPECT_FALSE(isImpersonating());
    EXPECT_TRUE(revertToSelf()); // nothing to revert
}

TEST(Security, SnapshotFindsTheSessionShellByExecutableName)
{
    // A process whose executable file is called "explorer.exe", in our session.
    const std::string dir = testenv::makeTempDir("shell");
    std::filesystem::copy_file("/bin/sleep", dir + "/explorer.exe");
    const pid_t child = fork();
    if (child == 0) {
        execl((dir + "/explorer.exe").c_str(), "explorer.exe", "30", static_cast<char*>(nullptr));
        // Reached only if exec fails. _exit keeps the child from running on into the rest of the
        // test.
        _exit(127);
    }
    ASSERT_GT(child, 0);
    bool found = false;
    // Until exec has happened the child still runs this program's image, so one look could miss
    // the new name. Up to 200 rounds with 10 ms sleeps allow about two seconds.
    for (int i = 0; i < 200 && !found; ++i) {
        for (const ProcessEntry& e : snapshotProcesses())
            if (e.pid == uint32_t(child) && e.exeFile == "explorer.exe") {
                found = true;
                EXPECT_EQ(e.parentPid, currentProcessId());
                EXPECT_GE(e.threads, 1u);
            }
        if (!found)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(found);

    // Different starting values, so the comparison below cannot pass on variables that were left
    // untouched.
    uint32_t mine = 0, theirs = 1;
    ASSERT_TRUE(processIdToSessionId(currentProcessId(), &mine));
    ASSERT_TRUE(processIdToSessionId(uint32_t(child), &theirs));
    EXPECT_EQ(mine, theirs);
    Process p;
    ASSERT_EQ(openProcess(uint32_t(child), SYNCHRONIZE | PROCESS_QUERY_INFORMATION, p), sys::ERROR_SUCCESS);
    Token t;
    ASSERT_EQ(openProcessToken(p, TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE, t), sys::ERROR_SUCCESS);
    Token self;
    ASSERT_EQ(openProcessToken(TOKEN_READ, self), sys::ERROR_SUCCESS);
    Sid a, b;
    getTokenUser(t, a);
    getTokenUser(self, b);
    EXPECT_EQ(a, b); // the same user: a caller would not impersonate

    kill(child, SIGKILL);
    // Reaping has to come before the next two checks: a killed child stays in the process table as
    // a zombie until it is waited for.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(processIdToSessionId(uint32_t(child), &theirs));
    EXPECT_EQ(openProcess(uint32_t(child), PROCESS_QUERY_INFORMATION, p), sys::ERROR_INVALID_PARAMETER);

    // The snapshot names this test program too.
    bool self_found = false;
    for (const ProcessEntry& e : snapshotProcesses())
        if (e.pid == currentProcessId())
            self_found = e.exeFile == "platform_tests";
    EXPECT_TRUE(self_found);
}

TEST(Security, ImpersonationChangesOnlyTheCallingThread)
{
    Token nobody = Token::make(65534, 65534, {});
    const uid_t before = threadEuid();
    if (geteuid() != 0) {
        // Without the right to change identity nothing changes.
        EXPECT_FALSE(impersonateLoggedOnUser(nobody));
        EXPECT_EQ(sys::getLastError(), sys::ERROR_PRIVILEGE_NOT_HELD);
        EXPECT_FALSE(isImpersonating());
        EXPECT_EQ(threadEuid(), before);
        return;
    }
    // Orders the two threads: 1 means the worker has impersonated and done its checks, 2 means the
    // main thread has looked at its own identity. The worker reverts only after 2, so the main
    // thread's look falls while the other identity is in force.
    std::atomic<int> phase{0};
    std::thread worker([&] {
        ASSERT_TRUE(impersonateLoggedOnUser(nobody));
        EXPECT_TRUE(isImpersonating());
        EXPECT_EQ(threadUserId(), 65534u);
        EXPECT_EQ(threadEuid(), 65534u);
        Token tt;
        ASSERT_EQ(openThreadToken(TOKEN_QUERY, true, tt), sys::ERROR_SUCCESS);
        EXPECT_EQ(tt.uid(), 65534u);
        // Files are now opened as that user: the machine root (mode 0700) is closed to it.
        const std::string probe = testenv::machineRoot() + "/probe";
        // Root could create this file, so the failure shows that the kernel's file checks follow
        // the thread's new identity.
        const int fd = open(probe.c_str(), O_CREAT | O_WRONLY, 0600);
        EXPECT_LT(fd, 0);
        if (fd >= 0)
            close(fd);
        phase = 1;
        while (phase != 2)
            std::this_thread::yield();
        EXPECT_TRUE(revertToSelf());
        EXPECT_EQ(threadEuid(), before);
        EXPECT_FALSE(isImpersonating());
    });
    // Meanwhile this thread keeps the process identity.
    while (phase != 1)
        std::this_thread::yield();
    EXPECT_EQ(threadEuid(), before);
    EXPECT_FALSE(isImpersonating());
    phase = 2;
    worker.join();
    EXPECT_EQ(threadEuid(), before);
    EXPECT_FALSE(isImpersonating());
    // Only the root path gets here, so the refusal comes from the empty token and not from a
    // missing privilege.
    EXPECT_FALSE(impersonateLoggedOnUser(Token()));
}
