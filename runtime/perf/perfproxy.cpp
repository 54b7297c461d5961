// PerfProxy: starting and stopping the probe library and the forwarders.
#include "runtime/perf/perfproxy.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "platform/shell/cmdline.h"
#include "platform/system/unicode.h"

namespace PerfProxy {

bool g_timeProbeEnabled = false;

namespace {

using VoidFn = void (*)();
using LogFn = void (*)(uint16_t, uint16_t, uint16_t);
using Log2Fn = void (*)(uint16_t, const char*, const char*, uint16_t*, uint16_t*);
using StubFn = void (*)(const char*, uint16_t);
using StrTableFn = uint16_t (*)(const char*);
using LogPathFn = int (*)(wchar_t*, int);
using PerfCountFn = int64_t (*)();

// The entry addresses: written before "TimeProbeInit" runs, read with relaxed loads (a
// plain load on this machine) by the forwarders, cleared when the library is unloaded.
struct Entries {
    // A null slot means the function is not bound, and its forwarder then does nothing. Each slot
    // is bound in start() and reset in clearEntries(), so a new one belongs in both.
    std::atomic<VoidFn> init{nullptr}, term{nullptr}, termForce{nullptr};
    std::atomic<LogFn> logBegin{nullptr}, logEnd{nullptr};
    std::atomic<Log2Fn> logBegin2{nullptr}, logEnd2{nullptr};
    std::atomic<StrTableFn> addToStrTable{nullptr};
    std::atomic<StubFn> stubBegin{nullptr}, stubEnd{nullptr};
    std::atomic<LogPathFn> logFilePath{nullptr};
    std::atomic<PerfCountFn> beginPerfCount{nullptr};
};
Entries g_entries;

// The probe object: the loaded library and its path; exists from the first use to the stop.
struct Probe {
    modules::HMODULE module = nullptr;
    std::wstring path;
};

// Starts not yet matched by a stop. It is separate from g_probe because a forced stop deletes the
// probe but leaves the count.
std::atomic<int> g_uses{0};
std::mutex g_probeLock;
Probe* g_probe = nullptr;

constexpr char kSwitchKey[] = "SOFTWARE\\Tavrin\\Office\\6.0\\plugins\\timeprobe";
constexpr size_t kMaxDir = 260;

// Fn is deduced from the slot, so the looked-up address gets exactly the type its forwarder calls
// it with.
template <class Fn>
void bind(std::atomic<Fn>& slot, modules::HMODULE m, const char* name)
{
    slot.store(modules::getProc<Fn>(m, name), std::memory_order_relaxed);
}

// Has to cover every slot of Entries: one left out would still point into the library after
// freeLibrary.
void clearEntries()
{
    g_entries.init = nullptr;
    g_entries.term = nullptr;
    g_entries.termForce = nullptr;
    g_entries.logBegin = nullptr;
    g_entries.logEnd = nullptr;
    g_entries.logBegin2 = nullptr;
    g_entries.logEnd2 = nullptr;
    g_entries.addToStrTable = nullptr;
    g_entries.stubBegin = nullptr;
    g_entries.stubEnd = nullptr;
    g_entries.logFilePath = nullptr;
    g_entries.beginPerfCount = nullptr;
}

// The registry switch: the folder when "enable" reads as non-zero, else "" (also when
// "dir" cannot be read or does not fit its 260 characters).
std::wstring registryProbeFolder()
{
    reg::Key key;
    if (reg::openKey(reg::Key::currentUser(), kSwitchKey, reg::KEY_READ, key) != reg::ERROR_SUCCESS)
        return std::wstring();
    uint32_t enable = 0;
    // A missing "enable" value and a stored 0 both mean switched off, and "dir" is then not read.
    if (reg::queryDword(key, "enable", enable) != reg::ERROR_SUCCESS || enable == 0)
        return std::wstring();
    std::wstring folder;
    if (reg::queryString(key, L"dir", folder, nullptr, kMaxDir + 1) != reg::ERROR_SUCCESS)
        return std::wstring();
    return folder;
}

// Finds the library this code was loaded from by the address of one of its own functions, not the
// program's folder. A path such as "/opt/suite/libcor.so" gives "/opt/suite"; a path without a
// slash is returned whole.
std::wstring ownModuleFolder()
{
    const std::wstring path = sys::utf8ToWide(modules::moduleFileNameOf(reinterpret_cast<const void*>(&PerfEnvInitImpl)));
    const size_t slash = path.find_last_of(L'/');
    return slash == std::wstring::npos ? path : path.substr(0, slash);
}

// Chooses the folder, loads the library, binds the entries and runs its init, in that order. Any
// early return leaves probe.module null and binds nothing. The Probe object stays in g_probe all
// the same, so further starts do not try again until a stop has deleted it.
void start(Probe& probe, const wchar_t* dir)
{
    const std::wstring given = dir ? std::wstring(dir) : std::wstring();
    std::wstring folder;
    // The command line takes precedence over the registry. This is a substring test, so a longer
    // switch that begins with "-TimeProbe" counts too. Without the switch, dir does not choose the
    // probe folder.
    if (shell::getCommandLine().find(L"-TimeProbe") != std::wstring::npos)
        folder = given.empty() ? ownModuleFolder() : given;
    else
        folder = registryProbeFolder();
    if (folder.empty())
        return;
    probe.path = folder + L"/timeprobe.dll";
    // The loader shows no error boxes here; only the search folder is set for the load.
    const std::string previous = modules::getDllDirectory();
    // The caller's folder is searched for the library's own dependencies even when the probe
    // folder came from the registry. The setting must be in place before loadLibrary and is put
    // back right after it, whether or not the load worked.
    if (!given.empty())
        modules::setDllDirectory(given.c_str());
    probe.module = modules::loadLibrary(probe.path);
    if (!given.empty())
        modules::setDllDirectory(previous.empty() ? nullptr : &previous);
    if (!probe.module)
        return;
    // Set before the slots are filled. A KPerfScope that sees the flag early reaches a forwarder
    // whose slot is still null, and that call does nothing.
    g_timeProbeEnabled = true;
    modules::HMODULE m = probe.module;
    bind(g_entries.init, m, "TimeProbeInit");
    bind(g_entries.term, m, "TimeProbeTerm");
    bind(g_entries.termForce, m, "TimeProbeTermForce");
    bind(g_entries.logBegin, m, "PerfLogBegin");
    bind(g_entries.logEnd, m, "PerfLogEnd");
    bind(g_entries.logBegin2, m, "PerfLogBegin2");
    bind(g_entries.logEnd2, m, "PerfLogEnd2");
    bind(g_entries.addToStrTable, m, "AddToStrTable");
    bind(g_entries.stubBegin, m, "PerfStubBegin");
    bind(g_entries.stubEnd, m, "PerfStubEnd");
    bind(g_entries.logFilePath, m, "TimeProbeGetLogFilePath");
    bind(g_entries.beginPerfCount, m, "TimeProbeGetBeginPerfCount");
    // Runs last, so the library finds the slots already filled if its init calls a timing function
    // here. An absent init is skipped and the probe still counts as enabled.
    if (VoidFn init = g_entries.init.load())
        init();
}

// Caller holds g_probeLock.
void stopLocked()
{
    if (!g_probe)
        return;
    // A library with "TimeProbeTerm" is ended but kept loaded with its entries bound; one without
    // it is unbound and unloaded. The flag drops first in both cases, so new KPerfScope objects
    // stop forwarding before the library ends.
    if (VoidFn term = g_entries.term.load()) {
        g_timeProbeEnabled = false;
        term(); // the library stays loaded, so the forwarders stay valid
    } else if (g_probe->module) {
        // Nothing may call into a library that is gone.
        g_timeProbeEnabled = false;
        clearEntries();
        modules::freeLibrary(g_probe->module);
    }
    delete g_probe;
    g_probe = nullptr;
}

} // namespace

// The lock is held through the whole start, so a second caller returns only after the first has
// finished loading. It also means "TimeProbeInit" must not call the start or stop functions of
// this file: the lock is not recursive.
void PerfEnvInitImpl(const wchar_t* dir)
{
    std::lock_guard<std::mutex> lock(g_probeLock);
    // Both conditions matter. After PerfEnvTermForce the probe is gone but the count may still be
    // 2; a further start then makes it 3 and loads nothing. The count has to fall to 0 before a
    // start loads the library again.
    if (g_uses.fetch_add(1) == 0 && !g_probe) {
        g_probe = new Probe;
        start(*g_probe, dir);
    }
}

void PerfEnvTermImpl()
{
    std::lock_guard<std::mutex> lock(g_probeLock);
    int uses = g_uses.load();
    if (uses <= 0)
        return; // more stops than starts: nothing to release
    // fetch_sub returns the count before the subtraction, so 1 marks the last use. After two
    // starts, the first stop sees 2 and leaves the probe running, and the second sees 1 and ends
    // it.
    if (g_uses.fetch_sub(1) == 1)
        stopLocked();
}

// Leaves g_uses alone, so callers still make their matching PerfEnvTermImpl calls. Those bring the
// count down, and stopLocked returns at once because g_probe is already null.
void PerfEnvTermForce()
{
    std::lock_guard<std::mutex> lock(g_probeLock);
    if (VoidFn force = g_entries.termForce.load())
        force();
    stopLocked();
}

// The forwarders take no lock, to keep timing calls cheap. Each loads its slot once into a local,
// so the pointer tested is the pointer called even if the slot is cleared in between.
void PerfLogBegin(uint16_t a, uint16_t b, uint16_t c)
{
    if (LogFn f = g_entries.logBegin.load(std::memory_order_relaxed))
        f(a, b, c);
}

void PerfLogEnd(uint16_t a, uint16_t b, uint16_t c)
{
    if (LogFn f = g_entries.logEnd.load(std::memory_order_relaxed))
        f(a, b, c);
}

void PerfLogBegin2(uint16_t id, const char* text1, const char* text2, uint16_t* p1, uint16_t* p2)
{
    if (Log2Fn f = g_entries.logBegin2.load(std::memory_order_relaxed))
        f(id, text1, text2, p1, p2);
}

void PerfLogEnd2(uint16_t id, const char* text1, const char* text2, uint16_t* p1, uint16_t* p2)
{
    if (Log2Fn f = g_entries.logEnd2.load(std::memory_order_relaxed))
        f(id, text1, text2, p1, p2);
}

void PerfStubBegin(const char* text, uint16_t n)
{
    if (StubFn f = g_entries.stubBegin.load(std::memory_order_relaxed))
        f(text, n);
}

void PerfStubEnd(const char* text, uint16_t n)
{
    if (StubFn f = g_entries.stubEnd.load(std::memory_order_relaxed))
        f(text, n);
}

int PerfEnvGetLogFilePath(wchar_t* buffer, int size)
{
    if (LogPathFn f = g_entries.logFilePath.load(std::memory_order_relaxed))
        return f(buffer, size);
    return 0;
}

int64_t TimeProbeGetBeginPerfCount()
{
    if (PerfCountFn f = g_entries.beginPerfCount.load(std::memory_order_relaxed))
        return f();
    return 0;
}

// The ids are fetched once, here. An object built before the probe starts keeps 0 and 0 for its
// whole life, which includes the static ones made by COR_PERF_SCOPE.
KEnvState::KEnvState(const char* name1, const char* name2)
{
    if (StrTableFn f = g_entries.addToStrTable.load(std::memory_order_relaxed)) {
        m_first = f(name1);
        m_second = f(name2);
    }
}

} // namespace PerfProxy
