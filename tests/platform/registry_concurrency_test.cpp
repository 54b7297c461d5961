// Several processes writing one hive at once lose nothing, and a reader beside them never
// sees a torn file.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <dirent.h>
#include <memory>

#include "platform/registry/hivefile.h"
#include "platform/registry/registry.h"

using namespace reg;

namespace {

// Returns at once with the child's id, so several writers can run together; the caller has to wait
// for each one. The writer gets the key, a prefix and a count, and the tests expect values named
// prefix-0, prefix-1 and so on, each holding its own index.
pid_t spawnWriter(const std::string& prefix, int count, const char* program = PLATFORM_REG_WRITER)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string n = std::to_string(count);
        // The argument list is variadic, so the closing null needs the cast to be passed as a
        // pointer.
        execl(program, program, "Software\\Concurrent", prefix.c_str(), n.c_str(), static_cast<char*>(nullptr));
        // Reached only when the exec fails. Using _exit keeps the child from running the exit
        // handlers and flushing the output buffers it copied from the test process; the status 127
        // then shows up in the parent's check.
        _exit(127);
    }
    return pid;
}

// The names in the directory of `file` other than "." and "..".
std::set<std::string> filesBeside(const std::string& file)
{
    std::set<std::string> names;
    // A folder that cannot be opened gives an empty set: the loop ends at once, and unique_ptr
    // does not call closedir on a null pointer.
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(file.substr(0, file.find_last_of('/')).c_str()), closedir);
    while (dirent* e = d ? readdir(d.get()) : nullptr)
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.insert(e->d_name);
    return names;
}

// Opens the path afresh on each call, so it sees whichever file bears the name at that moment. A
// file that cannot be opened gives an empty string, which the reader thread takes as not written
// yet.
std::string readAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

} // namespace

TEST(RegistryConcurrency, EightProcessesTimesHundredWritesLoseNothing)
{
    constexpr int kProcesses = 8;
    constexpr int kWrites = 100;
    const std::string file = hivePath(Hive::CurrentUser);

    // The reader thread only records what it sees in these; the main thread checks them after the
    // join.
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, torn{0};
    std::atomic<size_t> lastCount{0};
    std::atomic<bool> shrank{false};
    std::thread reader([&] {
        while (!stop) {
            const std::string bytes = readAll(file);
            if (bytes.empty())
                continue; // not written yet
            hivefile::Node root;
            if (hivefile::loadHive(bytes, Hive::CurrentUser, root) != hivefile::ParseOk)
                ++torn;
            // Until a first writer has created the key there is nothing to count, so the count
            // starts from 0.
            const hivefile::Node* k = root.child(u"Software") ? root.child(u"Software")->child(u"Concurrent") : nullptr;
            const size_t n = k ? k->values.size() : 0;
            // Each writer has a prefix of its own, so the values can only grow in number. A drop
            // would mean that a writer replaced the hive from a copy older than another writer's
            // change.
            if (n < lastCount)
                shrank = true;
            lastCount = n;
            ++reads;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    // All writers are started before the first wait; waiting inside this loop would run them one
    // after another and test nothing.
    std::vector<pid_t> pids;
    for (int p = 0; p < kProcesses; ++p)
        pids.push_back(spawnWriter("w" + std::to_string(p), kWrites));
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    }
    stop = true;
    reader.join();

    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_FALSE(shrank.load());
    // Without at least one finished read, the two checks above would pass without having tested
    // anything.
    EXPECT_GT(reads.load(), 0);

    Key k;
    ASSERT_EQ(openKey(Key::currentUser(), "Software\\Concurrent", KEY_READ, k), ERROR_SUCCESS);
    std::set<std::string> names;
    std::string name;
    Value v;
    for (uint32_t i = 0; enumValue(k, i, name, &v) == ERROR_SUCCESS; ++i)
        names.insert(name);
    // 8 writers with 100 values each must leave 800 different names.
    EXPECT_EQ(names.size(), size_t(kProcesses * kWrites));
    for (int p = 0; p < kProcesses; ++p)
        for (int i = 0; i < kWrites; ++i) {
            uint32_t d = 0;
            // The data is checked as well as the name: w3-42 has to hold 42.
            ASSERT_EQ(queryDword(k, "w" + std::to_string(p) + "-" + std::to_string(i), d), ERROR_SUCCESS);
            EXPECT_EQ(d, uint32_t(i));
        }
    // No temporary file is left beside the hive.
    const std::string dir = file.substr(0, file.find_last_of('/'));
    int leftovers = 0;
    // The hive and its lock file may stay in the folder; any other name counts as a leftover.
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    ASSERT_TRUE(d);
    while (dirent* e = readdir(d.get())) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != "HKEY_CURRENT_USER.reg" && n != "HKEY_CURRENT_USER.reg.lock")
            ++leftovers;
    }
    EXPECT_EQ(leftovers, 0);
}

