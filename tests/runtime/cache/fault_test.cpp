// The cache engine under faults of the disk and the directory, and with other processes in
// the way: one row per fault. Rows that need a small disk of their own mount a tmpfs in a
// private mount namespace of a child process (as root, or in a user namespace where the
// kernel allows one); where neither can mount, those rows are skipped, and say so.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sync/semaphore.h"
#include "runtime/cache/cache.h"
#include "runtime/cache/engine.h"
#include "runtime/cache/registry.h"
#include "runtime/core/status.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/fixed_cache_source.h"

namespace {

using Source = testenv::FixedCacheSource;

// A row answers "" when the engine behaved, else what it did wrong.
using Check = std::function<std::string(const std::string& dir)>;

// Returns from the enclosing function, so it fits only where a std::string is returned, and any
// cleanup must come before it. The do-while makes it one statement, usable as the body of a loop
// without braces. The text in `what` is built only when the condition fails.
#define REQUIRE(cond, what)                                                                        \
    do {                                                                                           \
        if (!(cond))                                                                               \
            return std::string(what) + " [" #cond "]";                                             \
    } while (0)

std::string fileBytes(const std::string& path)
{
    return testenv::readFile(path);
}

// Answers -1 for a file that cannot be examined, which keeps it apart from an empty file of size
// 0.
qint64 sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? qint64(st.st_size) : -1;
}

// Comparing this number before and after a flush tells an index written in place (same inode) from
// one renamed over (new inode). A path that cannot be examined gives 0.
ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The engine's temporaries ("<id>.keys.XXXXXX", "<id>.values.XXXXXX") in dir.
int temporaries(const std::string& dir)
{
    int n = 0;
    for (const QString& name : QDir(QString::fromStdString(dir)).entryList(QDir::Files)) {
        const QStringList parts = name.split('.');
        // "9.keys.Ab3dE9" splits into three parts with a last one of 6 characters and counts;
        // "9.keys" has two parts and "9.keys.bak" a last one of 3, so neither does. The id is not
        // looked at.
        n += parts.size() == 3 && (parts[1] == "keys" || parts[1] == "values") && parts[2].size() == 6;
    }
    return n;
}

// Counts through a new engine, so the answer comes from the files and not from what a row's own
// engine holds in memory; -1 means the files could not be opened.
int keyCount(const std::string& dir, unsigned id)
{
    Source s(id);
    KCacheEngine e(&s, QString::fromStdString(dir));
    return e.failed() ? -1 : e.indexKeys().size();
}

// Reads through a new engine for the same reason as keyCount. A key that cannot be fetched gives
// the text "<absent>", so no row may store that text as a value.
QVariant onDisk(const std::string& dir, unsigned id, const QString& key)
{
    Source s(id);
    KCacheEngine e(&s, QString::fromStdString(dir));
    QVariant v;
    return e.fetch(key, &v) ? v : QVariant(QStringLiteral("<absent>"));
}

// Joins standard error to the output, because the rows search it for the reason of a failure.
std::string tool(const std::string& args, int* code)
{
    return testenv::runCommand(std::string(IMGKIT_COR_TOOL) + " " + args + " 2>&1", code);
}

// An empty answer means the tool printed no cache line; the test checks for that before any row
// runs.
std::string toolCacheDir()
{
    const std::string out = tool("dirs", nullptr);
    const auto at = out.find("\ncache: ");
    if (at == std::string::npos)
        return std::string();
    return out.substr(at + 8, out.find('\n', at + 1) - at - 8);
}

// Leaves about `freeBytes` free on the file system of dir by filling it with one file.
bool fillDisk(const std::string& dir, qint64 freeBytes)
{
    const std::string filler = dir + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    qint64 written = 0;
    // Stops at the first write that does not take a whole block, which on a full disk is the one
    // refused with ENOSPC.
    while (::write(fd, block.data(), block.size()) == ssize_t(block.size()))
        written += qint64(block.size());
    const bool full = errno == ENOSPC;
    // Cutting the filler gives the space back: with freeBytes at 102400, the file ends up 25
    // blocks shorter. The lower bound of 0 covers a disk smaller than the space asked for.
    const bool cut = ::ftruncate(fd, off_t(std::max<qint64>(0, written - freeBytes))) == 0;
    ::close(fd);
    return full && cut;
}

