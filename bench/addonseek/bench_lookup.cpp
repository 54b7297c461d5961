// getPhotoPluginDllPath over a registry of realistic size: a 200-entry plugin list and a
// pool of 20 installed versions, in the case that reaches the fallback search (the listed
// version lacks photo.dll; eighteen fallback versions are refused for a file written after
// installation, the nineteenth is taken) and, for comparison, the case the primary search
// answers. Runs on a machine of its own below a temporary directory.
//
// BM_Hostile/<layout>: the same call over a small registry (list 2.0 with fallback 1.0,
// both installed) with one hostile part each, as an attacker who can write the user's
// folders would lay it out: FIFOs in place of the list and of the primary's attribute
// file, a lattice of symbolic links, a content path of ".." parts, a 2000-level chain, a
// directory beyond the walk's entry bound, attribute files at and far above the size
// bound. Each answers the next step or the default; the figure is how fast.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addonseek/addonseek.h"
#include "bench/common/bench_machine.h"
#include "platform/registry/registry.h"
#include "tools/addon-registry/RegistryWriter.h"
#include "tools/addon-registry/BuildSigningKey.h"

namespace {

// Set once by main before the benchmarks run; each path the layouts build starts here, and main
// deletes the whole tree at the end.
std::string g_root;

struct Registry {
    std::string office, pool, listFile;
};

// Builds the whole machine state one lookup needs: the install root in the registry, setup.cfg,
// the signed list and the pool. primaryHasPlugin decides only whether version 20.0, the one the
// list names, keeps its photo.dll.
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
    // The directory 6.0.0.1234 repeats the four numbers written to setup.cfg above (6, 0, 0,
    // 1234); change both together.
    r.listFile = base + "/addons/list/win-i386/6.0.0.1234/nimbo/plugin.plg";

    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plugins>\n";
    // Fillers addon0 to addon198; with the photo element appended after them the list has 200
    // entries, and photo comes last.
    for (int i = 0; i < 199; ++i)
        xml += addonreg::pluginElement("plugin", {{"name", "addon" + std::to_string(i)}, {"version", "1.0." + std::to_string(i)},
                                                  {"type", "tool"}, {"host", "orrin:6.0-;nimbo:6.0-"},
                                                  {"url", "https://example.invalid/$plugin_name$/$plugin_version$"},
                                                  {"desc", "an add-on of the benchmark registry"}},
                                       {"bin/addon.so", "data/addon.dat"}) + "\n";
    std::string fallback;
    // Newest first, each ended by a semicolon: "19.0;18.0;" and so on down to "1.0;".
    for (int v = 19; v >= 1; --v)
        fallback += std::to_string(v) + ".0;";
    xml += addonreg::pluginElement("plugin", {{"name", "photo"}, {"version", "20.0"}, {"type", "codec"},
                                              {"host", "nimbo:6.0-"}, {"fallback_version", fallback}}) + "\n</plugins>\n";
    addonreg::writeSignedList(r.listFile, xml, addonreg::buildSigningKeyHex());

