// The installed-files test: nothing in an add-on directory may have been written after the
// installation time recorded in its attribute file (plus one second).
#pragma once

#include <string>

namespace addonseek {

// `time` is the record's installation date-time (local time); when it does not parse, no
// file passes. `fileList` is "", "*.*" (everything below the directory), "<none>" (case
// ignored: nothing is checked) or ';'-separated paths relative to `directory`; listed
// paths that do not exist are skipped. download.7z and __attr.plg are never checked.
bool checkInstalledFiles(const std::wstring& directory, const std::wstring& time,
                         const std::wstring& fileList);

} // namespace addonseek