// Three thousand short values, flushed: an index of about 110 KB.
bool fillCache(const std::string& dir, unsigned id)
{
    // The engine keeps using the source through a pointer, so the source is declared first and
    // destroyed last.
    Source s(id);
    KCacheEngine e(&s, QString::fromStdString(dir));
    for (int i = 0; i < 3000; ++i)
        e.set(QStringLiteral("key-%1").arg(i), QStringLiteral("value-%1").arg(i));
    return e.flushPending(1000);
}

// What a forked child wrote to the pipe `out` until it closed it, and its exit status.
std::string childOutput(const int out[2], pid_t child, int* status)
{
    ::close(out[1]);
    // The parent's copy of the write end must be closed by now; while it stayed open, the read
    // below would never see the end of the pipe.
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    ::close(out[0]);
    // Waiting comes after reading to the end: a child with more text than the pipe holds would
    // block in its write, and a parent already waiting for it would never return.
    waitpid(child, status, 0);
    return text;
}

// Runs `check` in a child with a tmpfs of `size` mounted on `dir` (made when missing) in a
// mount namespace of its own. Answers "" with `skipped` set to the reason when nothing could
// be mounted; otherwise what the check answered.
std::string onSmallDisk(const std::string& dir, const char* size, const Check& check, std::string* skipped)
{
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    // Both ids are taken before the fork because in a new user namespace, until the maps are
    // written, the process no longer sees its own ids.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t child = fork();
    if (child == 0) {
        ::close(out[0]);
        // Never returns, so each failed step below ends the child there. _exit skips the exit
        // handlers and the stdio buffers copied from the parent, which would otherwise run or
        // print twice.
        auto answer = [&](const std::string& text, int code) {
            if (::write(out[1], text.data(), text.size()) < 0)
                code = 2;
            _exit(code);
        };
        // Root gets a mount namespace directly; any other user is refused and needs a user
        // namespace along with it.
        bool ns = ::unshare(CLONE_NEWNS) == 0;
        if (!ns && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
            // Map this user to root of the new namespace, which may then mount a tmpfs.
            ns = testenv::writeFile("/proc/self/setgroups", "deny") &&
                 testenv::writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                 testenv::writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        // Exit code 77 is the sign for the parent that the row could not be set up, which it
        // reports as skipped and not as failed.
        if (!ns)
            answer(std::string("no private mount namespace: ") + std::strerror(errno), 77);
        // Without this, a mount made here could spread back to the parent's namespace where the
        // root mount is shared, and cover the real directory for every process.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            answer(std::string("cannot make the mounts private: ") + std::strerror(errno), 77);
        QDir().mkpath(QString::fromStdString(dir));
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
            answer(std::string("cannot mount a tmpfs: ") + std::strerror(errno), 77);
        // A check that finds something wrong still exits with 0: its text carries the failure, and
        // other codes are left for a child that broke down. No unmount is needed, since the mount
        // goes with the namespace.
        answer(check(dir), 0);
    }
    int status = 0;
    const std::string text = childOutput(out, child, &status);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        *skipped = text;
        return std::string();
    }
    // Reached when the child was killed by a signal or could not write its answer, so a crash
    // inside a check is not taken for an empty, passing answer.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status) + ": " + text;
    return text;
}

// Runs `check` as an unprivileged user when this process is root (root writes into any
// directory), else in this process.
std::string unprivileged(const std::string& dir, const Check& check)
{
    if (geteuid() != 0)
        return check(dir);
    int out[2];
    if (pipe(out) != 0)
        return "no pipe";
    // Giving up root cannot be undone, so it happens in a child and the rows that follow keep
    // their rights.
    const pid_t child = fork();
    if (child == 0) {
        ::close(out[0]);
        // This text stands as the answer unless both ids change, so a check never runs as root by
        // mistake.
        std::string text = "cannot drop privileges";
        // The group goes first: once the user id has changed, the process no longer has the right
        // to change its group.
        if (setgid(65534) == 0 && setuid(65534) == 0)
            text = check(dir);
        if (::write(out[1], text.data(), text.size()) < 0)
            _exit(2);
        _exit(0);
    }
    int status = 0;
    const std::string text = childOutput(out, child, &status);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "the child failed: " + text;
}

