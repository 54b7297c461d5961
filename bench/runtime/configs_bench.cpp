// Configuration lookups of the runtime library, with a bare read-locked map lookup as the
// floor. The office directory is the folder of the library's own file, so the program
// copies libimgkit.so into a temporary office directory and starts itself again on it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QMap>
#include <QReadWriteLock>
#include <QString>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench/common/ratio_reporter.h"
#include "runtime/configs/configs.h"
#include "runtime/core/cor.h"

namespace {

// Times a configuration lookup three ways: repeated through getValue, through a new reader on one
// unchanging file, and through a new reader on a file name the process has not met. The result of
// office() steers main(): while it is empty, main() builds the directory, sets the environment and
// replaces the process; once it is set, main() writes oem.ini and runs the benchmarks. The file
// has to be written before the first lookup, and the temporary tree is removed after the last one.
std::string office()
{
    const char* d = std::getenv("IMGKIT_BENCH_OFFICE");
    return d ? d : "";
}

void writeOem(const std::string& path, int entries)
{
    std::ofstream f(path, std::ios::trunc);
    f << "[Product]\n";
    for (int i = 0; i < entries; ++i) {
        const QString name = QStringLiteral("Key%1").arg(i);
        f << cor::configs::encipherText(name).toStdString() << "="
          << cor::configs::encipherText(QStringLiteral("value of %1").arg(i)).toStdString() << "\n";
    }
    f << "VersionID=3\n";
}

void BM_GetValueCacheHit(benchmark::State& state)
{
    const QString key = QStringLiteral("Product/Key250");
    if (cor::configs::getValue(key, AllConfigFiles).toString() != QLatin1String("value of 250")) {
        state.SkipWithError("configuration not found");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(cor::configs::getValue(key, AllConfigFiles));
}

void BM_BareLockedMapLookup(benchmark::State& state)
{
    QReadWriteLock lock;
    QMap<QString, QVariant> map;
    for (int i = 0; i < 64; ++i)
        map.insert(QStringLiteral("Product/Key%1").arg(i * 8) + QLatin1Char('7'), QStringLiteral("v%1").arg(i));
    const QString key = QStringLiteral("Product/Key2507");
    for (auto _ : state) {
        QReadLocker read(&lock);
        benchmark::DoNotOptimize(map.value(key));
    }
}

void BM_FirstEncipheredLookup500(benchmark::State& state)
{
    const QString oem = QString::fromStdString(office() + "/cfgs/oem.ini");
    const QString product = QString::fromStdString(office() + "/cfgs/product.dat");
    for (auto _ : state) {
        KProductConfigsReader reader(product, oem);
        benchmark::DoNotOptimize(reader.value(QStringLiteral("Product/Key499"), AllConfigFiles));
    }
}

// As a new process meets the file: a file name the process has not parsed yet (Qt keeps
// parsed INI files by name), copied outside the timing.
void BM_FirstEncipheredLookup500Cold(benchmark::State& state)
{
    const std::string source = office() + "/cfgs/oem.ini";
    const QString product = QString::fromStdString(office() + "/cfgs/product.dat");
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string copy = office() + "/cfgs/oem-" + std::to_string(n++) + ".ini";
        std::filesystem::copy_file(source, copy);
        state.ResumeTiming();
        KProductConfigsReader reader(product, QString::fromStdString(copy));
        benchmark::DoNotOptimize(reader.value(QStringLiteral("Product/Key499"), AllConfigFiles));
        state.PauseTiming();
        std::filesystem::remove(copy);
        state.ResumeTiming();
    }
}

BENCHMARK(BM_GetValueCacheHit);
BENCHMARK(BM_BareLockedMapLookup);
BENCHMARK(BM_FirstEncipheredLookup500)->Unit(benchmark::kMillisecond);
// The fixed count keeps the library from rerunning the function with growing counts. Each rerun
// would start n at 0 again and reuse names such as oem-0.ini that the process has already parsed.
BENCHMARK(BM_FirstEncipheredLookup500Cold)->Unit(benchmark::kMillisecond)->Iterations(300);

} // namespace

int main(int argc, char** argv)
{
    if (office().empty()) {
        std::string base = std::filesystem::temp_directory_path().string() + "/imgkit-bench-XXXXXX";
        if (!mkdtemp(base.data()))
            return 70;
        const std::string dir = base + "/office6";
        std::filesystem::create_directories(dir + "/cfgs");
        std::error_code ec;
        std::filesystem::copy_file(IMGKIT_LIBRARY_PATH, dir + "/" IMGKIT_LIBRARY_SONAME, ec); // the name the programs ask for
        if (ec)
            return 71;
        setenv("IMGKIT_BENCH_OFFICE", dir.c_str(), 1);
        // The dynamic loader reads this variable at program start, so setting it has no effect on
        // the library already loaded; only the execv below makes it count.
        setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
        execv("/proc/self/exe", argv);
        // Reached only when execv fails, since a successful call does not return.
        return 72;
    }
    QCoreApplication app(argc, argv);
    cor::init("Tavrin", "Office", "6.0", "");
    writeOem(office() + "/cfgs/oem.ini", 500);
    benchmark::Initialize(&argc, argv);
    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double hit = reporter.time("BM_GetValueCacheHit");
    const double floor = reporter.time("BM_BareLockedMapLookup");
    // The reporter's times are in milliseconds: 0.00005 * 1e6 prints as 50 ns. A row without a
    // positive time drops the line and so never becomes the divisor.
    if (hit > 0 && floor > 0)
        std::printf("getValue cache hit: %.1f ns, bare QReadWriteLock + QMap: %.1f ns, ratio %.2f\n",
                    hit * 1e6, floor * 1e6, hit / floor);
    std::error_code ec;
    // office() ends in /office6, so its parent is the directory mkdtemp made, and the library copy
    // goes with it.
    std::filesystem::remove_all(std::filesystem::path(office()).parent_path(), ec);
    return 0;
}
