// The cache engine against reading the same value from a QSettings INI file: a value held in
// memory, the first fetch of a 1 KB record (pread, as the engine reads, and a copy out of a
// memory mapping, as it used to), a flush of ten 1 KB values against indexes of 100 to
// 100 000 keys, how soon the others write again after a writer is killed holding the
// semaphores, and how soon a long-lived reader sees a key that a writer's flush
// acknowledged, with and without other processes writing meanwhile.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/common/fixed_cache_source.h"
#include "bench/common/ratio_reporter.h"
#include "platform/sync/semaphore.h"
#include "runtime/cache/cache.h"
#include "runtime/cache/checksum.h"
#include "runtime/cache/engine.h"
#include "runtime/cache/registry.h"

namespace {

using BenchSource = testenv::FixedCacheSource;

QTemporaryDir* g_dir = nullptr;
QString dir() { return g_dir->path(); }

const QString kValue1K = QString(512, QChar('v')); // 512 UTF-16 units: 1 KB of text
constexpr int kKeys = 4096;

QString keyOf(int i) { return QStringLiteral("key-%1").arg(i); }

// A source whose files hold kKeys records of 1 KB, written once.
const BenchSource& filledSource()
{
    static BenchSource source(1);
    static bool filled = false;
    if (!filled) {
        KCacheEngine e(&source, dir());
        for (int i = 0; i < kKeys; ++i)
            e.set(keyOf(i), kValue1K);
        e.flushPending(10000);
        filled = true;
    }
    return source;
}

QString iniPath()
{
    const QString path = dir() + "/peer.ini";
    if (!QFile::exists(path)) {
        QSettings s(path, QSettings::IniFormat);
        for (int i = 0; i < kKeys; ++i)
            s.setValue(keyOf(i), kValue1K);
    }
    return path;
}

void BM_CacheValue_InMemory(benchmark::State& state)
{
    const BenchSource& source = filledSource();
    cor::cache::engineFor(source, dir());
    cor::cache::value(source, keyOf(7)); // now in the values map
    for (auto _ : state)
        benchmark::DoNotOptimize(cor::cache::value(source, keyOf(7)));
    cor::cache::clear();
}
BENCHMARK(BM_CacheValue_InMemory);

void BM_QSettingsIni_Value(benchmark::State& state)
{
    QSettings s(iniPath(), QSettings::IniFormat);
    s.value(keyOf(7)); // the file is parsed on first use
    for (auto _ : state)
        benchmark::DoNotOptimize(s.value(keyOf(7)));
}
BENCHMARK(BM_QSettingsIni_Value);

// The first fetch of each key: read, checksum and deserialise one 1 KB record.
void BM_CacheValue_FirstFetch1K(benchmark::State& state)
{
    const BenchSource& source = filledSource();
    auto engine = std::make_unique<KCacheEngine>(&source, dir());
    int next = 0;
    for (auto _ : state) {
        if (next == kKeys) {
            state.PauseTiming();
            engine = std::make_unique<KCacheEngine>(&source, dir());
            next = 0;
            state.ResumeTiming();
        }
        QVariant v;
        if (!engine->fetch(keyOf(next++), &v))
            state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_CacheValue_FirstFetch1K);

// The same records copied out of a read-only mapping of the values file.
void BM_MappedRecord_FirstFetch1K(benchmark::State& state)
{
    const BenchSource& source = filledSource();
    const QString path = dir() + "/1.values";
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    void* map = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    // Offsets of the records, as the index lists them (all records are the same size).
    QByteArray one;
    {
        QDataStream ds(&one, QIODevice::WriteOnly);
        ds << QVariant(kValue1K);
    }
    const qint64 size = one.size();
    const qint64 count = qint64(st.st_size) / size;
    qint64 next = 0;
    (void)source;
    for (auto _ : state) {
        if (next == count)
            next = 0;
        const char* at = static_cast<const char*>(map) + next++ * size;
        const QByteArray bytes(at, int(size));
        benchmark::DoNotOptimize(cor::cache::fastChecksum(bytes.constData(), size_t(bytes.size())));
        QDataStream ds(bytes);
        QVariant v;
        ds >> v;
        benchmark::DoNotOptimize(v);
    }
    munmap(map, size_t(st.st_size));
}
BENCHMARK(BM_MappedRecord_FirstFetch1K);

// Just the bytes of one 1 KB record: pread from a descriptor (what the engine does, and
// cannot fault) against a copy out of a mapping (which faults when the file is truncated).
void recordReads(benchmark::State& state, bool mapped)
{
    filledSource();
    const int fd = ::open(QFile::encodeName(dir() + "/1.values").constData(), O_RDONLY);
    struct stat st {};
    fstat(fd, &st);
    const char* map = static_cast<const char*>(mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0));
    const qint64 size = 1024, count = qint64(st.st_size) / size;
    std::vector<char> bytes(static_cast<size_t>(size));
    qint64 next = 0;
    for (auto _ : state) {
        if (next == count)
            next = 0;
        if (mapped)
            memcpy(bytes.data(), map + next * size, size_t(size));
        else if (pread(fd, bytes.data(), size_t(size), off_t(next * size)) != size)
            state.SkipWithError("short read");
        ++next;
        benchmark::DoNotOptimize(bytes.data());
    }
    munmap(const_cast<char*>(map), size_t(st.st_size));
    ::close(fd);
}
void BM_RecordBytes_Pread1K(benchmark::State& state) { recordReads(state, false); }
void BM_RecordBytes_Mapped1K(benchmark::State& state) { recordReads(state, true); }
BENCHMARK(BM_RecordBytes_Pread1K);
BENCHMARK(BM_RecordBytes_Mapped1K);

// Opening the INI file and reading one value: what a process pays on its first read.
void BM_QSettingsIni_OpenAndValue(benchmark::State& state)
{
    const QString path = iniPath();
    for (auto _ : state) {
        QSettings s(path, QSettings::IniFormat);
        benchmark::DoNotOptimize(s.value(keyOf(7)));
    }
}
BENCHMARK(BM_QSettingsIni_OpenAndValue)->Unit(benchmark::kMicrosecond);

// A flush of ten pending 1 KB values into an index of N keys.
void BM_Flush10x1K(benchmark::State& state)
{
    const int existing = int(state.range(0));
    BenchSource source(100 + unsigned(existing));
    KCacheEngine engine(&source, dir());
    if (engine.indexKeys().size() < existing) {
        for (int i = 0; i < existing; ++i)
            engine.set(keyOf(i), QStringLiteral("small"));
        engine.flushPending(60000);
    }
    int round = 0;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i)
            engine.set(QStringLiteral("new-%1").arg(i), kValue1K + QString::number(round));
        ++round;
        if (!engine.flushPending(2000))
            state.SkipWithError("flush failed");
    }
}
BENCHMARK(BM_Flush10x1K)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// From a writer's death (killed holding the write semaphore and every read unit) to the
// next flush of another process landing.
void BM_FlushAfterAKilledWriter(benchmark::State& state)
{
    BenchSource source(9);
    KCacheEngine engine(&source, dir());
    const std::string keys = engine.keysPath().toStdString();
    // Handles held open here all along, as by a long-running process: the semaphores never
    // start afresh, the dead writer's units come back only through recovery.
    ipc::Semaphore holdWrite, holdRead;
    ipc::Semaphore::create("KCacheEngineWriteSem " + keys, 1, 1, holdWrite);
    ipc::Semaphore::create("KCacheEngineReadSem " + keys, 50, 50, holdRead);
    for (auto _ : state) {
        int ready[2];
        if (pipe(ready) != 0)
            state.SkipWithError("pipe");
        const pid_t child = fork();
        if (child == 0) {
            ipc::Semaphore w, r;
            ipc::Semaphore::create("KCacheEngineWriteSem " + keys, 1, 1, w);
            ipc::Semaphore::create("KCacheEngineReadSem " + keys, 50, 50, r);
            w.wait(1000);
            for (int i = 0; i < 50; ++i)
                r.wait(1000);
            const char c = 1;
            if (write(ready[1], &c, 1) != 1)
                _exit(1);
            for (;;)
                pause();
        }
        char c = 0;
        if (read(ready[0], &c, 1) != 1)
            state.SkipWithError("child");
        close(ready[0]);
        close(ready[1]);
        engine.set(QStringLiteral("k"), QStringLiteral("v"));
        kill(child, SIGKILL);
        const auto t0 = std::chrono::steady_clock::now();
        waitpid(child, nullptr, 0);
        while (engine.pendingCount() > 0)
            engine.sync(KCacheEngine::SyncMode::Flush);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_FlushAfterAKilledWriter)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

// From a writer's acknowledged flush of a new key to a long-lived reader (loaded before)
// fetching it, with N other processes writing keys of their own all the while. Counters: the
// slowest sighting and the share of first fetches that missed.
void BM_AcknowledgedKeySeenByReader(benchmark::State& state)
{
    const int others = int(state.range(0));
    BenchSource source(300 + unsigned(others));
    std::vector<pid_t> children;
    for (int w = 0; w < others; ++w) {
        const pid_t child = fork();
        if (child == 0) {
            KCacheEngine busy(&source, dir());
            for (int n = 0;; ++n) {
                for (int i = 0; i < 10; ++i)
                    busy.set(QStringLiteral("other%1-%2").arg(w).arg(n * 10 + i), kValue1K);
                busy.flushPending(2000);
            }
        }
        children.push_back(child);
    }
    KCacheEngine reader(&source, dir());
    KCacheEngine writer(&source, dir());
    double slowest = 0;
    long firstMisses = 0, rounds = 0;
    for (auto _ : state) {
        const QString key = QStringLiteral("ack-%1").arg(rounds++);
        writer.set(key, QStringLiteral("v"));
        if (!writer.flushPending(5000)) {
            state.SkipWithError("the writer's flush failed");
            break;
        }
        const auto acknowledged = std::chrono::steady_clock::now();
        QVariant v;
        bool first = true;
        while (!reader.fetch(key, &v)) {
            if (first)
                ++firstMisses;
            first = false;
            if (std::chrono::steady_clock::now() - acknowledged > std::chrono::seconds(10)) {
                state.SkipWithError("the reader never saw the key");
                break;
            }
            usleep(200);
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - acknowledged).count();
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    for (pid_t child : children) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    state.counters["slowest_ms"] = slowest * 1000;
    state.counters["first_fetch_missed"] = rounds ? double(firstMisses) / double(rounds) : 0;
}
BENCHMARK(BM_AcknowledgedKeySeenByReader)->Arg(0)->Arg(1)->Arg(4)->UseManualTime()->Iterations(100)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Everything the benchmarks write lives in a temporary directory.
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp(QDir::tempPath() + "/imgkit-cache-bench-XXXXXX");
    g_dir = &tmp;
    benchmark::Initialize(&argc, argv);
    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_CacheValue_InMemory", "BM_QSettingsIni_Value");
    reporter.printRatio("BM_CacheValue_FirstFetch1K", "BM_QSettingsIni_Value");
    reporter.printRatio("BM_CacheValue_FirstFetch1K", "BM_MappedRecord_FirstFetch1K");
    reporter.printRatio("BM_RecordBytes_Pread1K", "BM_RecordBytes_Mapped1K");
    cor::cache::clear();
    benchmark::Shutdown();
    return 0;
}
