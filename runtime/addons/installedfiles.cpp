// The installed-files walk. It works on directory descriptors (openat/fstatat with
// O_NOFOLLOW), so it never leaves the add-on directory and never follows a link; it keeps
// its own stack, so a caller's small thread stack is safe; it visits each directory once.
#include "runtime/addons/installedfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <ctime>
#include <set>
#include <utility>
#include <vector>

#include "platform/addonformat/addonformat.h"
#include "platform/system/fd.h"

namespace cor::addons {

namespace {

// O_DIRECTORY makes the open fail for anything but a directory, and O_CLOEXEC keeps the descriptor
// out of child programs. O_NOFOLLOW is not part of the set: opens of named entries below the
// add-on directory add it themselves.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;

using Fd = sys::UniqueFd;

// Applies only to names read from a directory. A path written out in the file list does not pass
// through here, so listing the attribute file by name does compare its time.
bool skippedName(const QByteArray& name)
{
    if (name == "." || name == "..")
        return true;
    const QString n = QFile::decodeName(name);
    return n.compare(QLatin1String(addonformat::kDownloadArchiveName), Qt::CaseInsensitive) == 0
           || n.compare(QLatin1String(addonformat::kAttributeFileName), Qt::CaseInsensitive) == 0;
}

// One object serves a whole check: the entry count and the visited set carry over from one listed
// path to the next, so the limits hold for the list as a whole.
class Walk {
public:
    explicit Walk(std::time_t limit) : m_limit(limit) {}

    // The limit itself still passes, but nothing after it. With an installation time of 10:00:00
    // the limit is 10:00:01: a file stamped exactly 10:00:01 passes, one stamped a nanosecond
    // later fails.
    bool fileTime(const struct stat& st) const
    {
        return st.st_mtim.tv_sec < m_limit || (st.st_mtim.tv_sec == m_limit && st.st_mtim.tv_nsec == 0);
    }

