// Walks an add-on directory comparing last-write times with the installation time.
#include "addonseek/InstalledFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <ctime>
#include <utility>
#include <vector>

#include "addonseek/LookupTrace.h"
#include "addonseek/RegistryTime.h"
#include "addonseek/WideText.h"

namespace addonseek {

namespace {

struct Walk {
    std::time_t limit; // installation time + 1 second
    // Directories being walked, by device and inode: a directory reached again through a
    // symbolic link is not walked a second time (a link loop would never end).
    std::vector<std::pair<dev_t, ino_t>> ancestors;

    bool check(const std::string& path, const std::wstring& list, int depth);
    bool checkDirectoryEntries(const std::string& path, const struct stat& st, int depth);
};

bool isSkippedName(const std::string& name)
{
    const std::wstring w = fromUtf8(name);
    return name == "." || name == ".." || equalsNoCase(w, L"download.7z") || equalsNoCase(w, L"__attr.plg");
}

bool Walk::checkDirectoryEntries(const std::string& path, const struct stat& st, int depth)
{
    for (const auto& a : ancestors)
        if (a.first == st.st_dev && a.second == st.st_ino)
            return true;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return true; // nothing that can be read here was written later
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (!isSkippedName(e->d_name))
            names.emplace_back(e->d_name);
    }
    closedir(dir);
    ancestors.emplace_back(st.st_dev, st.st_ino);
    bool ok = true;
    for (const std::string& name : names) {
        if (!check(path + "/" + name, std::wstring(), depth + 1)) {
            ok = false;
            break;
        }
    }
    ancestors.pop_back();
    return ok;
}

bool Walk::check(const std::string& path, const std::wstring& list, int depth)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return true; // vanished meanwhile: nothing to compare
    if (!S_ISDIR(st.st_mode)) {
        const bool later = st.st_mtim.tv_sec > limit || (st.st_mtim.tv_sec == limit && st.st_mtim.tv_nsec > 0);
        if (later)
            traceNote(3, "written after the installation time: " + path);
        return !later;
    }
    if (list.empty() || list == L"*.*")
        return checkDirectoryEntries(path, st, depth);
    if (equalsNoCase(list, L"<none>"))
        return true;
    for (const std::wstring& item : splitText(list, L';', false)) {
        const std::string itemPath = path + "/" + toUtf8(item);
        struct stat ist {};
        if (::stat(itemPath.c_str(), &ist) != 0) {
            traceNote(3, "listed but not present (skipped): " + toUtf8(item));
            continue;
        }
        if (!check(itemPath, std::wstring(), depth + 1))
            return false;
    }
    return true;
}

} // namespace

bool checkInstalledFiles(const std::wstring& directory, const std::wstring& time,
                         const std::wstring& fileList)
{
    RegistryTime installed;
    std::time_t instant = 0;
    if (!parseRegistryTime(time, installed) || !localInstant(installed, instant)) {
        traceNote(3, "installation time \"" + toUtf8(time) + "\" does not parse");
        return false;
    }
    Walk walk{instant + 1, {}};
    return walk.check(toUtf8(directory), fileList, 0);
}

} // namespace addonseek
