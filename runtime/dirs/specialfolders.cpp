// The special-folder reader over the registry's "User Shell Folders" values, and the
// shell's own special folders.
#include "runtime/dirs/dirs.h"
#include "runtime/dirs/dirs_p.h"

#include <QDir>

#include <chrono>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/shell/folders.h"
#include "platform/system/environment.h"
#include "platform/system/files.h"
#include "runtime/configs/configs.h"

namespace cor::dirs {

namespace {

// Finds Windows special folders by CSIDL, either from the registry or from the shell. A row of
// kFolders says where one folder is recorded; specialFolderFromRegistry() picks the row, reads its
// value with retries and expands the environment variables in it. detail::specialFolder() chooses
// between that reader and the shell by its flag, which foldersFromRegistry() can supply from the
// configuration. created() is separate and makes directories below a root that has been found.
struct FolderRow {
    int csidl;
    bool machine;
    const char* key;
    const char* value;
    // When set, this text is expanded and the registry is not read; `key` and `value` are null in
    // such a row.
    const char* direct;
};

constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char kShellFoldersMachine[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

constexpr FolderRow kFolders[] = {
    {shell::CSIDL_APPDATA, false, kShellFolders, "AppData", nullptr},
    {shell::CSIDL_PERSONAL, false, kShellFolders, "Personal", nullptr},
    {shell::CSIDL_DESKTOPDIRECTORY, false, kShellFolders, "Desktop", nullptr},
    {shell::CSIDL_PROFILE, false, nullptr, nullptr, "%USERPROFILE%"},
    {shell::CSIDL_LOCAL_APPDATA, false, kShellFolders, "Local AppData", nullptr},
    {shell::CSIDL_PROGRAMS, false, kShellFolders, "Programs", nullptr},
    {shell::CSIDL_COMMON_DOCUMENTS, true, kShellFoldersMachine, "Common Documents", nullptr},
    {shell::CSIDL_COMMON_APPDATA, true, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList",
     "ProgramData", nullptr},
    {shell::CSIDL_PROGRAM_FILES_COMMON, true, kCurrentVersion, "CommonFilesDir", nullptr},
    {shell::CSIDL_PROGRAM_FILES, true, kCurrentVersion, "ProgramFilesDir", nullptr},
};

} // namespace

QString specialFolderFromRegistry(int csidl)
{
    const FolderRow* row = nullptr;
    for (const FolderRow& r : kFolders)
        if (r.csidl == csidl)
            row = &r;
    if (!row)
        return QString();
    // Must come before the strings below are built, because a std::string cannot be made from the
    // null key of a direct row.
    if (row->direct)
        return QString::fromStdString(sys::expandEnvironmentStrings(std::string(row->direct)));
    std::string key = row->key;
    std::string value = row->value;
    uint32_t major = 0, minor = 0, build = 0;
    // Before Windows 6.0 the common application data folder is read from the machine's User Shell
    // Folders: version 5.1 takes this branch, 10.0 keeps the table row. If the version query
    // fails, the row is kept too.
    if (csidl == shell::CSIDL_COMMON_APPDATA && sys::osVersion(&major, &minor, &build) && major < 6) {
        key = kShellFoldersMachine;
        value = "Common AppData";
    }
    const reg::Key& hive = row->machine ? reg::Key::localMachine() : reg::Key::currentUser();
    // A failed open, a failed query and an empty value are all retried. Ten attempts with nine
    // pauses of 100 ms mean that a value that is really absent blocks the caller for at least 900
    // ms.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        reg::Key k;
        if (reg::openKey(hive, key, reg::KEY_QUERY_VALUE, k) != reg::ERROR_SUCCESS)
            continue;
        std::string text;
        if (reg::queryString(k, value, text, nullptr, shell::MAX_PATH) == reg::ERROR_SUCCESS
            && !text.empty())
            return QString::fromStdString(sys::expandEnvironmentStrings(text));
    }
    return QString();
}

namespace detail {

QString specialFolder(int csidl, bool fromRegistry)
{
    // A registry miss is final: the empty string is returned without asking the shell.
    if (fromRegistry)
        return specialFolderFromRegistry(csidl);
    std::string path;
    if (!shell::getSpecialFolderPath(csidl, path, false))
        return QString();
    return QString::fromStdString(path);
}

bool foldersFromRegistry()
{
    return cor::configs::getBool(QStringLiteral("Support/GetWinSpecialFoldersFromReg"), AllConfigFiles | AppGroup);
}

QString created(const QString& root, const QString& path)
{
    // cleanPath() runs before the comparison so that a root such as "/home/.." is also recognised
    // as "/".
    if (!path.isEmpty() && !root.isEmpty() && QDir::isAbsolutePath(root) && QDir::cleanPath(root) != QLatin1String("/"))
        QDir().mkpath(path);
    return path;
}

} // namespace detail

} // namespace cor::dirs
