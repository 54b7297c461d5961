// Shared pieces of the directory family's sources.
#pragma once

#include <QString>

namespace cor::dirs::detail {

// A shell special folder, through the "User Shell Folders" registry reader when
// `fromRegistry`, else the shell (current path, not created); "" on failure.
QString specialFolder(int csidl, bool fromRegistry);
// The product switch Support/GetWinSpecialFoldersFromReg (AllConfigFiles | AppGroup).
bool foldersFromRegistry();
// Makes the directory `path` and its parents (the result is not examined) and answers it.
// Nothing is made when the root it was built on is empty or relative: the path then hangs
// below "/" (or the working directory), where no per-user or machine folder belongs.
QString created(const QString& root, const QString& path);

} // namespace cor::dirs::detail
