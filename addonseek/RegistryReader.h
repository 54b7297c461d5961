// Reading the two files of the add-on registry: the signed plugin list of a channel and
// the attribute file of one installed add-on version.
#pragma once

#include <string>

#include "addonseek/PluginRecord.h"
#include "addonseek/PluginRules.h"

namespace addonseek {

// Files larger than this are not registry files and are refused unread.
constexpr size_t kMaxRegistryFileSize = 16u << 20;

// Reads a whole regular file (at most kMaxRegistryFileSize bytes) in one go.
bool readWholeFile(const std::wstring& path, std::string& bytes);

// plugin.plg at `path`: read once; the signature is checked on those bytes, and the same
// bytes (less the trailer) are deciphered and parsed. The document element must be
// "plugins" (trimmed, case ignored) and pass the list-wide distribution rule; the first
// child element "plugin" (trimmed, case ignored) whose name equals `pluginName` and that
// passes the record rules (host rule skipped) gives `version` and `fallbackVersion`.
bool readPluginListFile(const std::wstring& path, const std::wstring& pluginName,
                        const RuleContext& context, std::wstring& version,
                        std::wstring& fallbackVersion);

// `directory` + "/__attr.plg": deciphered and parsed; its document element, whatever its
// name, is read into `record`.
bool readAttributeFile(const std::wstring& directory, PluginRecord& record);

} // namespace addonseek
