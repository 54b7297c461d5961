// Named semaphores: counts within the maximum, timed waits, sharing across processes.
#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sync/semaphore.h"
#include "platform/system/errors.h"

using namespace ipc;

namespace {
// Names unique per test process, long and with separators as the cache engine makes them.
std::string uniqueName(const char* what)
{
    return std::string("KCacheEngineReadSem /tmp/imgkit test/") + what + "/" + std::to_string(getpid()) +
           std::string(300, 'x');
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
