// Shell special folders by CSIDL, from the shell or, when the product switch
// Support/GetWinSpecialFoldersFromReg is "true" (any case), from the "User Shell Folders"
// registry values.
#pragma once

#include <string>

namespace addonseek {

// Inside an ImpersonationScope; at most 259 characters, failure gives "".
std::wstring specialFolder(int csidl);

// The registry reader: a fixed table of ten folders; up to 10 attempts 100 ms apart while
// the value is missing or empty; references to environment variables are expanded.
std::wstring specialFolderFromRegistry(int csidl);

} // namespace addonseek
