// The installed-files test: nothing in an add-on directory may have been written after the
// installation time recorded in its attribute file (plus one second).
#pragma once

#include "platform/addonformat/addonformat.h"
#include <cstddef>
#include <string>

namespace addonseek {

// Bounds of the walk. An installed add-on is a few dozen files a few levels deep; a tree
// beyond these is not one, and fails the check as soon as the walk meets the bound.
constexpr size_t kMaxInstalledEntries = addonformat::kMaxInstalledEntries; // entries examined in one check
constexpr int kMaxInstalledDepth = addonformat::kMaxInstalledDepth;         // directory levels below the add-on directory

// `time` is the record's installation date-time (local time); when it does not parse, no
// file passes. `fileList` is "", "*.*" (everything below the directory), "<none>" (case
// ignored: nothing is checked) or ';'-separated paths relative to `directory`; listed
// paths that do not exist are skipped. download.7z and __attr.plg are never checked.
//
// The check stays inside `directory`: a listed path whose ".." parts climb above it, or
// that passes through a symbolic link, fails the check; symbolic links below it are
// compared by their own last-write time and never followed. Each directory is walked once.
bool checkInstalledFiles(const std::wstring& directory, const std::wstring& time,
                         const std::wstring& fileList);

} // namespace addonseek
