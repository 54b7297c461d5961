// Many processes on one cache source: writers flushing their own keys while readers fetch,
// then the same with writers killed (SIGKILL) at random moments, mostly inside flushes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/sync/semaphore.h"
#include "tests/common/fresh_machine.h"

namespace {

struct Child {
    pid_t pid = -1;
    std::string out; // its standard output
    std::string log; // a writer's log of flushed keys
    bool killed = false;
    int status = 0;
};

Child spawn(const std::vector<std::string>& args, const std::string& out)
{
    Child c;
    c.out = out;
    c.pid = fork();
    if (c.pid == 0) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return c;
}

void reap(Child& c)
{
    ASSERT_EQ(waitpid(c.pid, &c.status, 0), c.pid);
}

long countOf(const std::string& text, const std::string& name)
{
    const auto at = text.find(name + "=");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + name.size() + 1));
}

long lines(const std::string& path)
{
    const std::string text = testenv::readFile(path);
    long n = 0;
    for (char ch : text)
        n += ch == '\n';
    return n;
}

struct Crowd {
    std::string dir = testenv::makeTempDir("cache");
    std::string id;
    int seconds;
    std::vector<Child> writers, readers;
    int nextWriter = 0;

    Crowd(const char* sourceId, int secs) : id(sourceId), seconds(secs) {}

    void startWriter(int secs)
    {
        const int w = nextWriter++;
        const std::string log = dir + "/writer" + std::to_string(w) + ".log";
        Child c = spawn({CACHE_WORKER, "write", dir, id, std::to_string(w), std::to_string(secs), log},
                        dir + "/writer" + std::to_string(w) + ".out");
        c.log = log;
        writers.push_back(c);
    }
    void startReaders(int n)
    {
        for (int r = 0; r < n; ++r)
            readers.push_back(spawn({CACHE_WORKER, "read", dir, id, std::to_string(seconds)},
                                    dir + "/reader" + std::to_string(r) + ".out"));
    }
    // A fresh process reads back every key that a writer saw flushed.
    std::string check()
    {
        std::vector<std::string> args = {CACHE_WORKER, "check", dir, id};
        for (const Child& w : writers)
            args.push_back(w.log);
        Child c = spawn(args, dir + "/check.out");
        reap(c);
        EXPECT_TRUE(WIFEXITED(c.status) && WEXITSTATUS(c.status) == 0) << testenv::readFile(c.out);
        return testenv::readFile(c.out);
    }
    void expectReadersSawOnlyWrittenValues(long* reads, long* failed)
    {
        *reads = *failed = 0;
        for (Child& r : readers) {
            reap(r);
            const std::string out = testenv::readFile(r.out);
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << "reader status " << r.status << ": " << out;
            EXPECT_EQ(countOf(out, "wrong"), 0) << out;
            *reads += countOf(out, "reads");
            *failed += countOf(out, "failed");
        }
    }
};

} // namespace

TEST(CacheProcesses, FourWritersAndFourReaders)
{
    Crowd run("7001", 4);
    for (int w = 0; w < 4; ++w)
        run.startWriter(run.seconds);
    run.startReaders(4);
    long flushes = 0, late = 0;
    for (Child& w : run.writers) {
        reap(w);
        const std::string out = testenv::readFile(w.out);
        EXPECT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) << out;
        flushes += countOf(out, "flushes");
        late += countOf(out, "late");
        EXPECT_GT(countOf(out, "flushes"), 0) << out;
    }
    long reads = 0, failed = 0;
    run.expectReadersSawOnlyWrittenValues(&reads, &failed);
    const std::string checked = run.check();
    EXPECT_GT(countOf(checked, "checked"), 0);
    EXPECT_EQ(failed, 0) << "nothing was damaged, so no fetch fails";
    std::printf("[ counts ] writers: %ld flushes, %ld late; readers: %ld values read, %ld failed; check: %s",
                flushes, late, reads, failed, checked.c_str());
}

TEST(CacheProcesses, WritersKilledAtRandomMomentsLoseNothingTheyFlushed)
{
    Crowd run("7002", 5);
    // This process keeps both semaphores open throughout, as a long-running process of the
    // suite may: they never start afresh, so units that a killed writer held come back only
    // through the recovery of dead holders.
    const std::string keys = run.dir + "/" + run.id + ".keys";
    ipc::Semaphore writeSem, readSem;
    ASSERT_EQ(ipc::Semaphore::create("KCacheEngineWriteSem " + keys, 1, 1, writeSem), sys::ERROR_SUCCESS);
    ASSERT_EQ(ipc::Semaphore::create("KCacheEngineReadSem " + keys, 50, 50, readSem), sys::ERROR_SUCCESS);
    for (int w = 0; w < 4; ++w)
        run.startWriter(run.seconds);
    run.startReaders(4);
    std::mt19937 rng{unsigned(getpid())};
    const auto start = std::chrono::steady_clock::now();
    const auto killingEnds = start + std::chrono::seconds(run.seconds - 2);
    int kills = 0;
    while (std::chrono::steady_clock::now() < killingEnds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + rng() % 200));
        // A running writer, killed and replaced by a new one with keys of its own.
        std::vector<size_t> alive;
        for (size_t i = 0; i < run.writers.size(); ++i)
            if (!run.writers[i].killed)
                alive.push_back(i);
        if (alive.size() < 4)
            break;
        Child& victim = run.writers[alive[rng() % alive.size()]];
        ASSERT_EQ(kill(victim.pid, SIGKILL), 0);
        victim.killed = true;
        reap(victim);
        ++kills;
        const int left = int(std::chrono::duration_cast<std::chrono::seconds>(
                                 start + std::chrono::seconds(run.seconds) - std::chrono::steady_clock::now())
                                 .count());
        run.startWriter(std::max(left, 2));
    }
    // What every survivor had flushed when the killing stopped: its later flushes must land.
    std::map<pid_t, long> atLastKill;
    for (const Child& w : run.writers)
        if (!w.killed)
            atLastKill[w.pid] = lines(w.log);

    long flushes = 0, late = 0, landedAfter = 0;
    for (Child& w : run.writers) {
        if (w.killed)
            continue;
        reap(w);
        const std::string out = testenv::readFile(w.out);
        EXPECT_TRUE(WIFEXITED(w.status) && WEXITSTATUS(w.status) == 0) << "writer status " << w.status << ": " << out;
        flushes += countOf(out, "flushes");
        late += countOf(out, "late");
        const long after = lines(w.log) - atLastKill[w.pid];
        EXPECT_GT(after, 0) << "a surviving writer's flushes stopped landing";
        landedAfter += after;
    }
    long reads = 0, failed = 0;
    run.expectReadersSawOnlyWrittenValues(&reads, &failed);
    const std::string checked = run.check();
    EXPECT_GT(kills, 3);
    // The survivors' flushes after the last kill removed what the killed writers left.
    if (DIR* d = opendir(run.dir.c_str())) {
        while (const dirent* entry = readdir(d)) {
            const std::string name = entry->d_name;
            EXPECT_FALSE(name.rfind(run.id + ".keys.", 0) == 0 || name.rfind(run.id + ".values.", 0) == 0)
                << "left over: " << name;
        }
        closedir(d);
    }
    std::printf("[ counts ] %d writers killed; survivors: %ld flushes, %ld late, %ld keys landed after the "
                "last kill; readers: %ld values read, %ld failed fetches; check: %s",
                kills, flushes, late, landedAfter, reads, failed, checked.c_str());
}
