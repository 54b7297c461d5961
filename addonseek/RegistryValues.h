// Registry reads of installation discovery: text values read in the 32-bit view, first
// from the interactive user's hive, then from the machine hive.
#pragma once

#include <string>

#include "platform/registry/registry.h"

namespace addonseek {

// Opens `key` below `root` for reading (32-bit view), reads `value` into a 260-character
// buffer. Succeeds only for REG_SZ and REG_EXPAND_SZ (taken as stored, not expanded).
bool readRegistryString(const reg::Key& root, const std::wstring& key, const std::wstring& value,
                        std::wstring& out);

// The user hive first (when it can be opened), then HKEY_LOCAL_MACHINE.
bool readUserThenMachine(const std::wstring& key, const std::wstring& value, std::wstring& out);

// The interactive user's hive, opened inside an ImpersonationScope and kept for the
// process once opened; null while it cannot be opened (tried again on every call).
const reg::Key* userRegistryHive();

} // namespace addonseek
