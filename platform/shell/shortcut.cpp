// Shortcuts as symbolic links.
#include "platform/shell/shortcut.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/system/errors.h"
#include "platform/system/files.h"
#include "platform/system/unicode.h"

namespace shell {

// Stores a shortcut as a symbolic link and reads its target back as a full path. Both directions
// report failure by returning false with the last error set from errno, or to ERROR_INVALID_DATA
// when the path is not a link.
bool resolveShortcut(const std::string& linkPath, std::string& target)
{
    target.clear();
    struct stat st {};
    if (::lstat(linkPath.c_str(), &st) != 0) {
        sys::setLastError(sys::fromErrno(errno));
        return false;
    }
    if (!S_ISLNK(st.st_mode)) {
        sys::setLastError(sys::ERROR_INVALID_DATA);
        return false;
    }
    // The extra byte lets a complete read come back shorter than the buffer. A full buffer may
    // mean a cut target, so the loop doubles it and reads again; 255 serves when lstat reports
    // size 0.
    std::vector<char> buf(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
    for (;;) {
        const ssize_t n = ::readlink(linkPath.c_str(), buf.data(), buf.size());
        if (n < 0) {
            sys::setLastError(sys::fromErrno(errno));
            return false;
        }
        if (size_t(n) < buf.size()) {
            std::string t(buf.data(), size_t(n));
            // A relative target counts from the link's own directory, not the working directory:
            // /a/b/link holding ../c becomes /a/b/../c before getFullPathName.
            if (t.empty() || t[0] != '/') {
                const size_t slash = linkPath.find_last_of('/');
                t = (slash == std::string::npos ? std::string(".") : linkPath.substr(0, slash)) + "/" + t;
            }
            target = sys::getFullPathName(t);
            return true;
        }
        buf.resize(buf.size() * 2);
    }
}

bool resolveShortcut(const std::wstring& linkPath, std::wstring& target)
{
    std::string t;
    const bool ok = resolveShortcut(sys::wideToUtf8(linkPath), t);
    target = sys::utf8ToWide(t);
    return ok;
}

bool createShortcut(const std::string& linkPath, const std::string& target)
{
    // A new link beside the old one, renamed over it: the shortcut is never missing.
    const std::string tmp = linkPath + ".new-" + std::to_string(getpid());
    ::unlink(tmp.c_str());
    // symlink fails if the name exists, hence the unlink before it. The target need not exist.
    if (::symlink(target.c_str(), tmp.c_str()) != 0) {
        sys::setLastError(sys::fromErrno(errno));
        return false;
    }
    if (::rename(tmp.c_str(), linkPath.c_str()) != 0) {
        // Recorded before the cleanup, because unlink may overwrite errno.
        sys::setLastError(sys::fromErrno(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace shell
