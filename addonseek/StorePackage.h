// The store-package case: whether this process belongs to a store package, and the
// package's application-data folder.
#pragma once

#include <string>

namespace addonseek {

// Computed once: GetCurrentPackageFamilyName of kernel32, asked with no buffer, fails with
// ERROR_INSUFFICIENT_BUFFER only inside a package.
bool isStorePackage();

// Kept once non-empty: "Appdata" below Software\Tavrin\Office\6.0\Common\uwp (user hive,
// then machine hive), else the answer of pkgbridge.dll's appDataPath(false) from the office
// directory. Never written back anywhere.
std::wstring storeAppDataFolder();

// The export of the store-package companion library: a null-terminated wide text owned by
// the library, or null.
using AppDataPathFn = const wchar_t* (*)(bool local);

} // namespace addonseek
