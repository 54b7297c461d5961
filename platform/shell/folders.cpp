// Special folders by CSIDL on the XDG locations.
#include "platform/shell/folders.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/system/environment.h"
#include "platform/system/errors.h"
#include "platform/system/files.h"
#include "platform/system/unicode.h"

namespace shell {

namespace {

std::string userDir(const char* var, const char* fallback)
{
    std::string v = sys::getEnv(var);
    if (!v.empty() && v[0] == '/')
        return v;
    std::string home = sys::homeDirectory();
    if (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home + fallback;
}

bool folderOf(int csidl, std::string& path)
{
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