// A directory of its own below /tmp (every user may reach it), owned by the user that the
// unprivileged rows run as.
std::string sharedTempDir()
{
    // A writable array, because mkdtemp replaces the six X characters in place; the return below
    // copies the result into a string.
    char name[] = "/tmp/cache-fault-XXXXXX";
    if (!mkdtemp(name))
        return std::string();
    // mkdtemp makes the directory for its owner alone, so user 65534 could not enter it while root
    // owned it.
    if (geteuid() == 0 && chown(name, 65534, 65534) != 0)
        return std::string();
    return name;
}

struct Row {
    // More than a label: the test looks for "the tool" in this text to choose the directory of a
    // row without a small disk, so rewording it can change where the row runs.
    const char* fault;
    const char* smallDisk; // the tmpfs size, or null for a plain directory
    Check check;
};

// Each check gets a directory and sets up its own fault there. The rows use cache id 9 throughout,
// which works because each small disk and each temporary directory starts empty.
const Row kRows[] = {
    {"disk full: the failed write says so, and the old index and the pending write stay", "4m",
     [](const std::string& dir) -> std::string {
         REQUIRE(fillCache(dir, 9), "the cache was not filled");
         const std::string keys = dir + "/9.keys", values = dir + "/9.values";
         const std::string indexBefore = fileBytes(keys);
         const qint64 valuesBefore = sizeOf(values);
         // The 100 KB left can take the short new record but not a new index of about 110 KB, so
         // the flush fails after the values file may already have grown.
         REQUIRE(fillDisk(dir, 100 * 1024), "the disk was not filled");
         Source s(9);
         // Opened after the disk is full, so this engine knows the 3000 keys on disk and holds one
         // pending write of its own.
         KCacheEngine e(&s, QString::fromStdString(dir));
         e.set("newkey", QStringLiteral("newval"));
         REQUIRE(!e.flushPending(500), "a flush onto a full disk answered true");
         REQUIRE(e.status().code == cor::Status::DiskFull, "the status is not disk full");
         REQUIRE(e.pendingCount() == 1, "the pending write was dropped");
         REQUIRE(fileBytes(keys) == indexBefore, "the index changed");
         // Equal sizes mean that a record appended before the index failed was taken off again;
         // otherwise each retry would leave another unused copy.
         REQUIRE(sizeOf(values) == valuesBefore, "the values file kept the failed records");
         REQUIRE(temporaries(dir) == 0, "a temporary was left");
         REQUIRE(keyCount(dir, 9) == 3000, "keys were lost");
         // A second try does not pile up records either.
         REQUIRE(!e.flushPending(100) && sizeOf(values) == valuesBefore, "a retry grew the values file");
         // Once there is room again, the kept write lands.
         REQUIRE(::unlink((dir + "/filler").c_str()) == 0, "filler");
         REQUIRE(e.flushPending(500), "the flush after freeing the disk failed");
         // The 3000 old keys plus the one kept pending through two failed flushes.
         REQUIRE(keyCount(dir, 9) == 3001, "the new key did not land");
         REQUIRE(onDisk(dir, 9, "newkey") == QVariant(QStringLiteral("newval")), "wrong value");
         return std::string();
     }},
    {"disk full through the tool: exit 3 with the reason, nothing lost", "4m",
     [](const std::string& dir) -> std::string {
         REQUIRE(fillCache(dir, 9), "the cache was not filled");
         REQUIRE(fillDisk(dir, 100 * 1024), "the disk was not filled");
         int code = -1;
         const std::string out = tool("cache set --id 9 newkey newval", &code);
         REQUIRE(code == 3, "exit code " + std::to_string(code) + ": " + out);
         REQUIRE(out.find("disk full") != std::string::npos, "no reason: " + out);
         tool("cache list --id 9", &code);
         REQUIRE(keyCount(dir, 9) == 3000, "keys were lost");
         return std::string();
     }},
    {"a read-only file system: the tool says read-only", "1m",
     [](const std::string& dir) -> std::string {
         // Both files must exist before the remount, since nothing can be created afterwards.
         // Empty ones are a valid new cache, so the only obstacle left is the read-only file
         // system.
         REQUIRE(testenv::writeFile(dir + "/9.keys", "") && testenv::writeFile(dir + "/9.values", ""), "files");
         REQUIRE(::mount("tmpfs", dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0, "remount");
         int code = -1;
         const std::string out = tool("cache set --id 9 k v", &code);
         REQUIRE(code == 3, "exit code " + std::to_string(code) + ": " + out);
         REQUIRE(out.find("9.keys: read-only") != std::string::npos, "no reason: " + out);
         return std::string();
     }},
    {"a FIFO in the index's place: the tool says it is not a regular file", nullptr,
     [](const std::string& dir) -> std::string {
         // Opening a FIFO just for reading waits until a writer comes, so this row would also hang
         // if the tool opened the index that way.
         REQUIRE(mkfifo((dir + "/9.keys").c_str(), 0644) == 0, "mkfifo");
         int code = -1;
         const std::string out = tool("cache set --id 9 k v", &code);
         ::unlink((dir + "/9.keys").c_str());
         // The FIFO is removed before the first check that can return, because the tool's own
         // cache directory outlives this row.
         REQUIRE(code == 3, "exit code " + std::to_string(code) + ": " + out);
         REQUIRE(out.find("not a regular file") != std::string::npos, "no reason: " + out);
         return std::string();
     }},
    {"a read-only directory with writable files: the index is written in place, the record once",
     nullptr, [](const std::string& plain) -> std::string {
         // The directory handed in may lie where user 65534 cannot reach it, so this row makes its
         // own.
         const std::string dir = sharedTempDir();
         REQUIRE(!dir.empty(), "no shared directory");
         return unprivileged(dir, [](const std::string& d) -> std::string {
             const QString qd = QString::fromStdString(d);
             Source s(9);
             {
                 KCacheEngine first(&s, qd);
                 first.set("k0", 0);
                 REQUIRE(first.flushPending(100), "the first flush failed");
             }
             // Without write permission on the directory no temporary can be created or renamed,
             // while the two existing files stay writable for their owner. That leaves writing in
             // place as the only way.
             REQUIRE(chmod(d.c_str(), 0555) == 0, "chmod");
             const ino_t indexInode = inodeOf(d + "/9.keys");
             const qint64 valuesBefore = sizeOf(d + "/9.values");
             KCacheEngine e(&s, qd);
             const QString value(512, QChar('v'));
             e.set("k1", value);
             // The result is kept and checked only after the directory's mode is restored, since a
             // failing check returns at once.
             const bool written = e.flushPending(2000);
             chmod(d.c_str(), 0755);
             REQUIRE(written, "the flush failed: " + e.status().text().toStdString());
             REQUIRE(inodeOf(d + "/9.keys") == indexInode, "the index was not written in place");
             QByteArray record;
             {
                 QDataStream ds(&record, QIODevice::WriteOnly);
                 ds << QVariant(value);
             }
             // The value takes 1033 bytes in the data stream: 4 for the type, 1 for the null flag,
             // 4 for the length and 1024 for 512 characters. A flush that appended again on
             // falling back to the index in place would add 2066.
             REQUIRE(sizeOf(d + "/9.values") == valuesBefore + record.size(), "the record was appended more than once");
             REQUIRE(onDisk(d, 9, "k1") == QVariant(value) && onDisk(d, 9, "k0") == QVariant(0), "lost values");
             return std::string();
         });
         (void)plain;
     }},
    {"a reader whose load was skipped, and one that loaded before a write, see acknowledged keys",
     nullptr, [](const std::string& dir) -> std::string {
         const QString qd = QString::fromStdString(dir);
         Source s(9);
         {
             KCacheEngine seed(&s, qd);
             seed.set("seed", 1);
             REQUIRE(seed.flushPending(100), "seed");
         }
         // A writer in the middle of a write holds every read unit: the reader's first load
         // is skipped.
         ipc::Semaphore readSem;
         // Name and count must match the engine's own semaphore, or the units taken below would
         // not keep its readers out.
         REQUIRE(ipc::Semaphore::create("KCacheEngineReadSem " + dir + "/9.keys", 50, 50, readSem) ==
                     sys::ERROR_SUCCESS, "semaphore");
         // All 50 are taken because a single one left over would let the reader load.
         for (int i = 0; i < 50; ++i)
             REQUIRE(readSem.wait(100) == ipc::WAIT_OBJECT_0, "read unit");
         KCacheEngine reader(&s, qd);
         // An empty key list while "seed" is on disk proves that the load was skipped; without
         // this check the row could pass without testing anything.
         REQUIRE(reader.indexKeys().isEmpty(), "the load was not skipped");
         readSem.release(50);
         auto seen = [&](const QString& key) {
             QVariant v;
             // Polls for up to 200 times 10 ms, about 2 seconds, sleeping after each miss, so the
             // reader may take a while to look at the index again.
             for (int i = 0; i < 200; ++i, usleep(10 * 1000))
                 if (reader.fetch(key, &v))
                     return true;
             return false;
         };
         REQUIRE(seen("seed"), "a skipped load was never tried again");
         KCacheEngine writer(&s, qd);
         writer.set("later", 2);
         REQUIRE(writer.flushPending(100), "the writer's flush failed");
         // This reader has loaded an index by now, so it must notice that the file was replaced;
         // the "seed" case above only needed a first load.
         REQUIRE(seen("later"), "a key written after the load was never seen");
         return std::string();
     }},
    {"stale temporaries of a killed writer go with the next write, nothing else does", nullptr,
     [](const std::string& dir) -> std::string {
         // The first two names fit a temporary of id 9. The next three each differ in one point: a
         // suffix of 3 characters, another id, a suffix of 7. The last is the live index, left
         // empty because stray text in it would be a damaged index.
         for (const char* name : {"9.keys.Ab3dE9", "9.values.zz99QQ", "9.keys.bak", "10.keys.ABCDEF",
                                  "9.keys.ABCDEFG", "9.keys"})
             REQUIRE(testenv::writeFile(dir + "/" + name, name == std::string("9.keys") ? "" : "left over"), name);
         Source s(9);
         KCacheEngine e(&s, QString::fromStdString(dir));
         e.set("k", 1);
         REQUIRE(e.flushPending(100), "flush");
         for (const char* gone : {"9.keys.Ab3dE9", "9.values.zz99QQ"})
             REQUIRE(!QFile::exists(QString::fromStdString(dir + "/" + gone)), gone);
         for (const char* kept : {"9.keys.bak", "10.keys.ABCDEF", "9.keys.ABCDEFG"})
             REQUIRE(QFile::exists(QString::fromStdString(dir + "/" + kept)), kept);
         return std::string();
     }},
    {"a later set wins over an earlier flush of the same key", nullptr,
     [](const std::string& dir) -> std::string {
         const QString qd = QString::fromStdString(dir);
         Source s(9);
         // Six writers that all loaded the index first, each then setting the key in turn.
         std::vector<std::unique_ptr<KCacheEngine>> writers;
         // The engines are all created before the first flush, so each one holds an index without
         // "k" and finds a changed one on disk when it writes.
         for (int i = 0; i < 6; ++i)
             writers.push_back(std::make_unique<KCacheEngine>(&s, qd));
         for (int i = 0; i < 6; ++i) {
             const QString value = QStringLiteral("v%1").arg(i);
             writers[size_t(i)]->set("k", value);
             // No pause separates the rounds, so one writer's flush and the next one's set can
             // fall within the same tick of the file clock. The later set must still win: "v3"
             // replaces the "v2" flushed just before it.
             REQUIRE(writers[size_t(i)]->flushPending(100), "flush " + std::to_string(i));
             REQUIRE(onDisk(dir, 9, "k") == QVariant(value), "writer " + std::to_string(i) + "'s set was lost");
         }
         return std::string();
     }},
};

} // namespace

