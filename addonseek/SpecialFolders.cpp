// Special folders of the lookup library.
#include "addonseek/SpecialFolders.h"

#include <chrono>
#include <thread>

#include "addonseek/ImpersonationScope.h"
#include "addonseek/InstallDiscovery.h"
#include "addonseek/ProductConfigReader.h"
#include "addonseek/RegistryValues.h"
#include "addonseek/WideText.h"
#include "platform/shell/folders.h"
#include "platform/system/environment.h"
#include "platform/system/files.h"

namespace addonseek {

namespace {

// Finds a special folder by its CSIDL, either from the shell or from registry values, as a product
// switch decides. specialFolder sets up the impersonation, reads the switch and bounds the result;
// the registry route maps the CSIDL through a fixed table, reads the value with retries and
// expands environment variables. Failure on either route ends as an empty string.
constexpr size_t kMaxPath = 260;

struct FolderEntry {
    int csidl;
    bool machine;          // HKEY_LOCAL_MACHINE, else the current user
    const wchar_t* key;
    const wchar_t* value;  // null: `direct` is the answer
    const wchar_t* direct;
};

const wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

const FolderEntry kFolders[] = {
    {shell::CSIDL_APPDATA, false, kShellFolders, L"AppData", nullptr},
    {shell::CSIDL_PERSONAL, false, kShellFolders, L"Personal", nullptr},
    {shell::CSIDL_DESKTOPDIRECTORY, false, kShellFolders, L"Desktop", nullptr},
    {shell::CSIDL_PROFILE, false, nullptr, nullptr, L"%USERPROFILE%"},
    {shell::CSIDL_LOCAL_APPDATA, false, kShellFolders, L"Local AppData", nullptr},
    {shell::CSIDL_PROGRAMS, false, kShellFolders, L"Programs", nullptr},
    {shell::CSIDL_COMMON_DOCUMENTS, true, kShellFolders, L"Common Documents", nullptr},
    {shell::CSIDL_COMMON_APPDATA, true, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", L"ProgramData", nullptr},
    {shell::CSIDL_PROGRAM_FILES_COMMON, true, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"CommonFilesDir", nullptr},
    {shell::CSIDL_PROGRAM_FILES, true, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion", L"ProgramFilesDir", nullptr},
};

} // namespace

std::wstring specialFolderFromRegistry(int csidl)
{
    const FolderEntry* entry = nullptr;
    for (const FolderEntry& e : kFolders)
        if (e.csidl == csidl)
            entry = &e;
    if (!entry)
        return std::wstring();
    // Has to come before the key and value are copied: a direct entry such as CSIDL_PROFILE holds
    // null for both, and a wstring cannot be built from null.
    if (entry->direct)
        return sys::expandEnvironmentStrings(std::wstring_view(entry->direct));

    std::wstring key = entry->key;
    std::wstring value = entry->value;
    uint32_t major = 0, minor = 0, build = 0;
    // Before major version 6 the common application data folder is read from the machine's User
    // Shell Folders key instead of ProfileList. If the version cannot be found out, the table
    // entry stands.
    if (csidl == shell::CSIDL_COMMON_APPDATA && sys::osVersion(&major, &minor, &build) && major < 6) {
        key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
        value = L"Common AppData";
    }
    // The current user is the one whose identity the thread has (the impersonated desktop
    // user inside specialFolder's scope), as for the shell's folders.
    reg::Key threadUser;
    if (!entry->machine && reg::openCurrentUser(reg::KEY_READ, threadUser) != reg::ERROR_SUCCESS)
        return std::wstring();
    // A reference, so threadUser has to stay in scope until the last attempt is over.
    const reg::Key& root = entry->machine ? reg::Key::localMachine() : threadUser;
    for (int attempt = 0; attempt < 10; ++attempt) {
        // No wait before the first attempt, so ten failures cost nine pauses, about 900 ms.
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::wstring text;
        if (readRegistryString(root, key, value, text) && !text.empty())
            return sys::expandEnvironmentStrings(std::wstring_view(text));
    }
    return std::wstring();
}

std::wstring specialFolder(int csidl)
{
    // Declared first so that the switch lookup and both folder routes run under the same identity.
    ImpersonationScope scope;
    ProductConfigReader config(findOfficeDirectory());
    std::wstring path;
    if (equalsNoCase(config.value(L"Support/GetWinSpecialFoldersFromReg"), L"true")) {
        path = specialFolderFromRegistry(csidl);
    } else if (!shell::getSpecialFolderPath(csidl, path, false)) {
        path.clear();
    }
    // The limit counts the terminating null: 259 characters pass, 260 give an empty result rather
    // than a cut-off path.
    if (path.size() >= kMaxPath)
        path.clear();
    return path;
}

} // namespace addonseek
