// PerfProxy: the suite's performance probe. When the probe is switched on (the switch
// "-TimeProbe" in the process command line, or the user's registry value
// "SOFTWARE\Tavrin\Office\6.0\plugins\timeprobe\enable" with the folder in "dir"), the
// first PerfEnvInitImpl loads "timeprobe.dll" and every timing call below is forwarded to
// it with exactly the caller's arguments. Otherwise a call costs one test of a null entry
// and does nothing.
#pragma once

#include <cstdint>

#include "runtime/core/cor_export.h"

namespace PerfProxy {

// True once the probe library has been loaded (cleared when it is stopped).
COR_EXPORT extern bool g_timeProbeEnabled;

// Counts one use; the first use starts the probe (`dir`: the probe folder for the command
// line switch, and the library search folder while it loads; may be null or empty).
COR_EXPORT void PerfEnvInitImpl(const wchar_t* dir);
// Releases one use; the last one stops the probe.
COR_EXPORT void PerfEnvTermImpl();
// "TimeProbeTermForce", then stops the probe whatever the count.
COR_EXPORT void PerfEnvTermForce();

COR_EXPORT void PerfLogBegin(uint16_t a, uint16_t b, uint16_t c);
COR_EXPORT void PerfLogEnd(uint16_t a, uint16_t b, uint16_t c);
COR_EXPORT void PerfLogBegin2(uint16_t id, const char* text1, const char* text2, uint16_t* p1, uint16_t* p2);
COR_EXPORT void PerfLogEnd2(uint16_t id, const char* text1, const char* text2, uint16_t* p1, uint16_t* p2);
COR_EXPORT void PerfStubBegin(const char* text, uint16_t n);
COR_EXPORT void PerfStubEnd(const char* text, uint16_t n);
// "TimeProbeGetLogFilePath" into a wide buffer of `size` characters; 0 without the probe.
COR_EXPORT int PerfEnvGetLogFilePath(wchar_t* buffer, int size);
// 0 without the probe.
COR_EXPORT int64_t TimeProbeGetBeginPerfCount();

// The string-table ids of two names ("AddToStrTable"); 0 and 0 without the probe.
class COR_EXPORT KEnvState {
public:
    KEnvState(const char* name1, const char* name2);
    uint16_t first() const { return m_first; }
    uint16_t second() const { return m_second; }

private:
    uint16_t m_first = 0;
    uint16_t m_second = 0;
};

// A timed scope of the runtime library: PerfLogBegin(1, ids) on entry and PerfLogEnd on
// leaving, each only while the probe is enabled at that moment.
class KPerfScope {
public:
    explicit KPerfScope(const KEnvState& state) : m_state(state)
    {
        if (g_timeProbeEnabled)
            PerfLogBegin(1, m_state.first(), m_state.second());
    }
    ~KPerfScope()
    {
        if (g_timeProbeEnabled)
            PerfLogEnd(1, m_state.first(), m_state.second());
    }
    KPerfScope(const KPerfScope&) = delete;
    KPerfScope& operator=(const KPerfScope&) = delete;

private:
    const KEnvState& m_state;
};

} // namespace PerfProxy

// Times the rest of the enclosing block under `label`; the label's KEnvState is built on
// the block's first run.
#define COR_PERF_SCOPE(label)                                                      \
    static const PerfProxy::KEnvState corPerfState_(label, "");                    \
    const PerfProxy::KPerfScope corPerfScope_(corPerfState_)
