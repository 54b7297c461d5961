// Named semaphores: counts within the maximum, timed waits, sharing across processes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/sync/semaphore.h"
#include "platform/system/errors.h"
#include "tests/common/fresh_machine.h"

using namespace ipc;

namespace {
// Names unique per test process, long and with separators as the cache engine makes them.
std::string uniqueName(const char* what)
{
    return std::string("KCacheEngineReadSem /tmp/imgkit test/") + what + "/" + std::to_string(getpid()) +
           std::string(300, 'x');
}

// The files in /dev/shm that stand for the name: the semaphore, its two lock files and the
// ledger of units held.
int filesOf(const std::string& name)
{
    const std::string base = "/dev/shm/" + Semaphore::posixName(name).substr(1);
    const std::string paths[] = {"/dev/shm/sem." + Semaphore::posixName(name).substr(1), base + ".gate",
                                 base + ".users", base + ".held"};
    int n = 0;
    struct stat st {};
    for (const std::string& p : paths)
        n += ::stat(p.c_str(), &st) == 0 ? 1 : 0;
    return n;
}
// A child process that creates (or opens) the name, takes one unit, tells the parent and
// then holds its handle until it is killed.
pid_t spawnHolder(const std::string& name, int32_t initial, int32_t maximum)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        ::close(ready[0]);
        Semaphore s;
        if (Semaphore::create(name, initial, maximum, s) != sys::ERROR_SUCCESS || s.wait(0) != WAIT_OBJECT_0)
            _exit(2);
        const char ok = 1;
        if (::write(ready[1], &ok, 1) != 1)
            _exit(3);
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char ok = 0;
    const bool started = child > 0 && ::read(ready[0], &ok, 1) == 1;
    ::close(ready[0]);
    return started ? child : -1;
}

bool killAndReap(pid_t pid)
{
    int status = 0;
    return ::kill(pid, SIGKILL) == 0 && waitpid(pid, &status, 0) == pid && WIFSIGNALED(status);
}
} // namespace

