// getPhotoPluginDllPath over a registry of realistic size: a 200-entry plugin list and a
// pool of 20 installed versions, in the case that reaches the fallback search (the listed
// version lacks photo.dll; eighteen fallback versions are refused for a file written after
// installation, the nineteenth is taken) and, for comparison, the case the primary search
// answers. Runs on a machine of its own below a temporary directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "addonseek/addonseek.h"
#include "platform/registry/registry.h"
#include "tools/addon-registry/RegistryWriter.h"
#include "tools/addon-registry/BuildSigningKey.h"

namespace {

std::string g_root;

void setUpMachine()
{
    char tmpl[] = "/tmp/addonseek-bench-XXXXXX";
    g_root = mkdtemp(tmpl);
    const std::string home = g_root + "/home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("IMGKIT_SYSTEM_ROOT", (g_root + "/system").c_str(), 1);
    unsetenv("IMGKIT_PACKAGE_FAMILY");
}

struct Registry {
    std::string office, pool, listFile;
};

Registry layOut(bool primaryHasPlugin)
{
    Registry r;
    const std::string installRoot = g_root + "/install";
    r.office = installRoot + "/office6";
    reg::Key k;
    reg::createKey(reg::Key::localMachine(), "Software\\Tavrin\\Office\\6.0\\Common", reg::KEY_ALL_ACCESS, k);
    reg::setValue(k, "InstallRoot", reg::Value::fromString(installRoot));
    std::filesystem::create_directories(r.office + "/cfgs");
    FILE* f = std::fopen((r.office + "/cfgs/setup.cfg").c_str(), "w");
    std::fputs("[Version]\nMajorVersion=6\nFirstVersion=0\nSecondVersion=0\nVersion=1234\n", f);
    std::fclose(f);
    const std::string base = g_root + "/home/.local/share/Tavrin/orrin";
    r.pool = base + "/addons/pool/win-i386";
    r.listFile = base + "/addons/list/win-i386/6.0.0.1234/nimbo/plugin.plg";

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugins>\n";
    for (int i = 0; i < 199; ++i)
        xml += addonreg::pluginElement("plugin", {{"name", "addon" + std::to_string(i)}, {"version", "1.0." + std::to_string(i)},
                                                  {"type", "tool"}, {"host", "orrin:6.0-;nimbo:6.0-"},
                                                  {"url", "https://example.invalid/$plugin_name$/$plugin_version$"},
                                                  {"desc", "an add-on of the benchmark registry"}},
                                       {"bin/addon.so", "data/addon.dat"}) + "\n";
    std::string fallback;
    for (int v = 19; v >= 1; --v)
        fallback += std::to_string(v) + ".0;";
    xml += addonreg::pluginElement("plugin", {{"name", "photo"}, {"version", "20.0"}, {"type", "codec"},
                                              {"host", "nimbo:6.0-"}, {"fallback_version", fallback}}) + "\n</plugins>\n";
    addonreg::writeSignedList(r.listFile, xml, addonreg::buildSigningKeyHex());

    std::vector<std::string> files = {"photo.dll", "codec.so", "lib/libheif.so", "lib/libde265.so",
                                      "res/a.dat", "res/b.dat", "res/c.dat", "res/d.dat"};
    for (int v = 1; v <= 20; ++v) {
        addonreg::PoolVersion pv;
        pv.name = "photo";
        pv.version = std::to_string(v) + ".0";
        pv.time = "2021-09-23 18:30:00";
        pv.files = files;
        addonreg::installPoolVersion(r.pool, pv);
        const std::string dir = r.pool + "/photo_" + pv.version;
        if (v == 20 && !primaryHasPlugin)
            std::filesystem::remove(dir + "/photo.dll");
        if (v >= 3 && v <= 19)
            addonreg::setLocalWriteTime(dir + "/res/d.dat", "2021-09-24 00:00:00");
    }
    // Version 2.0: refused as well (its installation time does not parse).
    addonreg::writeAttributeFile(r.pool + "/photo_2.0",
                                 addonreg::pluginElement("plugin", {{"name", "photo"}, {"version", "2.0"}, {"type", "codec"},
                                                                    {"host", "nimbo"}, {"time", "yesterday"}},
                                                         files));
    return r;
}

void BM_LookupReachingFallback(benchmark::State& state)
{
    const Registry r = layOut(false);
    std::u16string answer;
    for (auto _ : state) {
        answer = getPhotoPluginDllPath(u"photo.dll");
        benchmark::DoNotOptimize(answer);
    }
    const std::u16string expected = [&] {
        std::u16string s;
        for (char c : r.pool + "/photo_1.0")
            s += char16_t(c);
        return s;
    }();
    if (answer != expected)
        state.SkipWithError("unexpected answer");
}

void BM_LookupPrimaryHit(benchmark::State& state)
{
    layOut(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(getPhotoPluginDllPath(u"photo.dll"));
}

BENCHMARK(BM_LookupReachingFallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupPrimaryHit)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setUpMachine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return 0;
}
