// The cache engine in one process: batching, records, index format, damage and recovery,
// the mends of the port (no in-place truncation, a newer pending write kept, the final flush
// waiting for a writer).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sync/semaphore.h"
#include "runtime/cache/cache.h"
#include "runtime/cache/checksum.h"
#include "runtime/cache/engine.h"
#include "runtime/cache/registry.h"
#include "runtime/dirs/dirs.h"
#include "tests/common/fresh_machine.h"
#include "tests/common/fixed_cache_source.h"

namespace {

using TestSource = testenv::FixedCacheSource;

QByteArray record(const QVariant& v)
{
    QByteArray b;
    QDataStream ds(&b, QIODevice::WriteOnly);
    ds << v;
    return b;
}

// Counts the flush requests posted to an engine.
class PostCounter : public QObject {
public:
    int posted = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::UpdateRequest)
            ++posted;
        return false;
    }
};

struct CacheTest : ::testing::Test {
    QString dir = cor::dirs::cache();
    TestSource source{4242};
    QString keys() const { return dir + "/4242.keys"; }
    QString values() const { return dir + "/4242.values"; }
    void TearDown() override { cor::cache::clear(); }
    // A fresh reader of what is on disk, as another process would open it.
    QVariant onDisk(const QString& key)
    {
        KCacheEngine other(&source, dir);
        QVariant v;
        return other.fetch(key, &v) ? v : QVariant(QStringLiteral("<absent>"));
    }
};

} // namespace

TEST_F(CacheTest, TheTenthSetPostsOneFlushThatTheEventLoopRuns)
{
    KCacheEngine* e = cor::cache::engineFor(source, dir);
    ASSERT_NE(e, nullptr);
    PostCounter counter;
    e->installEventFilter(&counter);
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(cor::cache::setValue(source, QString("k%1").arg(i), i));
    EXPECT_FALSE(e->flushPosted());
    EXPECT_EQ(e->pendingCount(), 9);
    ASSERT_TRUE(cor::cache::setValue(source, "k9", 9));
    EXPECT_TRUE(e->flushPosted());
    ASSERT_TRUE(cor::cache::setValue(source, "k10", 10)); // none more while one is posted
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.posted, 1);
    EXPECT_FALSE(e->flushPosted());
    EXPECT_EQ(e->pendingCount(), 0);
    EXPECT_EQ(onDisk("k10"), QVariant(10));
    EXPECT_EQ(onDisk("k0"), QVariant(0));
    EXPECT_EQ(cor::cache::value(source, "k3", -1), QVariant(3));
    EXPECT_EQ(cor::cache::value(source, "missing", -1), QVariant(-1));
}

TEST_F(CacheTest, RecordsAndTheIndexFormat)
{
    // Two writes to one key append one record, the latest; the index is count, then key,
    // offset, size and checksum, big-endian.
    KCacheEngine* e = cor::cache::engineFor(source, dir);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(QFileInfo(keys()).size(), 0) << "created empty";
    cor::cache::setValue(source, "k", QStringLiteral("first"));
    cor::cache::setValue(source, "k", QStringLiteral("second"));
    ASSERT_TRUE(cor::cache::flush());
    const QByteArray rec = record(QStringLiteral("second"));
    QFile v(values());
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), rec);

    QByteArray expected;
    QDataStream ds(&expected, QIODevice::WriteOnly);
    ds << qint32(1) << quint32(2) << quint16('k') << qint64(0) << qint64(rec.size())
       << quint32(cor::cache::fastChecksum(rec.constData(), size_t(rec.size())));
    QFile k(keys());
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    EXPECT_EQ(k.readAll().toHex(), expected.toHex());
    // The next index is written beside and renamed over: whoever opened this one still
    // reads it whole, and no moment shows a partial index under the name.

    // More values append after the first record; every type the data stream carries.
    const QVariantList kinds = {QVariant(), 7, 2.5, QStringLiteral("\u00e9t\u00e9"), QByteArray("\0\1", 2),
                                QStringList{"a", "b"}, QVariantMap{{"x", 1}}};
    for (int i = 0; i < kinds.size(); ++i)
        cor::cache::setValue(source, QString("t%1").arg(i), kinds[i]);
    ASSERT_TRUE(cor::cache::flush());
    k.seek(0);
    EXPECT_EQ(k.readAll().toHex(), expected.toHex());
    EXPECT_NE(QFileInfo(keys()).size(), expected.size());
    cor::cache::clear();
    for (int i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(onDisk(QString("t%1").arg(i)), kinds[i]) << i;
    EXPECT_EQ(onDisk("k"), QVariant(QStringLiteral("second")));
}