TEST(Semaphore, CountsStayWithinTheMaximum)
{
    const std::string name = uniqueName("max");
    EXPECT_EQ(Semaphore::posixName(name).size(), 28u);
    EXPECT_EQ(Semaphore::posixName(name).find('/', 1), std::string::npos);
    EXPECT_NE(Semaphore::posixName(name), Semaphore::posixName(name + "y"));

    Semaphore s;
    bool existed = true;
    ASSERT_EQ(Semaphore::create(name, 2, 3, s, &existed), sys::ERROR_SUCCESS);
    EXPECT_FALSE(existed);
    EXPECT_EQ(s.maximum(), 3);
    EXPECT_EQ(s.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(s.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(s.wait(0), WAIT_TIMEOUT);
    int32_t previous = -1;
    EXPECT_EQ(s.release(2, &previous), sys::ERROR_SUCCESS);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(s.release(2, &previous), sys::ERROR_TOO_MANY_POSTS); // 2 + 2 > 3
    EXPECT_EQ(s.currentCount(), 2);
    EXPECT_EQ(s.release(1, &previous), sys::ERROR_SUCCESS);
    EXPECT_EQ(s.release(1), sys::ERROR_TOO_MANY_POSTS);

    // A second handle shares the count and keeps the creator's maximum.
    Semaphore t;
    ASSERT_EQ(Semaphore::create(name, 0, 50, t, &existed), sys::ERROR_SUCCESS);
    EXPECT_TRUE(existed);
    EXPECT_EQ(t.maximum(), 3);
    EXPECT_EQ(t.currentCount(), 3);

    Semaphore bad;
    EXPECT_EQ(Semaphore::create(uniqueName("bad"), 2, 1, bad), sys::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Semaphore::create(uniqueName("bad"), 0, 0, bad), sys::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(s.release(0), sys::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Semaphore().wait(0), WAIT_FAILED);
}

TEST(Semaphore, TimedWaitsAndAFreshStartAfterTheLastHandle)
{
    const std::string name = uniqueName("timed");
    Semaphore s;
    ASSERT_EQ(Semaphore::create(name, 0, 1, s), sys::ERROR_SUCCESS);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.wait(30), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(29));
    s.close();

    // With no handle left the name is free: open fails, create starts from its own counts.
    Semaphore o;
    EXPECT_EQ(Semaphore::open(name, o), sys::ERROR_FILE_NOT_FOUND);
    bool existed = true;
    ASSERT_EQ(Semaphore::create(name, 1, 5, s, &existed), sys::ERROR_SUCCESS);
    EXPECT_FALSE(existed);
    EXPECT_EQ(s.maximum(), 5);
    EXPECT_EQ(s.wait(1), WAIT_OBJECT_0);
    ASSERT_EQ(Semaphore::open(name, o), sys::ERROR_SUCCESS);
    EXPECT_EQ(o.maximum(), 5);

    // A process-private semaphore.
    Semaphore p;
    ASSERT_EQ(Semaphore::create(std::string(), 1, 1, p), sys::ERROR_SUCCESS);
    EXPECT_EQ(p.release(1), sys::ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(p.wait(INFINITE), WAIT_OBJECT_0);
}

TEST(Semaphore, SharedBetweenProcesses)
{
    const std::string name = uniqueName("shared");
    Semaphore s;
    ASSERT_EQ(Semaphore::create(name, 0, 1, s), sys::ERROR_SUCCESS);
    const pid_t child = fork();
    if (child == 0) {
        // The child opens by name, releases, then waits for the parent's answer.
        Semaphore c;
        if (Semaphore::open(name, c) != sys::ERROR_SUCCESS)
            _exit(2);
        if (c.release(1) != sys::ERROR_SUCCESS)
            _exit(3);
        usleep(50000);
        _exit(c.wait(5000) == WAIT_OBJECT_0 ? 0 : 4);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(s.wait(5000), WAIT_OBJECT_0);
    EXPECT_EQ(s.release(1), sys::ERROR_SUCCESS);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Semaphore, TheLastHandleTakesTheNameAway)
{
    const std::string name = uniqueName("gone");
    Semaphore s, t;
    ASSERT_EQ(Semaphore::create(name, 1, 2, s), sys::ERROR_SUCCESS);
    EXPECT_EQ(filesOf(name), 4);
    ASSERT_EQ(Semaphore::open(name, t), sys::ERROR_SUCCESS);
    s.close();
    EXPECT_EQ(filesOf(name), 4) << "a handle is still open";
    EXPECT_EQ(t.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(t.release(2), sys::ERROR_SUCCESS);
    EXPECT_EQ(t.currentCount(), 2);
    t.close();
    EXPECT_EQ(filesOf(name), 0);

    // Opening a name nobody holds leaves nothing behind either.
    EXPECT_EQ(Semaphore::open(name, t), sys::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(filesOf(name), 0);
}

TEST(Semaphore, ProcessesThatCreateAndCloseTheNameShareOneSemaphore)
{
    // Each process takes the name as a lock around a read-modify-write of a counter, with
    // the name coming and going as the handles close: no two may ever hold it at once.
    const std::string name = uniqueName("churn");
    const std::string counter = testenv::makeTempDir("churn") + "/counter";
    const char* counterPath = counter.c_str();
    constexpr int kProcesses = 3, kRounds = 400;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        if (child == 0) {
            for (int i = 0; i < kRounds; ++i) {
                Semaphore s;
                if (Semaphore::create(name, 1, 1, s) != sys::ERROR_SUCCESS || s.wait(5000) != WAIT_OBJECT_0)
                    _exit(2);
                long value = 0;
                if (FILE* f = std::fopen(counterPath, "r")) {
                    if (std::fscanf(f, "%ld", &value) != 1)
                        value = 0;
                    std::fclose(f);
                }
                FILE* f = std::fopen(counterPath, "w");
                if (!f)
                    _exit(3);
                std::fprintf(f, "%ld\n", value + 1);
                std::fclose(f);
                if (s.release(1) != sys::ERROR_SUCCESS)
                    _exit(4);
            }
            _exit(0);
        }
        ASSERT_GT(child, 0);
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    long total = 0;
    if (FILE* f = std::fopen(counterPath, "r")) {
        EXPECT_EQ(std::fscanf(f, "%ld", &total), 1);
        std::fclose(f);
    }
    EXPECT_EQ(total, long(kProcesses) * kRounds);
    EXPECT_EQ(filesOf(name), 0);
}

TEST(Semaphore, UnitsOfAHolderKilledWhileHoldingThemComeBack)
{
    // The cache engine's shape: a writer holds the write semaphore and every read unit. While
    // it lives nobody gets in; once it is killed, a waiter that times out and a fresh opener
    // both get the units, and nothing is left in /dev/shm at the end.
    const std::string writeName = uniqueName("kill-write"), readName = uniqueName("kill-read");
    Semaphore waiter;
    ASSERT_EQ(Semaphore::create(readName, 50, 50, waiter), sys::ERROR_SUCCESS);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        Semaphore w, r;
        if (Semaphore::create(writeName, 1, 1, w) != sys::ERROR_SUCCESS || w.wait(1000) != WAIT_OBJECT_0 ||
            Semaphore::create(readName, 50, 50, r) != sys::ERROR_SUCCESS)
            _exit(2);
        for (int i = 0; i < 50; ++i)
            if (r.wait(1000) != WAIT_OBJECT_0)
                _exit(3);
        const char c = 1;
        if (write(ready[1], &c, 1) != 1)
            _exit(4);
        for (;;)
            pause();
    }
    ASSERT_GT(child, 0);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    close(ready[1]);

    // Alive: its units are its own, for openers and waiters alike.
    EXPECT_EQ(waiter.wait(5), WAIT_TIMEOUT);
    {
        Semaphore w;
        ASSERT_EQ(Semaphore::create(writeName, 1, 1, w), sys::ERROR_SUCCESS);
        EXPECT_EQ(w.wait(5), WAIT_TIMEOUT);
        EXPECT_EQ(w.currentCount(), 0);
    }

    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    // The waiter's handle was open all along: its timed-out wait gives the units back.
    EXPECT_EQ(waiter.wait(5), WAIT_OBJECT_0);
    EXPECT_EQ(waiter.currentCount(), 49);
    EXPECT_EQ(waiter.release(1), sys::ERROR_SUCCESS);
    // A fresh opener finds the write unit given back at once.
    Semaphore w;
    ASSERT_EQ(Semaphore::create(writeName, 1, 1, w), sys::ERROR_SUCCESS);
    EXPECT_EQ(w.currentCount(), 1);
    EXPECT_EQ(w.wait(0), WAIT_OBJECT_0);
    EXPECT_EQ(w.release(1), sys::ERROR_SUCCESS);
    // Nothing is given twice: the counts stay at their maximum.
    Semaphore again;
    ASSERT_EQ(Semaphore::open(readName, again), sys::ERROR_SUCCESS);
    EXPECT_EQ(again.currentCount(), 50);
    again.close();
    w.close();
    waiter.close();
    EXPECT_EQ(filesOf(writeName), 0);
    EXPECT_EQ(filesOf(readName), 0);
}

TEST(Semaphore, HoldersKilledWithSigkillLeaveNothingThatLasts)
{
    const std::string name = uniqueName("killed");
    // The only holder dies: its files stay until someone comes by the name; an open then
    // finds no semaphore (as the kernel object went with the process) and takes them away.
    pid_t holder = spawnHolder(name, 2, 3);
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(killAndReap(holder));
    EXPECT_EQ(filesOf(name), 4);
    Semaphore s;
    EXPECT_EQ(Semaphore::open(name, s), sys::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(filesOf(name), 0);

    // Again, and a create comes next: it starts afresh with its own counts, not the dead
    // holder's, and its close leaves nothing.
    holder = spawnHolder(name, 2, 3);
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(killAndReap(holder));
    bool existed = true;
    ASSERT_EQ(Semaphore::create(name, 4, 5, s, &existed), sys::ERROR_SUCCESS);
    EXPECT_FALSE(existed);
    EXPECT_EQ(s.maximum(), 5);
    EXPECT_EQ(s.currentCount(), 4);
    s.close();
    EXPECT_EQ(filesOf(name), 0);

    // One of two holders dies: the survivor keeps the semaphore, count and maximum, alive.
    const pid_t first = spawnHolder(name, 3, 3);
    ASSERT_GT(first, 0);
    const pid_t second = spawnHolder(name, 0, 9);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(killAndReap(first));
    ASSERT_EQ(Semaphore::open(name, s), sys::ERROR_SUCCESS);
    EXPECT_EQ(s.maximum(), 3);
    EXPECT_EQ(s.currentCount(), 2); // each holder took one unit; the dead one's came back
    ASSERT_TRUE(killAndReap(second));
    s.close(); // the last handle now
    EXPECT_EQ(filesOf(name), 0);
}

namespace {
// Where a child is killed: at the nth time it reaches `at`.
struct KillPoint {
    hooks::Step at;
    int nth;
};
KillPoint g_killPoint{hooks::Step::Taken, 0};
int g_reached = 0;

void killAtThePoint(hooks::Step s)
{
    if (s == g_killPoint.at && ++g_reached == g_killPoint.nth)
        std::raise(SIGKILL);
}

// A child that opens the name, takes `take` units and releases them, killed at `point`.
bool runKilledChild(const std::string& name, KillPoint point, int take)
{
    const pid_t child = fork();
    if (child == 0) {
        g_killPoint = point;
        g_reached = 0;
        hooks::setStepHook(&killAtThePoint);
        Semaphore s;
        if (Semaphore::open(name, s) != sys::ERROR_SUCCESS)
            _exit(2);
        for (int i = 0; i < take; ++i)
            if (s.wait(1000) != WAIT_OBJECT_0)
                _exit(3);
        if (take > 0)
            s.release(take);
        _exit(4); // the kill point was never reached
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
} // namespace

TEST(Semaphore, AHolderKilledAtAnyStepLosesNoUnitAndGivesNoneTwice)
{
    // This process holds one unit of three all along; a child takes the other two and
    // releases them, killed at one step of that. Afterwards exactly two units must be there
    // to take: fewer is a unit lost for good, more lets two holders in where one belongs.
    struct Row {
        const char* what;
        KillPoint first;     // the child that takes two units
        KillPoint recoverer; // then, when nth > 0, an opener killed while giving them back
    };
    const Row rows[] = {
        {"taken, not yet recorded", {hooks::Step::Taken, 1}, {hooks::Step::Taken, 0}},
        {"holding both", {hooks::Step::Recorded, 2}, {hooks::Step::Taken, 0}},
        {"one unit of the release back", {hooks::Step::Releasing, 1}, {hooks::Step::Taken, 0}},
        {"released, not yet recorded", {hooks::Step::Released, 1}, {hooks::Step::Taken, 0}},
        {"the one giving a dead holder's units back", {hooks::Step::Recorded, 2}, {hooks::Step::Recovering, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = uniqueName("steps");
        Semaphore keeper;
        ASSERT_EQ(Semaphore::create(name, 3, 3, keeper), sys::ERROR_SUCCESS);
        ASSERT_EQ(keeper.wait(0), WAIT_OBJECT_0);
        ASSERT_TRUE(runKilledChild(name, row.first, 2));
        if (row.recoverer.nth > 0) {
            ASSERT_TRUE(runKilledChild(name, row.recoverer, 0));
        }
        int taken = 0;
        while (taken < 5 && keeper.wait(20) == WAIT_OBJECT_0)
            ++taken;
        EXPECT_EQ(taken, 2);
        int32_t previous = -1;
        EXPECT_EQ(keeper.release(taken + 1, &previous), sys::ERROR_SUCCESS);
        EXPECT_EQ(previous, 0);
        EXPECT_EQ(keeper.currentCount(), 3);
        keeper.close();
        EXPECT_EQ(filesOf(name), 0);
    }
}
