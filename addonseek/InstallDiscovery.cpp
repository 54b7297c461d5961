// Installation discovery of the lookup library.
#include "addonseek/InstallDiscovery.h"

#include <cwchar>

#include "addonseek/DiscoveryState.h"
#include "addonseek/ProductConfigReader.h"
#include "addonseek/RegistryValues.h"
#include "addonseek/SpecialFolders.h"
#include "addonseek/StorePackage.h"
#include "addonseek/WideText.h"
#include "platform/module/module.h"
#include "platform/profile/profile.h"
#include "platform/shell/folders.h"
#include "platform/system/files.h"

namespace addonseek {

namespace {

// Registry path words, set when the library is loaded.
const std::wstring kCompany = L"Tavrin";
const std::wstring kSuite = L"Office";

// The product mode picks the branch, so the first call may read the product configuration before
// any registry access.
std::wstring commonKey()
{
    return isPdfStandaloneProduct() ? L"Software\\" + kCompany + L"\\PDF\\Common"
                                    : L"Software\\" + kCompany + L"\\" + kSuite + L"\\6.0\\Common";
}

std::wstring uninstallKey()
{
    return isPdfStandaloneProduct()
               ? L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kCompany + L" PDF"
               : L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + kCompany + L" " + kSuite;
}

// True for directories as well as files: it only asks whether the path has attributes.
bool fileExists(const std::wstring& path)
{
    return sys::getFileAttributes(path) != sys::INVALID_FILE_ATTRIBUTES;
}

} // namespace

std::wstring executableDirectory()
{
    const std::wstring exe = fromUtf8(modules::executablePath());
    const size_t slash = exe.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : exe.substr(0, slash);
}

// The folder of the running program wins over the registry, so a program started from inside an
// installation finds that one. A registry root such as "/opt/suite" becomes "/opt/suite/office6"
// without a check that it exists.
std::wstring findOfficeDirectory()
{
    const std::wstring exeDir = executableDirectory();
    if (!exeDir.empty() && fileExists(exeDir + L"/vellite.dll"))
        return exeDir;
    std::wstring root;
    if (readUserThenMachine(commonKey(), L"InstallRoot", root))
        return root + L"/office6";
    if (readUserThenMachine(uninstallKey(), L"LocationRoot", root))
        return root + L"/office6";
    return std::wstring();
}

bool isPdfStandaloneProduct()
{
    DiscoveryState& state = discoveryState();
    if (state.pdfMode < 0) {
        // Reads from the executable's directory, not from findOfficeDirectory(): that function
        // needs the product mode for its registry keys, so calling it here could recurse without
        // end.
        ProductConfigReader config(executableDirectory() + L"/");
        state.pdfMode = equalsNoCase(config.value(L"Support/OrrinPDFStandalone"), L"true") ? 1 : 0;
    }
    return state.pdfMode == 1;
}

// With `useCache` false the kept version is neither returned nor replaced, so the file is read
// afresh.
std::wstring productVersion(bool useCache)
{
    DiscoveryState& state = discoveryState();
    if (useCache && state.versionKnown)
        return state.version;
    const std::wstring file = findOfficeDirectory() + L"/cfgs/setup.cfg";
    const wchar_t* keys[] = {L"MajorVersion", L"FirstVersion", L"SecondVersion", L"Version"};
    unsigned parts[4] = {};
    for (int i = 0; i < 4; ++i)
        parts[i] = profile::getPrivateProfileInt(L"Version", keys[i], 0, file.c_str());
    // Four 32-bit numbers of up to 10 digits and three dots take at most 43 characters, so 64 is
    // enough.
    wchar_t text[64];
    std::swprintf(text, 64, L"%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    if (useCache) {
        state.version = text;
        state.versionKnown = true;
    }
    return text;
}

std::wstring distributionNumber()
{
    DiscoveryState& state = discoveryState();
    // Empty means not found yet, so a failed lookup is repeated on the next call instead of being
    // remembered.
    if (state.distribution.empty()) {
        std::wstring value;
        if (readUserThenMachine(commonKey(), L"DistSrc", value))
            state.distribution = value;
    }
    return state.distribution;
}

std::wstring appDataFolder()
{
    DiscoveryState& state = discoveryState();
    // The package check comes first because it decides which source is asked; an empty answer is
    // not final and the next call tries again.
    if (state.appData.empty())
        state.appData = isStorePackage() ? storeAppDataFolder() : specialFolder(shell::CSIDL_APPDATA);
    return state.appData;
}

} // namespace addonseek