TEST_F(CacheTest, AnIndexOfNoEntriesHoldsTheCountZero)
{
    ASSERT_TRUE(testenv::writeFile(keys().toStdString(), std::string(4, '\0')));
    KCacheEngine e(&source, dir);
    EXPECT_TRUE(e.indexKeys().isEmpty());
    e.set("k", 1);
    ASSERT_TRUE(e.flushPending(100));
    EXPECT_EQ(e.indexKeys(), QStringList{"k"});
    // A damaged index (a count its bytes cannot hold) is not taken: the engine keeps what it
    // knows and writes a whole index at its next flush.
    ASSERT_TRUE(testenv::writeFile(keys().toStdString(), std::string("\x7f\0\0\0", 4)));
    e.set("j", 2);
    ASSERT_TRUE(e.flushPending(100));
    EXPECT_EQ(onDisk("k"), QVariant(1));
    EXPECT_EQ(onDisk("j"), QVariant(2));
}

TEST_F(CacheTest, ATruncatedValuesFileFailsTheLostFetchesAndIsRewrittenBeside)
{
    {
        KCacheEngine w(&source, dir);
        w.set("a", QString(100, 'a'));
        w.set("b", QString(100, 'b'));
        w.set("c", QString(100, 'c'));
        ASSERT_TRUE(w.flushPending(100));
    }
    // A reader that loaded the index before the damage.
    KCacheEngine early(&source, dir);
    const qint64 full = QFileInfo(values()).size();
    ASSERT_EQ(truncate(QFile::encodeName(values()).constData(), full - 10), 0); // "c" loses its tail

    KCacheEngine e(&source, dir);
    QVariant v;
    EXPECT_TRUE(e.fetch("a", &v));
    EXPECT_FALSE(e.fetch("c", &v));
    EXPECT_TRUE(e.needsRewrite());
    // The early reader's view ends at the full size: its read comes back short and fails,
    // without a fault.
    EXPECT_FALSE(early.fetch("c", &v));

    struct stat before {};
    ASSERT_EQ(stat(QFile::encodeName(values()).constData(), &before), 0);
    ASSERT_TRUE(early.fetch("b", &v)); // read from the damaged file before it is replaced
    e.set("d", QStringLiteral("new"));
    ASSERT_TRUE(e.flushPending(100));
    EXPECT_FALSE(e.needsRewrite());
    struct stat after {};
    ASSERT_EQ(stat(QFile::encodeName(values()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "rewritten as a new file, never truncated in place";
    // What this engine held ("a", "d") is kept; "b" was never fetched here and is gone,
    // "c" was lost already.
    EXPECT_EQ(onDisk("a"), QVariant(QString(100, 'a')));
    EXPECT_EQ(onDisk("d"), QVariant(QStringLiteral("new")));
    EXPECT_EQ(onDisk("b"), QVariant(QStringLiteral("<absent>")));
    EXPECT_EQ(onDisk("c"), QVariant(QStringLiteral("<absent>")));
}

TEST_F(CacheTest, AReaderOfTheOldFileKeepsValidBytesWhileAnotherRewritesIt)
{
    {
        KCacheEngine w(&source, dir);
        for (int i = 0; i < 20; ++i)
            w.set(QString("k%1").arg(i), QString(500, QChar('a' + i)));
        ASSERT_TRUE(w.flushPending(100));
    }
    KCacheEngine reader(&source, dir);
    // Another engine finds a bad record, and rewrites from the values it holds.
    KCacheEngine writer(&source, dir);
    QVariant v;
    // No fetch before the damage: a value already held in memory is not read again, and the
    // flipped record may be any of the twenty (the index's order is the hash's).
    QFile index(keys());
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    const QByteArray original = index.readAll();
    index.close();
    {
        // A flipped checksum in the file is what the writer sees when it reloads.
        QByteArray damaged = original;
        damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x55);
        // Renamed over, as a writer does: written in place with the same size within one
        // clock tick, it would look unchanged.
        ASSERT_TRUE(testenv::writeFile((keys() + ".tmp").toStdString(), damaged.toStdString()));
        ASSERT_EQ(rename(QFile::encodeName(keys() + ".tmp").constData(), QFile::encodeName(keys()).constData()), 0);
    }
    writer.set("new", 1);
    ASSERT_TRUE(writer.flushPending(100)); // loads the damaged index, appends
    for (const QString& k : writer.indexKeys())
        writer.fetch(k, &v); // finds the flipped one
    ASSERT_TRUE(writer.needsRewrite());
    struct stat before {}, after {};
    ASSERT_EQ(stat(QFile::encodeName(values()).constData(), &before), 0);
    writer.set("new", 2);
    ASSERT_TRUE(writer.flushPending(100)); // rewrites from what it holds
    ASSERT_EQ(stat(QFile::encodeName(values()).constData(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_FALSE(writer.needsRewrite());
    // The reader still has the old file and the old index: every record reads back whole.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(reader.fetch(QString("k%1").arg(i), &v)) << i;
        EXPECT_EQ(v.toString(), QString(500, QChar('a' + i)));
    }
}

TEST_F(CacheTest, APendingWriteYieldsOnlyToAnEntryNewerThanItsOwn)
{
    KCacheEngine one(&source, dir), two(&source, dir);
    one.set("k", 1);
    ASSERT_TRUE(one.flushPending(100));
    two.set("other", 1);
    ASSERT_TRUE(two.flushPending(100));
    // "one" sets again a key it flushed before; the index changed meanwhile (by "two"), and
    // still holds its own older entry for the key: the new value is kept and written.
    one.set("k", 2);
    ASSERT_TRUE(one.flushPending(100));
    EXPECT_EQ(onDisk("k"), QVariant(2));
    EXPECT_EQ(onDisk("other"), QVariant(1));

    // A key that another process flushed after this one set it: that entry wins on disk,
    // this process keeps answering its own value.
    one.set("shared", QStringLiteral("mine"));
    two.set("shared", QStringLiteral("theirs"));
    usleep(20 * 1000); // past the file clock's tick: the index is written after "one" set
    ASSERT_TRUE(two.flushPending(100));
    ASSERT_TRUE(one.flushPending(100));
    EXPECT_EQ(onDisk("shared"), QVariant(QStringLiteral("theirs")));
    QVariant v;
    ASSERT_TRUE(one.fetch("shared", &v));
    EXPECT_EQ(v, QVariant(QStringLiteral("mine")));
}

TEST_F(CacheTest, TheFinalFlushWaitsForAnotherWriter)
{
    KCacheEngine* e = cor::cache::engineFor(source, dir);
    ASSERT_NE(e, nullptr);
    const std::string writeName = ("KCacheEngineWriteSem " + keys()).toStdString();
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        ipc::Semaphore w;
        if (ipc::Semaphore::create(writeName, 1, 1, w) != sys::ERROR_SUCCESS || w.wait(1000) != ipc::WAIT_OBJECT_0)
            _exit(2);
        const char c = 1;
        if (write(ready[1], &c, 1) != 1)
            _exit(3);
        usleep(300 * 1000);
        _exit(w.release(1) == sys::ERROR_SUCCESS ? 0 : 4);
    }
    ASSERT_GT(child, 0);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_TRUE(cor::cache::setValue(source, "late", QStringLiteral("kept")));
    cor::cache::clear(); // another process writes for 300 ms: the last flush waits
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(onDisk("late"), QVariant(QStringLiteral("kept")));
}

TEST_F(CacheTest, InaccessibleCacheFilesGiveNoEngine)
{
    // A directory where the index should be.
    ASSERT_TRUE(QDir().mkpath(keys()));
    EXPECT_FALSE(cor::cache::setValue(source, "k", 1));
    EXPECT_EQ(cor::cache::value(source, "k", -1), QVariant(-1));
    EXPECT_EQ(cor::cache::engineFor(source, dir), nullptr);
    // Nothing was registered: once the files can be opened, the next call has an engine.
    ASSERT_TRUE(QDir().rmdir(keys()));
    EXPECT_NE(cor::cache::engineFor(source, dir), nullptr);
    cor::cache::clear();

    // Files that the user may read but not write, seen by an unprivileged process.
    ASSERT_EQ(chmod(QFile::encodeName(keys()).constData(), 0444), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            // Let the unprivileged user reach the cache directory.
            for (QString d = dir; d.size() > 1 && d != QDir::tempPath(); d = QFileInfo(d).path())
                chmod(QFile::encodeName(d).constData(), 0777);
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(5);
        }
        KCacheEngine e(&source, dir);
        _exit(e.failed() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