    std::vector<std::string> files = {"photo.dll", "codec.so", "lib/libheif.so", "lib/libde265.so",
                                      "res/a.dat", "res/b.dat", "res/c.dat", "res/d.dat"};
    // Version 20.0 is the primary, 19.0 to 1.0 are the fallbacks. All start out with the same
    // eight files and the same installation time; the steps below then spoil some of them.
    for (int v = 1; v <= 20; ++v) {
        addonreg::PoolVersion pv;
        pv.name = "photo";
        pv.version = std::to_string(v) + ".0";
        pv.time = "2021-09-23 18:30:00";
        pv.files = files;
        addonreg::installPoolVersion(r.pool, pv);
        const std::string dir = r.pool + "/photo_" + pv.version;
        // Deleted only after the installation, so the version is still installed with photo.dll
        // among its files while the file itself is gone.
        if (v == 20 && !primaryHasPlugin)
            std::filesystem::remove(dir + "/photo.dll");
        // Seventeen versions get a file dated five and a half hours after their installation time
        // of 18:30. Together with 2.0, spoiled after the loop, that makes eighteen refusals, and
        // only 1.0 is left untouched at the end of the fallback list.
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

// The layout is built once per call, outside the timed loop, so the figure covers repeated lookups
// over an unchanged registry. The last answer outlives the loop and is checked afterwards.
void BM_LookupReachingFallback(benchmark::State& state)
{
    const Registry r = layOut(false);
    std::u16string answer;
    for (auto _ : state) {
        answer = getPhotoPluginDllPath(u"photo.dll");
        benchmark::DoNotOptimize(answer);
    }
    // The expected answer is the version's directory, not the path of the DLL in it. Widening char
    // by char is a correct conversion to UTF-16 only while the path is ASCII.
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

// The small registry of the hostile layouts; answers the primary directory.
std::string layOutSmall(const Registry& r)
{
    // Replaces only the pool and the list; the registry key and setup.cfg must already be there
    // from layOut. The twenty large versions go first, so that just 2.0 and 1.0 remain.
    std::error_code ec;
    std::filesystem::remove_all(r.pool, ec);
    addonreg::writeSignedList(r.listFile,
                              "<plugins>" + addonreg::pluginElement("plugin", {{"name", "photo"}, {"version", "2.0"},
                                  {"type", "codec"}, {"host", "nimbo"}, {"fallback_version", "1.0"}}) + "</plugins>",
                              addonreg::buildSigningKeyHex());
    for (const char* v : {"2.0", "1.0"}) {
        addonreg::PoolVersion pv;
        pv.name = "photo";
        pv.version = v;
        pv.time = "2021-09-23 18:30:00";
        pv.files = {"photo.dll", "codec.so"};
        addonreg::installPoolVersion(r.pool, pv);
    }
    return r.pool + "/photo_2.0";
}

// Rewrites the attribute file of version 2.0 with a chosen file list. The other attributes stay
// fixed, so a layout varies nothing but the content paths.
void writeAttribute(const std::string& dir, const std::vector<std::string>& files)
{
    addonreg::writeAttributeFile(dir, addonreg::pluginElement("plugin", {{"name", "photo"}, {"version", "2.0"},
                                          {"type", "codec"}, {"host", "nimbo"}, {"time", "2021-09-23 18:30:00"}},
                                      files));
}

// The old file has to go first, because mkfifo fails on a path that exists. A plain blocking open
// of a FIFO for reading waits until a writer appears, and here none ever does.
void fifoAt(const std::string& path)
{
    std::filesystem::remove(path);
    mkfifo(path.c_str(), 0600);
}

// Nests directories named "c" by stepping from descriptor to descriptor. 2000 levels add 4000
// characters to the path, close to the 4096 Linux accepts in one call, so full paths are avoided.
// Only the current level stays open, and a failed openat ends the loop.
void chain(const std::string& dir, int levels)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        mkdirat(fd, "c", 0755);
        const int next = openat(fd, "c", O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
    }
    if (fd >= 0)
        close(fd);
}

// Removes what chain made, deepest level first, since a directory must be empty to be unlinked. It
// keeps a descriptor for every level on the way down, because each unlinkat needs the parent: 2001
// at once for 2000 levels.
void unchain(const std::string& dir, int levels)
{
    std::vector<int> fds{open(dir.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 0; i < levels && fds.back() >= 0; ++i)
        fds.push_back(openat(fds.back(), "c", O_RDONLY | O_DIRECTORY));
    for (size_t i = fds.size() - 1; i > 0; --i) {
        if (fds[i] >= 0)
            close(fds[i]);
        unlinkat(fds[i - 1], "c", AT_REMOVEDIR);
    }
    close(fds[0]);
}

struct Hostile {
    const char* name;
    // Runs after the small registry is complete and changes it in place.
    std::function<void(const Registry&, const std::string& primary)> layOut;
    // May be empty; runHostile tests it before calling.
    std::function<void(const std::string& primary)> cleanUp;
};

// Google Benchmark may call this several times while it settles the iteration count, so each call
// rebuilds everything. The order matters: layOutSmall empties the pool, so the hostile part has to
// come last.
void runHostile(benchmark::State& state, const Hostile& h)
{
    // The previous layout may have left a FIFO where the writers write.
    std::error_code ec;
    std::filesystem::remove_all(g_root + "/home/.local/share/Tavrin", ec);
    const Registry r = layOut(true);
    const std::string primary = layOutSmall(r);
    h.layOut(r, primary);
    std::u16string answer;
    for (auto _ : state) {
        answer = getPhotoPluginDllPath(u"photo.dll");
        benchmark::DoNotOptimize(answer);
    }
    // Any non-empty answer passes, since depending on the layout the primary, the fallback or a
    // default may be right.
    if (answer.empty())
        state.SkipWithError("the answer of a wrong argument");
    if (h.cleanUp)
        h.cleanUp(primary);
}

void registerHostile()
{
    // Static because the registered lambdas keep references to the elements and run from main
    // after this function has returned.
    static const std::vector<Hostile> layouts = {
        {"FifoList", [](const Registry& r, const std::string&) { fifoAt(r.listFile); }, nullptr},
        {"FifoAttributeFile", [](const Registry&, const std::string& p) { fifoAt(p + "/__attr.plg"); }, nullptr},
        {"LinkLattice24Levels",
         [](const Registry&, const std::string& p) {
             for (int k = 0; k <= 24; ++k)
                 std::filesystem::create_directories(p + "/lattice/" + std::to_string(k));
             // Directories 0 to 23 each hold two links, a and b, to the next one. The 48 links
             // give 2 to the power of 24, or 16777216, different paths from 0 to 24. A target such
             // as "../1" resolves from the directory holding the link.
             for (int k = 0; k < 24; ++k)
                 for (const char* n : {"a", "b"})
                     std::filesystem::create_directory_symlink("../" + std::to_string(k + 1),
                                                               p + "/lattice/" + std::to_string(k) + "/" + n);
             writeAttribute(p, {"photo.dll", "lattice"});
         },
         nullptr},
        {"DotDotContentPath",
         [](const Registry&, const std::string& p) {
             // Forty steps up are far more than the nine levels between the primary and g_root,
             // and ".." at the file system root stays there.
             std::string up;
             for (int i = 0; i < 40; ++i)
                 up += "../";
             writeAttribute(p, {"photo.dll", up});
         },
         nullptr},
        {"Chain2000Levels",
         [](const Registry&, const std::string& p) {
             chain(p, 2000);
             writeAttribute(p, {"photo.dll", "c"});
         },
         [](const std::string& p) { unchain(p, 2000); }},
        {"DirectoryOverTheEntryBound",
         [](const Registry&, const std::string& p) {
             std::filesystem::create_directories(p + "/many");
             // Counting from 0 to 20000 inclusive makes 20001 empty files; each descriptor is
             // closed at once.
             for (int i = 0; i <= 20000; ++i)
                 close(open((p + "/many/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
             writeAttribute(p, {"photo.dll", "many"});
         },
         nullptr},
        {"AttributeFile256KiBOfEmptyElements",
         [](const Registry&, const std::string& p) {
             std::string xml = "<plugin name=\"photo\" version=\"2.0\" type=\"codec\" host=\"nimbo\">";
             // Stops at 262081 characters; the closing tag brings the text to 262090, just under
             // 256 KiB (262144).
             while (xml.size() < (256u << 10) - 64)
                 xml += "<a/>";
             addonreg::writeAttributeFile(p, xml + "</plugin>");
         },
         nullptr},
        {"AttributeFile16MiBOfEmptyElements",
         [](const Registry&, const std::string& p) {
             std::string xml = "<plugin name=\"photo\" version=\"2.0\" type=\"codec\" host=\"nimbo\">";
             // Reserving the full size up front spares the string its repeated regrowth over some
             // four million small appends.
             xml.reserve(16u << 20);
             while (xml.size() < (16u << 20) - 64)
                 xml += "<a/>";
             addonreg::writeAttributeFile(p, xml + "</plugin>");
         },
         nullptr},
    };
    for (const Hostile& h : layouts)
        benchmark::RegisterBenchmark((std::string("BM_Hostile/") + h.name).c_str(),
                                     [&h](benchmark::State& s) { runHostile(s, h); })
            ->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LookupReachingFallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupPrimaryHit)->Unit(benchmark::kMillisecond);

} // namespace

// g_root must be set and the hostile layouts registered before RunSpecifiedBenchmarks. The final
// removal uses the error_code overload, so a failure there neither throws nor changes the exit
// status.
int main(int argc, char** argv)
{
    g_root = benchutil::setUpMachine("addonseek-bench");
    registerHostile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_root, ec);
    return 0;
}