TEST(RegistryConcurrency, AWriterKilledBeforeItsRenameLeavesNothingForLong)
{
    const std::string file = hivePath(Hive::CurrentUser);
    const std::string dir = file.substr(0, file.find_last_of('/'));
    Key k;
    ASSERT_EQ(createKey(Key::currentUser(), "Software\\Concurrent", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    ASSERT_EQ(setValue(k, "before", Value::fromDword(1)), ERROR_SUCCESS);
    // Taken after the first value is stored, so the killed writers meet an existing hive whose
    // bytes can be compared.
    const std::string before = readAll(file);

    // Writers die with their temporary copies written; the hive stays as it was, and each
    // writer removed the copy of the one killed before it.
    std::set<std::string> seen;
    for (const char* prefix : {"killed-a", "killed-b", "killed-c"}) {
        const pid_t pid = spawnWriter(prefix, 1, PLATFORM_REG_WRITER_KILLED);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The writer must have died by the signal. A normal exit would mean that it never reached
        // the point this test is about.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "writer status " << status;
        EXPECT_EQ(readAll(file), before);
        std::vector<std::string> temporaries;
        for (const std::string& n : filesBeside(file))
            if (n != "HKEY_CURRENT_USER.reg" && n != "HKEY_CURRENT_USER.reg.lock")
                temporaries.push_back(n);
        // One file is exactly right: none would mean the writer died before it wrote its copy, two
        // that it left the earlier writer's copy in place.
        ASSERT_EQ(temporaries.size(), 1u) << prefix;
        EXPECT_EQ(temporaries[0].rfind("HKEY_CURRENT_USER.reg.", 0), 0u) << temporaries[0];
        // The insert succeeds only for a name not met before, which shows that the one file left
        // is the new writer's and not the old one.
        EXPECT_TRUE(seen.insert(temporaries[0]).second) << temporaries[0];
    }

    // Files that are no temporary copy of this hive are left alone.
    const std::set<std::string> others = {"HKEY_CURRENT_USER.reg.backup", "HKEY_CURRENT_USER.reg.tmp-abc",
                                          "HKEY_LOCAL_MACHINE.reg.tmp-abcdef"};
    // Removal sits in the destructor because a failing ASSERT returns from the test early.
    struct Planted {
        std::vector<std::string> paths;
        ~Planted() // the other tests of this process find the folder as it was
        {
            for (const std::string& p : paths)
                std::remove(p.c_str());
        }
    } planted;
    for (const std::string& n : others) {
        // The path is noted before the file is made, so no planted file can miss the removal. The
        // stream on the next line is a temporary that closes at the end of its statement, so the
        // text is on disk before the writer starts.
        planted.paths.push_back(dir + "/" + n);
        std::ofstream(planted.paths.back()) << "keep";
    }

    // The next writer, a process of its own, removes the dead writers' copies.
    const pid_t pid = spawnWriter("next", 1);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer status " << status;
    // Comparing the whole set checks both sides at once: the dead writers' copies are gone and the
    // planted files are still there.
    std::set<std::string> expected = others;
    expected.insert("HKEY_CURRENT_USER.reg");
    expected.insert("HKEY_CURRENT_USER.reg.lock");
    EXPECT_EQ(filesBeside(file), expected);
    // Starts at 99 so that the 0 expected from next-0 must come from the query.
    uint32_t d = 99;
    EXPECT_EQ(queryDword(k, "before", d), ERROR_SUCCESS);
    EXPECT_EQ(queryDword(k, "next-0", d), ERROR_SUCCESS);
    EXPECT_EQ(d, 0u);
    Value v;
    EXPECT_EQ(queryValue(k, "killed-a-0", v), ERROR_FILE_NOT_FOUND);
}
