// The installed-files test of an add-on directory: nothing in it may have been written
// after the installation time of its attribute file plus one second (local time).
#pragma once

#include <QString>

namespace cor::addons {

// The rule book's check (platform/addonformat/rulebook.h) with the runtime's row: the time
// is read exactly as "yyyy-MM-dd hh:mm:ss".
//
// `fileList` is "" or "*.*" (everything below the directory but download.7z and
// __attr.plg), "<none>" (case ignored: nothing checked) or ';'-separated paths relative to
// `directory` (missing ones skipped). A `time` that does not parse passes nothing.
//
// The walk stays inside `directory`: a listed path that climbs above it or passes through a
// symbolic link fails; links below it count by their own time and are never followed; each
// directory is walked once, without recursion, and the walk fails past
// addonformat::kMaxInstalledEntries entries or kMaxInstalledDepth levels.
bool checkInstalledFiles(const QString& directory, const QString& time, const QString& fileList);

} // namespace cor::addons
