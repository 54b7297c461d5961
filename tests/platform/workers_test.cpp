// The worker pool: every part runs once, never more workers than the limit, no deadlock when
// parts split again or all workers are busy, idle workers end, a forked child starts its own,
// and unloading a library joins its workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <dlfcn.h>
#include <mutex>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/system/environment.h"
#include "platform/system/workers.h"

using namespace std::chrono_literals;

namespace {

// The thread sanitizer runs a thread of its own (started when it first needs it) and forbids
// threads after a fork: the thread counts and the forked child are checked without it.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The threads of this process.
unsigned processThreads()
{
    unsigned n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// True once `parts` parts of one split run at the same time (each on its own thread).
bool partsRunTogether(unsigned parts)
{
    std::atomic<unsigned> started{0};
    std::atomic<bool> together{true};
    sys::parallelFor(parts, [&](unsigned) {
        ++started;
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (started.load() < parts)
            if (std::chrono::steady_clock::now() > until) {
                together = false;
                return;
            }
    });
    return together;
}

template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds within = 5000ms)
{
    const auto until = std::chrono::steady_clock::now() + within;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

TEST(WorkerPool, LimitFollowsTheUsableCores)
{
    EXPECT_EQ(sys::workerLimit(), sys::usableCores() - 1);
}

TEST(WorkerPool, EveryPartRunsOnceAndErrorsReachTheCaller)
{
    for (unsigned count : {0u, 1u, 2u, 7u, 200u}) {
        std::vector<std::atomic<int>> runs(count);
        sys::parallelFor(count, [&](unsigned i) { ++runs[i]; });
        for (unsigned i = 0; i < count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "part " << i << " of " << count;
    }
    // A part that throws: the caller gets it once the rest are done.
    for (unsigned thrower : {0u, 5u}) {
        std::vector<std::atomic<int>> runs(16);
        EXPECT_THROW(sys::parallelFor(16,
                                      [&](unsigned i) {
                                          ++runs[i];
                                          if (i == thrower)
                                              throw std::runtime_error("part failed");
                                      }),
                     std::runtime_error);
        for (unsigned i = 0; i < 16; ++i)
            EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

TEST(WorkerPool, PartsRunOnSeveralThreads)
{
    if (sys::workerLimit() == 0)
        GTEST_SKIP() << "one usable processor: every part runs on the caller";
    EXPECT_TRUE(partsRunTogether(std::min(4u, sys::workerLimit() + 1)));
}

TEST(WorkerPool, ManyCallersShareTheLimit)
{
    std::atomic<unsigned> busy{0}, mostBusy{0}, mostAlive{0};
    auto caller = [&] {
        const std::thread::id self = std::this_thread::get_id();
        sys::parallelFor(24, [&](unsigned) {
            const bool worker = std::this_thread::get_id() != self;
            if (worker) {
                const unsigned now = ++busy;
                unsigned seen = mostBusy.load();
                while (now > seen && !mostBusy.compare_exchange_weak(seen, now)) {}
            }
            const unsigned alive = sys::workerThreads();
            unsigned seen = mostAlive.load();
            while (alive > seen && !mostAlive.compare_exchange_weak(seen, alive)) {}
            std::this_thread::sleep_for(1ms);
            if (worker)
                --busy;
        });
    };
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back(caller);
    for (std::thread& t : callers)
        t.join();
    EXPECT_LE(mostBusy.load(), sys::workerLimit());
    EXPECT_LE(mostAlive.load(), sys::workerLimit());
}

TEST(WorkerPool, SplitsInsideSplitsFinish)
{
    const unsigned n = sys::workerLimit() + 3;
    std::atomic<unsigned> sum{0};
    sys::parallelFor(n, [&](unsigned) { sys::parallelFor(n, [&](unsigned j) { sum += j; }); });
    EXPECT_EQ(sum.load(), n * (n * (n - 1) / 2));
}

// Every worker busy until released: a new task runs on the thread that waits for it.
TEST(WorkerPool, WaitRunsWhatNoWorkerBegan)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<unsigned> blocked{0};
    sys::TaskGroup blockers;
    for (unsigned i = 0; i < sys::workerLimit(); ++i)
        blockers.run([&] {
            ++blocked;
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] { return release; });
        });
    ASSERT_TRUE(eventually([&] { return blocked.load() == sys::workerLimit(); }));

    std::thread::id ranOn;
    sys::TaskGroup group;
    group.run([&] { ranOn = std::this_thread::get_id(); });
    group.wait();
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    // A background task that stops when told, as a populate-ahead helper does.
    std::atomic<bool> stop{false};
    bool sawStop = false;
    sys::TaskGroup helper;
    helper.run([&] { sawStop = stop.load(); });
    stop = true;
    helper.wait();
    EXPECT_TRUE(sawStop);
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    blockers.wait();
}

TEST(WorkerPool, IdleWorkersEnd)
{
    if (sys::workerLimit() == 0)
        GTEST_SKIP() << "no workers on one processor";
    const unsigned before = processThreads();
    ASSERT_TRUE(partsRunTogether(2));
    EXPECT_GE(sys::workerThreads(), 1u);
    EXPECT_TRUE(eventually([] { return sys::workerThreads() == 0; }));
    if (!kSanitized) {
        EXPECT_TRUE(eventually([&] { return processThreads() == before; })) << processThreads() << " vs " << before;
    }
    // ... and start again when work comes.
    EXPECT_TRUE(partsRunTogether(2));
}

TEST(WorkerPool, ForkedChildStartsItsOwnWorkers)
{
    if (sys::workerLimit() == 0)
        GTEST_SKIP() << "no workers on one processor";
    if (kSanitized)
        GTEST_SKIP() << "the thread sanitizer starts no threads in a forked child";
    ASSERT_TRUE(partsRunTogether(2));
    ASSERT_GE(sys::workerThreads(), 1u);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only this thread came along: the parent's workers are not counted, new ones start.
        const bool none = sys::workerThreads() == 0;
        const bool together = partsRunTogether(2);
        _exit(none && together ? 0 : none ? 2 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: parent's workers still counted, 2: no new workers";
    EXPECT_TRUE(partsRunTogether(2)); // the parent's pool goes on
}

TEST(WorkerPool, UnloadingTheLibraryJoinsItsWorkers)
{
    if (sys::workerLimit() == 0)
        GTEST_SKIP() << "no workers on one processor";
    const unsigned before = processThreads();
    void* lib = dlopen(PLATFORM_POOL_USER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto run = reinterpret_cast<int (*)(unsigned)>(dlsym(lib, "poolUserRun"));
    ASSERT_NE(run, nullptr);
    const int alive = run(2);
    ASSERT_GE(alive, 1);
    EXPECT_EQ(sys::workerThreads(), 0u); // the library's pool is its own
    const unsigned loaded = processThreads();
    if (!kSanitized) {
        EXPECT_EQ(loaded, before + unsigned(alive));
    }
    ASSERT_EQ(dlclose(lib), 0);
    EXPECT_EQ(dlopen(PLATFORM_POOL_USER, RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    // Joined in the unload, not left to end on their own a quarter of a second later.
    EXPECT_EQ(processThreads(), loaded - unsigned(alive));
}