TEST(CacheFaults, EachFaultKeepsTheDataAndNamesTheReason)
{
    std::string skipped;
    // Asked once, before any mount, because the small disks are mounted on exactly this path.
    const std::string toolDir = toolCacheDir();
    ASSERT_FALSE(toolDir.empty());
    for (const Row& row : kRows) {
        std::string why;
        std::string failure;
        if (row.smallDisk) {
            // The tool's cache directory is the mount point, so the tool sees the small disk.
            failure = onSmallDisk(toolDir, row.smallDisk, row.check, &why);
        } else {
            // Made for each row without a small disk, even when the row then runs in the tool's
            // directory.
            const std::string dir = testenv::makeTempDir("cache-fault");
            // The tool's rows use its own cache directory.
            const bool forTool = std::string(row.fault).find("the tool") != std::string::npos;
            failure = row.check(forTool ? toolDir : dir);
        }
        cor::cache::clear();
        // An expectation and not an assertion, so one failing row does not hide the rest. A
        // skipped row passes here with an empty text and is named through `why`.
        EXPECT_EQ(failure, "") << row.fault;
        if (!why.empty())
            skipped += std::string("\n  ") + row.fault + ": " + why;
    }
    // Comes last because skipping leaves the test at once; by now every row that could run has
    // run, and a failure recorded above still counts as one.
    if (!skipped.empty())
        GTEST_SKIP() << "rows that need a small disk of their own were skipped:" << skipped;
}