    // Everything below the open directory `dir` at `depth`.
    bool tree(Fd dir, int depth)
    {
        // Frames from this index up belong to this call; the loop ends when they are used up, and
        // a failure drops them before returning.
        const size_t base = m_stack.size();
        if (!push(std::move(dir), depth))
            return false;
        while (m_stack.size() > base) {
            Frame& top = m_stack.back();
            if (top.next == top.names.size()) {
                m_stack.pop_back();
                continue;
            }
            // Name, descriptor and depth are taken out of the frame here because the push further
            // down can reallocate m_stack and leave `top` dangling. Nothing may use `top` after
            // that push.
            const QByteArray name = top.names[top.next++];
            const int parent = top.dir.get();
            const int depthBelow = top.depth + 1;
            struct stat st {};
            if (::fstatat(parent, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile
            // Only entries that are not directories are timed. A directory's own modification time
            // is not compared; it counts through what lies in it.
            if (!S_ISDIR(st.st_mode)) {
                if (!fileTime(st)) {
                    m_stack.resize(base);
                    return false;
                }
                continue;
            }
            Fd child(::openat(parent, name.constData(), kDirFlags | O_NOFOLLOW));
            if (child.get() < 0)
                continue; // unreadable or swapped for a link: nothing followed
            if (!push(std::move(child), depthBelow)) {
                m_stack.resize(base);
                return false;
            }
        }
        return true;
    }

    // A listed path relative to the open directory `root`.
    bool item(int root, const QString& item)
    {
        // The path is resolved as text before anything is opened: "a/./b//../c" becomes a, c. A
        // leading '/' only gives an empty part, so "/x" means x inside the add-on directory.
        QStringList parts;
        for (const QString& part : item.split(QLatin1Char('/'))) {
            if (part == QLatin1String("..")) {
                if (parts.isEmpty())
                    return false; // climbs out of the add-on directory
                parts.removeLast();
            } else if (!part.isEmpty() && part != QLatin1String(".")) {
                parts.append(part);
            }
        }
        // Each listed path costs one entry even when it turns out to be missing, which bounds the
        // work for a very long list.
        if (!count())
            return false;
        // Nothing is left for ".", "a/.." or the empty piece after a trailing ';', and each of
        // these means the whole directory. It is opened anew because tree() takes ownership of its
        // descriptor, while the caller still needs `root` for the next item.
        if (parts.isEmpty())
            return tree(Fd(::openat(root, ".", kDirFlags)), 0);
        // `held` owns the directory reached so far and `at` only borrows it. `root` stays the
        // caller's.
        Fd held;
        int at = root;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            const QByteArray part = QFile::encodeName(parts[i]);
            Fd next(::openat(at, part.constData(), kDirFlags | O_NOFOLLOW));
            if (next.get() < 0) {
                struct stat lst {};
                // With O_DIRECTORY and O_NOFOLLOW together a link can be reported as ENOTDIR
                // instead of ELOOP, so the entry itself is examined as well.
                if (errno == ELOOP
                    || (::fstatat(at, part.constData(), &lst, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(lst.st_mode)))
                    return false; // a link on the way could lead anywhere
                return true;      // not present: skipped
            }
            held = std::move(next);
            at = held.get();
        }
        const QByteArray last = QFile::encodeName(parts.last());
        struct stat st {};
        if (::fstatat(at, last.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return true; // not present: skipped
        if (!S_ISDIR(st.st_mode))
            return fileTime(st);
        Fd dir(::openat(at, last.constData(), kDirFlags | O_NOFOLLOW));
        // The number of parts is the depth below the add-on directory: a/b/c starts at 3, the same
        // as when the walk reaches it from the top.
        return dir.get() < 0 || tree(std::move(dir), parts.size());
    }

private:
    struct Frame {
        Fd dir;
        int depth;
        std::vector<QByteArray> names;
        size_t next = 0;
    };

    bool count() { return ++m_entries <= addonformat::kMaxInstalledEntries; }

    // False means a limit was passed and the whole check fails. True without a new frame means
    // there is nothing to walk here, and the caller goes on.
    bool push(Fd dir, int depth)
    {
        struct stat st {};
        if (dir.get() < 0 || ::fstat(dir.get(), &st) != 0)
            return true;
        // Device and inode identify a directory whatever path led to it. For the list "a/b;a", b
        // is walked first and then passed over during the walk of a.
        if (!m_visited.emplace(st.st_dev, st.st_ino).second)
            return true; // walked already
        if (depth > addonformat::kMaxInstalledDepth)
            return false;
        Frame frame{std::move(dir), depth, {}, 0};
        // closedir() closes the descriptor given to fdopendir(), so the stream gets a duplicate
        // and the frame keeps its own for the later fstatat and openat calls.
        const int reader = ::dup(frame.dir.get());
        DIR* d = reader >= 0 ? ::fdopendir(reader) : nullptr;
        if (!d) {
            // A failed fdopendir() does not take the descriptor over, so it has to be closed here.
            if (reader >= 0)
                ::close(reader);
            return true;
        }
        bool ok = true;
        while (dirent* e = ::readdir(d)) {
            const QByteArray name(e->d_name);
            if (skippedName(name))
                continue;
            if (!count()) {
                ok = false;
                break;
            }
            frame.names.push_back(name);
        }
        ::closedir(d);
        if (ok)
            m_stack.push_back(std::move(frame));
        return ok;
    }

    std::time_t m_limit;
    size_t m_entries = 0;
    std::set<std::pair<dev_t, ino_t>> m_visited;
    std::vector<Frame> m_stack;
};

} // namespace

bool checkInstalledFiles(const QString& directory, const QString& time, const QString& fileList)
{
    const QDateTime installed = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!installed.isValid())
        return false;
    try {
        Walk walk(std::time_t(installed.toSecsSinceEpoch()) + 1);
        // Opened without O_NOFOLLOW, so the add-on directory itself may be reached through a link.
        Fd dir(::open(QFile::encodeName(directory).constData(), kDirFlags));
        if (dir.get() < 0) {
            struct stat st {};
            if (::stat(QFile::encodeName(directory).constData(), &st) != 0)
                return true; // gone meanwhile: nothing to compare
            // An existing directory that cannot be opened passes; anything else at this path is
            // judged by its own time.
            return S_ISDIR(st.st_mode) || walk.fileTime(st);
        }
        if (fileList.isEmpty() || fileList == QLatin1String(addonformat::kAllFilesList))
            return walk.tree(std::move(dir), 0);
        if (fileList.compare(QLatin1String(addonformat::kNoFilesList), Qt::CaseInsensitive) == 0)
            return true;
        for (const QString& item : fileList.split(QLatin1Char(';')))
            if (!walk.item(dir.get(), item))
                return false;
        return true;
    } catch (const std::bad_alloc&) {
        // Running out of memory counts as a failed check, so no exception of that kind reaches the
        // caller.
        return false;
    }
}

} // namespace cor::addons
