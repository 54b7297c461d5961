// The photo add-on as the registry fixtures write it: its list entries and its installed
// versions. Header-only, on the registry writer alone, so that every suite that lays out an
// add-on registry (addonseek's and the runtime's) writes the same records.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/addon-registry/RegistryWriter.h"

namespace addontest {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The installation time every fixture uses, and the file times that pass / fail it.
constexpr const char* kInstallTime = "2021-09-23 18:30:00";

// A <plugin> list entry for photo.
inline std::string entry(const std::string& version, const std::string& fallback = "", const Attributes& extra = {})
{
    Attributes a = {{"name", "photo"}, {"version", version}, {"type", "codec"}, {"host", "nimbo"}};
    if (!fallback.empty())
        a.emplace_back("fallback_version", fallback);
    a.insert(a.end(), extra.begin(), extra.end());
    return addonreg::pluginElement("plugin", a);
}

// Version `version` of photo installed in `pool` at kInstallTime, with `files`.
inline bool installPhoto(const std::string& pool, const std::string& version, const std::vector<std::string>& files,
                         const Attributes& extra)
{
    addonreg::PoolVersion v;
    v.name = "photo";
    v.version = version;
    v.time = kInstallTime;
    v.files = files;
    v.extra = extra;
    return addonreg::installPoolVersion(pool, v);
}

} // namespace addontest
