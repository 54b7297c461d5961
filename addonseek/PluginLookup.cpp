// The plugin directory lookup.
#include "addonseek/PluginLookup.h"

#include <dirent.h>
#include <sys/stat.h>

#include "addonseek/DiscoveryState.h"
#include "addonseek/InstallDiscovery.h"
#include "addonseek/InstalledFiles.h"
#include "addonseek/LookupTrace.h"
#include "addonseek/RegistryReader.h"
#include "addonseek/WideText.h"

namespace addonseek {

// Decides which directory a plugin is used from. lookupPluginDirectory first prepares the default
// answer, then tries the listed version in the pool, then the listed fallback versions, and
// returns the first directory that passes. Paths come from addonDirectory, the version data from
// the plugin list, and each candidate is judged by its own attribute file and installed files.
// Refusals inside a step are mostly reported through traceNote and make the lookup move on; they
// do not reach the caller as errors.
const std::wstring kChannelName = L"nimbo";
const std::wstring kPlatformTag = L"win-i386";

namespace {

bool isDirectory(const std::wstring& path)
{
    struct stat st {};
    return ::stat(toUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory that cannot be opened counts as empty. The "." and ".." entries are skipped because
// they appear in empty directories too.
bool hasAnyEntry(const std::wstring& path)
{
    DIR* dir = opendir(toUtf8(path).c_str());
    if (!dir)
        return false;
    bool any = false;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") {
            any = true;
            break;
        }
    }
    closedir(dir);
    return any;
}

// Accepts an entry of whatever kind, a directory included, and follows symbolic links.
bool pathExists(const std::wstring& path)
{
    struct stat st {};
    return ::stat(toUtf8(path).c_str(), &st) == 0;
}

std::string q(const std::wstring& s)
{
    return "\"" + toUtf8(s) + "\"";
}

} // namespace

std::wstring userAddonBase()
{
    // A base set in the discovery state wins over the application-data folder, and moves the list,
    // pool and data directories together; the install directory does not depend on it.
    const DiscoveryState& state = discoveryState();
    if (!state.addonBase.empty())
        return state.addonBase;
    return appDataFolder() + L"/Tavrin/orrin";
}

std::wstring addonDirectory(AddonDirKind kind, bool useVersionCache)
{
    // useVersionCache matters for List alone, the one path that contains the product version.
    switch (kind) {
    case AddonDirKind::List:
        return userAddonBase() + L"/addons/list/" + kPlatformTag + L"/" + productVersion(useVersionCache)
               + L"/" + kChannelName;
    case AddonDirKind::Pool:
        return userAddonBase() + L"/addons/pool/" + kPlatformTag;
    case AddonDirKind::Data:
        return userAddonBase() + L"/addons/data/" + kPlatformTag;
    case AddonDirKind::Install:
        return findOfficeDirectory() + L"/addons";
    }
    return std::wstring();
}

RuleContext lookupRuleContext(bool useVersionCache)
{
    // The three members have the same type, so the order here must follow RuleContext's
    // declaration; a swap would still compile.
    return RuleContext{distributionNumber(), kChannelName, productVersion(useVersionCache)};
}

bool readPluginListEntry(const std::wstring& pluginName, std::wstring& version,
                         std::wstring& fallbackVersion, bool useVersionCache)
{
    const std::wstring file = joinPath(addonDirectory(AddonDirKind::List, useVersionCache), L"plugin.plg");
    return readPluginListFile(file, pluginName, lookupRuleContext(useVersionCache), version, fallbackVersion);
}

namespace {

// The record's installed files in `d` are there and unchanged since the record's time.
bool installedFilesUnchanged(const std::wstring& d, const PluginRecord& record)
{
    // A record without files is refused, since there would be nothing to compare with its time.
    const std::wstring files = record.fileList();
    if (files.empty()) {
        traceNote(2, "refused: the record lists no installed files");
        return false;
    }
    if (!checkInstalledFiles(d, record.time, files)) {
        traceNote(2, "refused: installed files changed after " + q(record.time));
        return false;
    }
    return true;
}

bool poolPluginDirectory(const std::wstring& pluginName, bool useVersionCache, std::wstring& directory)
{
    // `directory` is written only after the last check has passed, so a refused candidate leaves
    // the caller's value alone.
    std::wstring version;
    std::wstring fallback;
    if (!readPluginListEntry(pluginName, version, fallback, useVersionCache))
        return false;
    const std::wstring d = addonDirectory(AddonDirKind::Pool, useVersionCache) + L"/" + pluginName + L"_" + version;
    traceNote(1, "primary candidate " + toUtf8(d));
    if (!isDirectory(d) || !hasAnyEntry(d)) {
        traceNote(2, "refused: missing or empty directory");
        return false;
    }
    PluginRecord record;
    if (!readAttributeFile(d, record))
        return false;
    const RuleContext context = lookupRuleContext(useVersionCache);
    // The host rule is skipped for the attribute file (skipHost is true), though recordRefusal
    // still wants a non-empty host.
    if (const char* why = recordRefusal(record, true, context)) {
        traceNote(2, std::string("refused: the attribute file's record: ") + why);
        return false;
    }
    if (record.name != pluginName) {
        traceNote(2, "refused: record name " + q(record.name) + " is not " + q(pluginName));
        return false;
    }
    // Whatever text stands in `abandon` withdraws the version; its content is not interpreted.
    if (!record.abandon.empty()) {
        traceNote(2, "refused: version withdrawn (abandon " + q(record.abandon) + ")");
        return false;
    }
    // This compares text, not version numbers: a record saying "1.2" does not match a listed
    // "1.2.0", although compareVersions would call them equal.
    if (record.version != version) {
        traceNote(2, "refused: record version " + q(record.version) + " is not the listed " + q(version));
        return false;
    }
    if (!installedFilesUnchanged(d, record))
        return false;
    directory = d;
    return true;
}

// One fallback candidate, `pool`/<plugin>_<version>.
bool fallbackCandidateUsable(const std::wstring& d, const RuleContext& context)
{
    // The caller has built this path from a listed fallback version; the record then passes the
    // same rules and installed-files check as in the primary search.
    traceNote(1, "fallback candidate " + toUtf8(d));
    if (!isDirectory(d)) {
        traceNote(2, "refused: no such directory");
        return false;
    }
    PluginRecord record;
    if (!readAttributeFile(d, record))
        return false;
    if (const char* why = recordRefusal(record, true, context)) {
        traceNote(2, std::string("refused: the attribute file's record: ") + why);
        return false;
    }
    if (!installedFilesUnchanged(d, record))
        return false;
    traceNote(2, "accepted");
    return true;
}

} // namespace

// Every step below fails as a whole when something inside it throws (an allocation under
// memory pressure): the lookup then goes on to its next step, as it does for a missing
// file, and ends at the default answer.
bool findPoolPluginDirectory(const std::wstring& pluginName, bool useVersionCache,
                             std::wstring& directory)
{
    try {
        return poolPluginDirectory(pluginName, useVersionCache, directory);
    } catch (...) {
        return false;
    }
}

std::wstring findFallbackPluginDirectory(const std::wstring& pluginName,
                                         const std::vector<std::wstring>& fallbackVersions)
{
    if (fallbackVersions.empty())
        return std::wstring();
    try {
        // This search takes the cached product version whatever the caller of
        // lookupPluginDirectory asked for, as the function has no parameter for it.
        const std::wstring pool = addonDirectory(AddonDirKind::Pool, true);
        if (!isDirectory(pool)) {
            traceNote(1, "pool " + toUtf8(pool) + " does not exist");
            return std::wstring();
        }
        const RuleContext context = lookupRuleContext(true);
        // The first usable candidate wins, so the order of the list is the order of preference:
        // with versions "2.1" and "2.0", the directory ending in _2.0 is examined only if the one
        // ending in _2.1 is refused.
        for (const std::wstring& f : fallbackVersions) {
            // The inner try limits an exception to one candidate; with the outer one alone, it
            // would end the whole search.
            try {
                std::wstring d = pool + L"/" + pluginName + L"_" + f;
                if (fallbackCandidateUsable(d, context))
                    return d;
            } catch (...) {
                // this candidate could not be examined: the next one
            }
        }
    } catch (...) {
    }
    return std::wstring();
}

std::wstring lookupPluginDirectory(const std::wstring& pluginName, const std::wstring& fileName,
                                   bool useVersionCache)
{
    // Without an office directory (none found, or no memory to find it) the default is
    // "/addons/" + plugin name.
    std::wstring fallbackAnswer;
    // The default is built before the searches, so that each later exit, a caught exception
    // included, has an answer to return.
    try {
        fallbackAnswer = addonDirectory(AddonDirKind::Install, useVersionCache) + L"/" + pluginName;
    } catch (...) {
        fallbackAnswer = L"/addons/" + pluginName;
    }
    try {
        std::wstring primary;
        if (findPoolPluginDirectory(pluginName, useVersionCache, primary)) {
            // The directory can pass every record check and still lack the wanted file; then the
            // fallback versions are tried. Only the primary directory is tested for `fileName`.
            if (pathExists(joinPath(primary, fileName))) {
                traceNote(2, "accepted: " + toUtf8(fileName) + " is present");
                return primary;
            }
            traceNote(2, "refused: " + toUtf8(fileName) + " is missing");
        }
    } catch (...) {
    }
    try {
        std::wstring version;
        std::wstring fallback;
        // The entry is read again because findPoolPluginDirectory hands back only a directory, not
        // the fallback versions. A plugin without an entry goes straight to the default.
        if (!readPluginListEntry(pluginName, version, fallback, useVersionCache))
            return fallbackAnswer;
        const std::vector<std::wstring> versions = splitText(fallback, L';', true);
        if (versions.empty()) {
            traceNote(1, "no fallback versions listed");
            return fallbackAnswer;
        }
        std::wstring found = findFallbackPluginDirectory(pluginName, versions);
        // An empty string is how the fallback search says that no candidate was usable.
        if (!found.empty())
            return found;
    } catch (...) {
    }
    return fallbackAnswer;
}

} // namespace addonseek
