// Reading the two files of the add-on registry: the signed plugin list of a channel and
// the attribute file of one installed add-on version.
#pragma once

#include "platform/addonformat/addonformat.h"
#include <string>

#include "addonseek/PluginRecord.h"
#include "addonseek/RegistryDocument.h"
#include "addonseek/PluginRules.h"

namespace addonseek {

// A plugin list larger than this is not a plugin list and is refused unread.
constexpr size_t kMaxRegistryFileSize = addonformat::kMaxListFileSize;

// An attribute file describes one installed version: its record and the paths of its
// files. It is neither signed nor small by construction, so it is bounded to what such a
// description needs: at most 256 KiB, and at most 4096 XML nodes (elements, comments,
// declarations, text runs) counted before anything is parsed. A larger file is refused.
constexpr size_t kMaxAttributeFileSize = addonformat::kMaxAttributeFileSize;
constexpr size_t kMaxAttributeFileNodes = addonformat::kMaxAttributeFileNodes;

// Reads a whole regular file (at most `maxBytes`) in one go; a FIFO, a device or a
// directory in the file's place is refused without waiting on it.
bool readWholeFile(const std::wstring& path, std::string& bytes, size_t maxBytes = kMaxRegistryFileSize);

// plugin.plg at `path`: read once; the signature is checked on those bytes, and the same
// bytes (less the trailer) are deciphered and parsed. The document element must be
// "plugins" (trimmed, case ignored) and pass the list-wide distribution rule; the first
// child element "plugin" (trimmed, case ignored) whose name equals `pluginName` and that
// passes the record rules (host rule skipped) gives `version` and `fallbackVersion`.
bool readPluginListFile(const std::wstring& path, const std::wstring& pluginName,
                        const RuleContext& context, std::wstring& version,
                        std::wstring& fallbackVersion);

// `directory` + "/__attr.plg" (within the bounds above): deciphered and parsed; its
// document element, whatever its name, is read into `record`.
bool readAttributeFile(const std::wstring& directory, PluginRecord& record);
// The same on the file's bytes (the fuzz target's entry).
DocumentResult readAttributeBytes(const std::string& bytes, PluginRecord& record);

} // namespace addonseek
