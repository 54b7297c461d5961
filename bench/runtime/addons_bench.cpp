// cor's add-on lookup against addonseek's on the same registry: a 200-record plugin list
// (photo the last record) and an installed photo version with a few files. Measured:
// getPluginPath's work for a configured plugin after the first lookup (the list kept, the
// pool directory checked), the first lookup of a fresh registry object (read, verify,
// decipher, parse, select, check), and addonseek's lookup, which reads everything on every
// call. Runs on a machine of its own below a temporary directory.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "addonseek/addonseek.h"
#include "bench/common/bench_machine.h"
#include "bench/common/ratio_reporter.h"
#include "platform/registry/registry.h"
#include "runtime/addons/pluginregistry.h"
#include "runtime/core/cor.h"
#include "tools/addon-registry/BuildSigningKey.h"
#include "tools/addon-registry/RegistryWriter.h"

namespace {

// Set by layOut and removed at the end of main.
std::string g_root;
// The directory of the installed photo version, which all three benchmarks must arrive at;
// otherwise their times would not be comparable.
std::string g_expected;

// The version and the host name must agree with the list's path in layOut,
// .../6.0.0.1234/nimbo/plugin.plg, and the version with setup.cfg.
const cor::addons::PluginEnvironment kEnvironment{QString(), QStringLiteral("6.0.0.1234"), QStringLiteral("nimbo")};

// Lays out one set of data for both lookups: the product version, a signed plugin list and a pool
// holding photo 2.0. Returns false when the list or the pool version cannot be written.
bool layOut()
{
    g_root = benchutil::setUpMachine("cor-addons-bench");

    // addonseek finds the product version through InstallRoot and setup.cfg.
    const std::string installRoot = g_root + "/install";
    reg::Key k;
    reg::createKey(reg::Key::localMachine(), "Software\\Tavrin\\Office\\6.0\\Common", reg::KEY_ALL_ACCESS, k);
    reg::setValue(k, "InstallRoot", reg::Value::fromString(installRoot));
    std::filesystem::create_directories(installRoot + "/office6/cfgs");
    FILE* f = std::fopen((installRoot + "/office6/cfgs/setup.cfg").c_str(), "w");
    // The four numbers make up 6.0.0.1234, the version in kEnvironment, so both lookups work for
    // the same product.
    std::fputs("[Version]\nMajorVersion=6\nFirstVersion=0\nSecondVersion=0\nVersion=1234\n", f);
    std::fclose(f);

    const std::string base = g_root + "/home/.local/share/Tavrin/orrin";
    const std::string pool = base + "/addons/pool/win-i386";
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugins>\n";
    // The fillers are named addon0 to addon198, so none can be taken for photo, and a search from
    // the front passes 199 records before it.
    for (int i = 0; i < 199; ++i)
        xml += addonreg::pluginElement(
                   "plugin",
                   {{"name", "addon" + std::to_string(i)}, {"version", "1.0." + std::to_string(i)}, {"type", "tool"},
                    {"host", "orrin:6.0-;nimbo:6.0-"}, {"url", "https://example.invalid/$plugin_name$/$plugin_version$"},
                    {"desc", "an add-on of the suite"}, {"fallback_version", "1.0.0;0.9"}},
                   {"bin/addon.dll", "res/strings.qm"})
               + "\n";
    // The version must be the one installed in the pool below. The fallback 1.0 is not installed,
    // so 2.0 is the only photo version to find.
    xml += addonreg::pluginElement("plugin", {{"name", "photo"}, {"version", "2.0"}, {"type", "codec"},
                                              {"host", "nimbo:6.0-"}, {"fallback_version", "1.0"}},
                                   {"photo.dll", "codec.so", "res"})
           + "\n</plugins>\n";
    if (!addonreg::writeSignedList(base + "/addons/list/win-i386/6.0.0.1234/nimbo/plugin.plg", xml,
                                   addonreg::buildSigningKeyHex()))
        return false;
    addonreg::PoolVersion v;
    v.name = "photo";
    v.version = "2.0";
    v.time = "2021-09-23 18:30:00";
    v.host = "nimbo:6.0-";
    // These match the record's file list, where the single entry "res" stands for the three files
    // below that directory.
    v.files = {"photo.dll", "codec.so", "res/a.png", "res/b.png", "res/c.qm"};
    if (!addonreg::installPoolVersion(pool, v))
        return false;
    g_expected = pool + "/photo_2.0";
    return true;
}

void BM_CorConfiguredLookup(benchmark::State& state)
{
    // One registry object serves the whole run, so what the untimed first lookup loads is there
    // for the timed ones.
    cor::addons::PluginRegistry registry(kEnvironment);
    QString path;
    registry.hasPlugin(QStringLiteral("photo"), path); // the first lookup
    for (auto _ : state) {
        // Emptied each round so that an answer left from the round before cannot pass for a new
        // one.
        path.clear();
        if (!registry.hasPlugin(QStringLiteral("photo"), path))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(path);
    }
    // Compared after the loop, which keeps the string conversion out of the timing; it checks the
    // last round's answer.
    if (path.toStdString() != g_expected)
        state.SkipWithError("a different answer");
}
// main asks the reporter for these benchmarks by name, so a renamed function needs its string
// there changed too.
BENCHMARK(BM_CorConfiguredLookup)->Unit(benchmark::kMicrosecond);

void BM_CorFirstLookup(benchmark::State& state)
{
    QString path;
    for (auto _ : state) {
        // A new object each round, so nothing kept in it carries over. The files themselves may
        // still come from the system's file cache, so this is not a cold-disk time.
        cor::addons::PluginRegistry registry(kEnvironment);
        path.clear();
        if (!registry.hasPlugin(QStringLiteral("photo"), path))
            state.SkipWithError("not found");
        benchmark::DoNotOptimize(path);
    }
    if (path.toStdString() != g_expected)
        state.SkipWithError("a different answer");
}
BENCHMARK(BM_CorFirstLookup)->Unit(benchmark::kMicrosecond);

void BM_AddonseekLookup(benchmark::State& state)
{
    std::u16string answer;
    for (auto _ : state) {
        // Takes the name of the DLL, but the answer expected is the directory that holds it, the
        // same as for the other two.
        answer = getPhotoPluginDllPath(u"photo.dll");
        benchmark::DoNotOptimize(answer);
    }
    if (QString::fromStdU16String(answer).toStdString() != g_expected)
        state.SkipWithError("a different answer");
}
BENCHMARK(BM_AddonseekLookup)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nimbo"));
    cor::init(QStringLiteral("Tavrin"), QStringLiteral("Office"), QStringLiteral("6.0"), QStringLiteral("nimbo"));
    // Checked before layOut, which needs the key to sign its list. Having nothing to measure is
    // not a failure, hence the exit code 0.
    if (addonreg::buildSigningKeyHex().empty()) {
        std::fprintf(stderr, "this build trusts a release key and holds no signing key: nothing to measure\n");
        return 0;
    }
    if (!layOut()) {
        std::fprintf(stderr, "cannot lay out the registry\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchutil::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Below 1 means cor is faster: 0.5 is half of addonseek's time.
    std::printf("\ncor configured lookup / addonseek lookup: %.3f\n",
                reporter.ratio("BM_CorConfiguredLookup", "BM_AddonseekLookup"));
    std::printf("cor first lookup / addonseek lookup:      %.3f\n",
                reporter.ratio("BM_CorFirstLookup", "BM_AddonseekLookup"));
    // With an error code passed in, remove_all reports trouble without throwing, so a failed
    // clean-up does not spoil a finished run.
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return 0;
}
