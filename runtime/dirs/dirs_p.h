// Shared pieces of the directory family's sources.
#pragma once

#include <QString>

namespace cor::dirs::detail {

// A shell special folder, through the "User Shell Folders" registry reader when
// `fromRegistry`, else the shell (current path, not created); "" on failure.
QString specialFolder(int csidl, bool fromRegistry);
// The product switch Support/GetWinSpecialFoldersFromReg (AllConfigFiles | AppGroup).
bool foldersFromRegistry();
// Makes the directory and its parents (the result is not examined); answers `path`.
QString created(const QString& path);

} // namespace cor::dirs::detail
