// Installation discovery: the office directory, the product mode, version and distribution
// number, and the user's application-data folder, found by this library on its own from
// registry values, the product configuration files and the shell's folders.
#pragma once

#include <string>

namespace addonseek {

// Not kept: computed on every use. The executable's directory when it holds vellite.dll;
// otherwise "InstallRoot", then "LocationRoot" (keys by product mode) + "/office6"; "".
std::wstring findOfficeDirectory();

// Computed once: Support/OrrinPDFStandalone of the executable directory's configuration
// equals "true" (case ignored).
bool isPdfStandaloneProduct();

// "%u.%u.%u.%u" of section "Version" of <office>/cfgs/setup.cfg (missing: 0.0.0.0). With
// `useCache`, the first answer is kept for the process.
std::wstring productVersion(bool useCache);

// "DistSrc" (key by product mode), user hive then machine hive; kept once non-empty.
std::wstring distributionNumber();

// The store package's folder in a store-package process, else the shell's CSIDL_APPDATA
// folder; kept once non-empty.
std::wstring appDataFolder();

// The directory of the running executable (up to its last '/').
std::wstring executableDirectory();

} // namespace addonseek
