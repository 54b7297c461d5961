// Walks an add-on directory comparing last-write times with the installation time.
//
// The walk works on directory descriptors (openat/fstatat), so it stays inside the
// directory it was given: symbolic links below it are entries like files (their own
// last-write time counts) and are never followed, a directory swapped for a link while the
// walk runs is refused by O_NOFOLLOW, and no path grows with the depth. It keeps its own
// stack (no recursion, so a host thread with a small stack is safe), visits each directory
// once by device and inode, and fails as soon as it meets more entries or deeper nesting
// than an installed add-on has (addonformat.h).
#include "platform/addonformat/rulebook.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "platform/addonformat/addonformat.h"
#include "platform/system/fd.h"
#include "platform/system/unicode.h"

namespace addonformat {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

bool isSkippedName(const std::string& name)
{
    return name == "." || name == ".." || sys::equalsIgnoreCase(name, kDownloadArchiveName)
           || sys::equalsIgnoreCase(name, kAttributeFileName);
}

using Fd = sys::UniqueFd;

class Walk {
public:
    using Note = std::function<void(const std::string&)>;
    Walk(std::time_t limit, const Note& note) : limit_(limit), note_(note) {}

    // The directory open as `dir` (at `path`, for the trace) and everything below it.
    bool tree(Fd dir, const struct stat& st, const std::string& path, int depth);
    // One entry `name` of the directory open as `parent`: a file is compared, a directory
    // walked.
    bool entry(int parent, const std::string& name, const std::string& path, int depth);
    // A listed item: a path relative to the directory open as `root`.
    bool item(int root, const std::string& rootPath, const std::string& item);
    bool fileTime(const struct stat& st, const std::string& path) const;

private:
    struct Frame {
        Fd dir;
        std::string path;
        int depth;
        std::vector<std::string> names;
        size_t next = 0;
    };
    // Reads the names of the directory open as `dir` into a new frame; false when the walk
    // is over its bounds.
    bool push(Fd dir, const struct stat& st, const std::string& path, int depth);
    bool countEntry(const std::string& directory, const std::string& name);
    void traceNote(const std::string& text) const
    {
        if (note_)
            note_(text);
    }

    std::time_t limit_; // installation time + 1 second
    const Note& note_;
    size_t entries_ = 0;
    std::set<std::pair<dev_t, ino_t>> visited_;
    std::vector<Frame> stack_;
};

bool Walk::fileTime(const struct stat& st, const std::string& path) const
{
    const bool later = st.st_mtim.tv_sec > limit_ || (st.st_mtim.tv_sec == limit_ && st.st_mtim.tv_nsec > 0);
    if (later)
        traceNote("written after the installation time: " + path);
    return !later;
}

bool Walk::countEntry(const std::string& directory, const std::string& name)
{
    if (++entries_ <= kMaxInstalledEntries)
        return true;
    traceNote("more than " + std::to_string(kMaxInstalledEntries) + " entries (at " + directory + "/" + name + ")");
    return false;
}

bool Walk::push(Fd dir, const struct stat& st, const std::string& path, int depth)
{
    if (!visited_.emplace(st.st_dev, st.st_ino).second)
        return true; // walked already (a bind mount, or listed twice)
    if (depth > kMaxInstalledDepth) {
        traceNote("nested deeper than " + std::to_string(kMaxInstalledDepth) + " levels: " + path);
        return false;
    }
    Frame frame{std::move(dir), path, depth, {}, 0};
    // The names are read through a second descriptor of the same directory, so the frame
    // keeps only one descriptor open while the walk goes deeper.
    const int reader = ::dup(frame.dir.get());
    DIR* d = reader >= 0 ? ::fdopendir(reader) : nullptr;
    if (!d) {
        if (reader >= 0)
            ::close(reader);
        return true; // nothing that can be read here was written later
    }
    bool ok = true;
    try {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (isSkippedName(name))
                continue;
            if (!countEntry(path, name)) {
                ok = false;
                break;
            }
            frame.names.push_back(name);
        }
    } catch (...) {
        ::closedir(d);
        throw;
    }
    ::closedir(d);
    if (ok)
        stack_.push_back(std::move(frame));
    return ok;
}

bool Walk::entry(int parent, const std::string& name, const std::string& path, int depth)
{
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return true; // vanished meanwhile: nothing to compare
    if (!S_ISDIR(st.st_mode))
        return fileTime(st, path);
    Fd dir(::openat(parent, name.c_str(), kDirectoryFlags | O_NOFOLLOW));
    struct stat opened {};
    if (dir.get() < 0 || ::fstat(dir.get(), &opened) != 0)
        return true; // unreadable, or swapped for a link: nothing followed
    return tree(std::move(dir), opened, path, depth);
}

