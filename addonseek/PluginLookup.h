// The lookup behind getPhotoPluginDllPath: the add-on directories, the primary search in
// the pool for the listed version, and the fallback search over the listed older versions.
#pragma once

#include <string>
#include <vector>

#include "addonseek/PluginRules.h"

namespace addonseek {

enum class AddonDirKind { List = 0, Pool = 1, Data = 2, Install = 3 };

// The channel this library reads, and the platform tag of the registry.
extern const std::wstring kChannelName;   // "nimbo"
extern const std::wstring kPlatformTag;   // "win-i386"

// The user add-on base: application-data folder + "/Tavrin/orrin".
std::wstring userAddonBase();
// List: base/addons/list/win-i386/<product version>/nimbo; Pool: base/addons/pool/win-i386;
// Data: base/addons/data/win-i386; Install: office directory + "/addons".
std::wstring addonDirectory(AddonDirKind kind, bool useVersionCache);

// The rule context of this process (distribution number, channel, product version).
RuleContext lookupRuleContext(bool useVersionCache);

bool readPluginListEntry(const std::wstring& pluginName, std::wstring& version,
                         std::wstring& fallbackVersion, bool useVersionCache);
bool findPoolPluginDirectory(const std::wstring& pluginName, bool useVersionCache,
                             std::wstring& directory);
std::wstring findFallbackPluginDirectory(const std::wstring& pluginName,
                                         const std::vector<std::wstring>& fallbackVersions);
// Never empty: the default is the Install directory + "/" + plugin name.
std::wstring lookupPluginDirectory(const std::wstring& pluginName, const std::wstring& fileName,
                                   bool useVersionCache);

} // namespace addonseek
