// The probe forwarders with the probe off (one test of a null entry each) against an
// empty inline function in the same run; three timed scopes with the probe off against a
// cached cor::cache::value, which runs through three of them; cor::product::isEnterprise
// after its first call (one cached configuration lookup). Runs on a temporary machine
// (HOME, XDG_* and IMGKIT_SYSTEM_ROOT point into a new directory) with a copy of
// libimgkit.so in an office directory of its own, whose oem.ini names the edition: the
// program starts itself again on that copy.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "bench/common/ratio_reporter.h"
#include "runtime/cache/cache.h"
#include "runtime/core/cor.h"
#include "runtime/perf/perfproxy.h"
#include "runtime/product/product.h"

namespace {

inline void emptyInline(uint16_t, uint16_t, uint16_t) {}

void BM_EmptyInline(benchmark::State& state)
{
    uint16_t a = 1, b = 2, c = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        emptyInline(a, b, c);
        emptyInline(c, b, a);
        benchmark::ClobberMemory();
    }
}

void BM_PerfLogBeginEndOff(benchmark::State& state)
{
    uint16_t a = 1, b = 2, c = 3;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        PerfProxy::PerfLogBegin(a, b, c);
        PerfProxy::PerfLogEnd(c, b, a);
        benchmark::ClobberMemory();
    }
}

void BM_ThreeTimedScopesOff(benchmark::State& state)
{
    static const PerfProxy::KEnvState s1("a", ""), s2("b", ""), s3("c", "");
    for (auto _ : state) {
        const PerfProxy::KPerfScope one(s1);
        const PerfProxy::KPerfScope two(s2);
        const PerfProxy::KPerfScope three(s3);
        benchmark::ClobberMemory();
    }
}

class Source : public KCacheSource {
public:
    bool isChanged() const override { return false; }
    unsigned int id() const override { return 4242; }
};

void BM_CacheValueHit(benchmark::State& state)
{
    static Source source;
    const QString key = QStringLiteral("bench/key");
    if (!cor::cache::setValue(source, key, QStringLiteral("v"))
        || cor::cache::value(source, key).toString() != QLatin1String("v")) {
        state.SkipWithError("no cache engine");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(cor::cache::value(source, key));
}

void BM_IsEnterpriseCached(benchmark::State& state)
{
    benchmark::DoNotOptimize(cor::product::isEnterprise());
    for (auto _ : state)
        benchmark::DoNotOptimize(cor::product::isEnterprise());
}

BENCHMARK(BM_EmptyInline);
BENCHMARK(BM_PerfLogBeginEndOff);
BENCHMARK(BM_ThreeTimedScopesOff);
BENCHMARK(BM_CacheValueHit);
BENCHMARK(BM_IsEnterpriseCached);

// The machine root, or "" before the restart on the office copy.
std::string machineRoot()
{
    const char* root = std::getenv("IMGKIT_BENCH_MACHINE");
    return root ? root : "";
}

// Makes the machine and the office copy and starts this program again on them.
int restartOnFreshMachine(char** argv)
{
    std::string root = std::filesystem::temp_directory_path().string() + "/imgkit-bench-XXXXXX";
    if (!mkdtemp(root.data()))
        return 70;
    const std::string home = root + "/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"})
        unsetenv(v);
    setenv("IMGKIT_SYSTEM_ROOT", root.c_str(), 1);
    const std::string office = root + "/office6";
    std::error_code ec;
    std::filesystem::create_directories(office + "/cfgs", ec);
    std::filesystem::copy_file(IMGKIT_LIBRARY_PATH, office + "/" IMGKIT_LIBRARY_SONAME, ec); // the name the programs ask for
    if (ec)
        return 71;
    if (FILE* f = std::fopen((office + "/cfgs/oem.ini").c_str(), "w")) {
        std::fputs("[Product]\nVersionID=0\n", f);
        std::fclose(f);
    }
    setenv("IMGKIT_BENCH_MACHINE", root.c_str(), 1);
    setenv("LD_LIBRARY_PATH", office.c_str(), 1);
    execv("/proc/self/exe", argv);
    return 72;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string root = machineRoot();
    if (root.empty())
        return restartOnFreshMachine(argv);
    QCoreApplication app(argc, argv);
    cor::init(QStringLiteral("Tavrin"), QStringLiteral("Office"), QStringLiteral("6.0"), QStringLiteral("bench"));
    benchmark::Initialize(&argc, argv);
    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ns = 1e6;
    std::printf("\nPerfLogBegin+PerfLogEnd off: %.2f ns per call (empty inline floor %.2f ns per call, target < 2 ns)\n",
                reporter.time("BM_PerfLogBeginEndOff") * ns / 2, reporter.time("BM_EmptyInline") * ns / 2);
    const double value = reporter.time("BM_CacheValueHit");
    if (value > 0)
        std::printf("three timed scopes off: %.2f ns = %.1f%% of a cached cor::cache::value (%.1f ns)\n",
                    reporter.time("BM_ThreeTimedScopesOff") * ns,
                    100.0 * reporter.ratio("BM_ThreeTimedScopesOff", "BM_CacheValueHit"), value * ns);
    std::printf("cor::product::isEnterprise after the first call: %.1f ns (target < 200 ns)\n",
                reporter.time("BM_IsEnterpriseCached") * ns);
    cor::clear();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