bool Walk::tree(Fd dir, const struct stat& st, const std::string& path, int depth)
{
    const size_t base = stack_.size();
    if (!push(std::move(dir), st, path, depth))
        return false;
    while (stack_.size() > base) {
        Frame& top = stack_.back();
        if (top.next == top.names.size()) {
            stack_.pop_back();
            continue;
        }
        const std::string& name = top.names[top.next++];
        const std::string childPath = top.path + "/" + name;
        const int parent = top.dir.get();
        const int childDepth = top.depth + 1;
        struct stat cst {};
        if (::fstatat(parent, name.c_str(), &cst, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(cst.st_mode)) {
            if (!fileTime(cst, childPath)) {
                stack_.resize(base);
                return false;
            }
            continue;
        }
        Fd child(::openat(parent, name.c_str(), kDirectoryFlags | O_NOFOLLOW));
        struct stat opened {};
        if (child.get() < 0 || ::fstat(child.get(), &opened) != 0)
            continue;
        // `top` may move when the stack grows: nothing of it is used below.
        if (!push(std::move(child), opened, childPath, childDepth)) {
            stack_.resize(base);
            return false;
        }
    }
    return true;
}

bool Walk::item(int root, const std::string& rootPath, const std::string& item)
{
    // The item's parts, resolved lexically: "." and empty parts drop out, ".." goes up, and
    // going above the directory leaves it.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= item.size()) {
        size_t slash = item.find('/', start);
        if (slash == std::string::npos)
            slash = item.size();
        const std::string part = item.substr(start, slash - start);
        if (part == "..") {
            if (parts.empty()) {
                traceNote("leaves the add-on directory: " + item);
                return false;
            }
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    if (!countEntry(rootPath, item))
        return false;
    if (parts.empty()) {
        struct stat st {};
        Fd self(::openat(root, ".", kDirectoryFlags));
        if (self.get() < 0 || ::fstat(self.get(), &st) != 0)
            return true;
        return tree(std::move(self), st, rootPath, 0);
    }
    // Every part but the last must be a directory of its own: a symbolic link on the way
    // could lead anywhere, so it fails the check.
    Fd held;
    int at = root;
    std::string path = rootPath;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        Fd next(::openat(at, parts[i].c_str(), kDirectoryFlags | O_NOFOLLOW));
        struct stat lst {};
        if (next.get() < 0) {
            if (errno == ELOOP
                || (::fstatat(at, parts[i].c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode))) {
                traceNote("passes through a symbolic link: " + item);
                return false;
            }
            traceNote("listed but not present (skipped): " + item);
            return true;
        }
        held = std::move(next);
        at = held.get();
        path += "/" + parts[i];
    }
    struct stat st {};
    if (::fstatat(at, parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        traceNote("listed but not present (skipped): " + item);
        return true;
    }
    return entry(at, parts.back(), path + "/" + parts.back(), int(parts.size()));
}

} // namespace

bool checkInstalledFiles(const std::string& directory, std::string_view time, std::string_view list,
                         const ReaderRules& rules, const std::function<void(const std::string&)>& note)
{
    std::time_t instant = 0;
    if (!parseDateTime(time, rules, true, instant)) {
        if (note)
            note("installation time \"" + std::string(time) + "\" does not parse");
        return false;
    }
    try {
        Walk walk(instant + 1, note);
        const std::string& root = directory;
        // The directory itself is taken as the lookup names it (a link to it is followed once).
        Fd dir(::open(root.c_str(), kDirectoryFlags));
        struct stat st {};
        if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0) {
            if (::stat(root.c_str(), &st) != 0)
                return true; // vanished meanwhile: nothing to compare
            return S_ISDIR(st.st_mode) || walk.fileTime(st, root);
        }
        if (list.empty() || list == kAllFilesList)
            return walk.tree(std::move(dir), st, root, 0);
        if (sys::equalsIgnoreCase(list, kNoFilesList))
            return true;
        std::size_t start = 0;
        for (;;) {
            const std::size_t semicolon = list.find(';', start);
            const std::string item(list.substr(start, semicolon == std::string_view::npos ? list.npos : semicolon - start));
            if (!walk.item(dir.get(), root, item))
                return false;
            if (semicolon == std::string_view::npos)
                return true;
            start = semicolon + 1;
        }
    } catch (const std::bad_alloc&) {
        if (note)
            note("out of memory");
        return false;
    }
}

} // namespace addonformat
