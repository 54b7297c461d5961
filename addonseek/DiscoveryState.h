// The process-wide values of installation discovery, filled on first use and kept until
// the process ends (callers use the library from one thread at a time, so no lock).
#pragma once

#include <string>

#include "platform/registry/registry.h"

namespace addonseek {

struct DiscoveryState {
    int pdfMode = -1;              // -1 not yet known, else 0/1
    std::wstring distribution;     // kept once non-empty
    std::wstring appData;          // kept once non-empty
    int storePackage = -1;         // -1 not yet known
    std::wstring storeAppData;     // kept once non-empty
    bool versionKnown = false;
    std::wstring version;          // the cached product version
    reg::Key userHive;             // kept once opened
    std::wstring addonBase;        // set by the check tool: the add-on base to inspect
};

DiscoveryState& discoveryState();

// Forgets every kept value (the tests' way to start a fresh process).
void resetDiscoveryState();

} // namespace addonseek
