// Special folders by CSIDL on the XDG locations.
#include "platform/shell/folders.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/security/security.h"
#include "platform/system/environment.h"
#include "platform/system/errors.h"
#include "platform/system/files.h"
#include "platform/system/unicode.h"

namespace shell {

namespace {

// While the calling thread impersonates another user, the per-user folders are that
// user's: the home directory from the password database and the XDG defaults below it.
// The process's $HOME and XDG variables describe the process's own user and are not read.
// False when the thread does not impersonate another user; `home` is "" when the
// impersonated user has no home directory.
bool impersonatedHome(std::string& home)
{
    if (!security::isImpersonating())
        return false;
    const uint32_t uid = security::threadUserId();
    if (uid == uint32_t(getuid()))
        return false;
    home = sys::userHomeDirectory(uid);
    return true;
}

// One of the per-user folders below `home`; false for the machine's folders, which are
// everyone's.
bool isUserFolder(int csidl, const std::string& home, std::string& path)
{
    const std::string base = home == "/" ? std::string() : home;
    switch (csidl) {
    case CSIDL_APPDATA: path = base + "/.local/share"; return true;
    case CSIDL_LOCAL_APPDATA: path = base + "/.local/state"; return true;
    case CSIDL_PERSONAL: path = base + "/Documents"; return true;
    case CSIDL_DESKTOPDIRECTORY: path = base + "/Desktop"; return true;
    case CSIDL_PROFILE: path = home; return true;
    case CSIDL_PROGRAMS: path = base + "/.local/share/applications"; return true;
    default: return false;
    }
}

std::string userDir(const char* var, const char* fallback)
{
    std::string v = sys::getEnv(var);
    if (!v.empty() && v[0] == '/')
        return v;
    std::string home = sys::homeDirectory();
    while (!home.empty() && home.back() == '/')
        home.pop_back();
    return home + fallback;
}

bool folderOf(int csidl, std::string& path)
{
    std::string home;
    if (impersonatedHome(home) && isUserFolder(csidl, home, path))
        return !home.empty();
    const std::string root = sys::systemRoot();
    switch (csidl) {
    case CSIDL_APPDATA: path = sys::xdgDataHome(); break;
    case CSIDL_LOCAL_APPDATA: path = sys::xdgStateHome(); break;
    case CSIDL_PERSONAL: path = userDir("XDG_DOCUMENTS_DIR", "/Documents"); break;
    case CSIDL_DESKTOPDIRECTORY: path = userDir("XDG_DESKTOP_DIR", "/Desktop"); break;
    case CSIDL_PROFILE: path = sys::homeDirectory(); break;
    case CSIDL_PROGRAMS: path = sys::xdgDataHome() + "/applications"; break;
    case CSIDL_COMMON_APPDATA: path = root + "/var/lib"; break;
    case CSIDL_COMMON_DOCUMENTS: path = root + "/srv/documents"; break;
    case CSIDL_PROGRAM_FILES: path = root + "/opt"; break;
    case CSIDL_PROGRAM_FILES_COMMON: path = root + "/opt/common"; break;
    case CSIDL_SYSTEM: path = root + "/usr/lib"; break;
    default: return false;
    }
    // Repeated separators (a variable of "//srv//docs/") fold into one.
    std::string folded;
    for (char c : path)
        if (c != '/' || folded.empty() || folded.back() != '/')
            folded += c;
    path = folded;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return true;
}

} // namespace

bool getSpecialFolderPath(int csidl, std::string& path, bool create)
{
    path.clear();
    if (csidl & CSIDL_FLAG_CREATE)
        create = true;
    std::string p;
    if (!folderOf(csidl & 0xFF, p)) {
        sys::setLastError(sys::ERROR_INVALID_PARAMETER);
        return false;
    }
    if (create && !sys::createDirectories(p)) {
        sys::setLastError(sys::fromErrno(errno));
        return false;
    }
    path = p;
    return true;
}

bool getSpecialFolderPath(int csidl, std::wstring& path, bool create)
{
    std::string p;
    const bool ok = getSpecialFolderPath(csidl, p, create);
    path = sys::utf8ToWide(p);
    return ok;
}

} // namespace shell
