// Checked writes of the cache engine's files: replacement beside, in-place writes, appends,
// and the removal of a killed writer's temporaries.
#include "runtime/cache/filewrite.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace cor {
namespace cache {

namespace {

// create() builds its suffix from this length and isTempSuffix() tests for the same one. If the
// two drift apart, the temporaries of killed writers are no longer recognised and pile up.
constexpr int kTempSuffixLength = 6;
const char kTempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

StatusResult failure(int err, const QString& path)
{
    return {statusFromErrno(err), path};
}

StatusResult ok()
{
    return {};
}

// Writes all of `size` bytes at `offset` (or at the end for an O_APPEND descriptor when
// offset is negative); errno is kept on failure.
bool writeFully(int fd, const char* data, qint64 size, qint64 offset)
{
    // One call may take only part of the data, so the loop goes on from `done`. With 10 bytes at
    // offset 100, a first write of 4 is followed by 6 bytes at offset 104.
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = offset < 0 ? ::write(fd, data + done, size_t(size - done))
                                     : ::pwrite(fd, data + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // A write that moves nothing sets no errno and would loop forever, so it is turned into
        // EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Returns a descriptor, or -1 with errno set. O_NOFOLLOW makes the open fail when the last path
// component is a symbolic link, and fstat on the descriptor checks the very file that was opened.
int openRegular(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        ::close(fd);
        // Set after close(), which may change errno itself; the callers build their status from
        // it.
        errno = err;
        return -1;
    }
    return fd;
}

bool isTempSuffix(const QString& s)
{
    if (s.size() != kTempSuffixLength)
        return false;
    for (QChar c : s)
        if (!(c.isDigit() || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

} // namespace

ReplacementFile::ReplacementFile(const QString& target) : m_target(target) {}

ReplacementFile::~ReplacementFile()
{
    discard();
}

// Returns the object to its empty state from any stage, and does nothing when already there. Since
// it may change errno, callers save the error before calling it.
void ReplacementFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
    m_temp.clear();
}

// The object moves through three states: empty, created (m_fd open, m_temp named) and written
// (m_fd closed, m_temp still named). writeAll() needs the second and commit() the third; a failure
// on the way goes back to empty.
StatusResult ReplacementFile::create()
{
    discard();
    m_refusedBeside = false;
    const QByteArray target = QFile::encodeName(m_target);
    // Used when the target does not exist yet; otherwise its own permission bits replace this
    // value.
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(target.constData(), &st) == 0)
        mode = st.st_mode & 07777;
    static thread_local std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = target + '.';
        // The minus one leaves out the string's terminating zero, which would cut the file name
        // short.
        for (int i = 0; i < kTempSuffixLength; ++i)
            name += kTempChars[rng() % (sizeof kTempChars - 1)];
        // O_EXCL guarantees a new file, so a name already in use is never overwritten. Mode 0600
        // keeps other users out until fchmod() sets the final bits, which, unlike a mode given to
        // open(), the umask does not reduce.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            m_fd = fd;
            m_temp = name;
            if (::fchmod(fd, mode) != 0) {
                const int err = errno;
                discard();
                return failure(err, m_target);
            }
            return ok();
        }
        if (errno == EEXIST)
            continue;
        // Only a permission refusal counts, because it is what lets the engine fall back to
        // appending values or writing the index in place. A full disk, for instance, leaves this
        // false and ends the engine's write with the error.
        m_refusedBeside = errno == EACCES || errno == EPERM;
        return failure(errno, m_target);
    }
    return failure(EEXIST, m_target);
}

StatusResult ReplacementFile::writeAll(const QByteArray& bytes)
{
    if (m_fd < 0)
        return {Status::InvalidArgument, m_target};
    // The sync comes before commit() can rename the file, so the target's name is not given to
    // data that has yet to reach the disk.
    if (!writeFully(m_fd, bytes.constData(), bytes.size(), 0) || ::fsync(m_fd) != 0) {
        const int err = errno;
        discard();
        return failure(err, m_target);
    }
    const int fd = m_fd;
    // Cleared before close(), so that discard() on the failure path does not close the same
    // descriptor number twice.
    m_fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        discard();
        return failure(err, m_target);
    }
    return ok();
}

StatusResult ReplacementFile::commit()
{
    // Refuses a temporary that was never created, or one that writeAll() has not finished and
    // closed.
    if (m_temp.isEmpty() || m_fd >= 0)
        return {Status::InvalidArgument, m_target};
    if (::rename(m_temp.constData(), QFile::encodeName(m_target).constData()) != 0) {
        const int err = errno;
        discard();
        return failure(err, m_target);
    }
    // The temporary's name is gone after the rename; forgetting it leaves the destructor nothing
    // to unlink.
    m_temp.clear();
    return ok();
}

StatusResult appendSynced(const QString& path, const QByteArray& bytes, qint64* start)
{
    const int fd = openRegular(path, O_WRONLY | O_APPEND);
    if (fd < 0)
        return failure(errno, path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return failure(err, path);
    }
    *start = st.st_size;
    // The negative offset selects plain write(), which O_APPEND sends to the end of the file. The
    // caller compares `start` with the base it computed its record offsets from.
    if (!writeFully(fd, bytes.constData(), bytes.size(), -1) || ::fsync(fd) != 0) {
        const int err = errno;
        // Nobody refers to the bytes past the old end: take them back.
        if (::ftruncate(fd, st.st_size) == 0)
            ::fsync(fd);
        ::close(fd);
        return failure(err, path);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        // The descriptor can't be used after close(), even a failed one, so the cut goes through
        // the path again.
        truncateTo(path, st.st_size);
        return failure(err, path);
    }
    return ok();
}

StatusResult truncateTo(const QString& path, qint64 size)
{
    const int fd = openRegular(path, O_WRONLY);
    if (fd < 0)
        return failure(errno, path);
    const bool done = ::ftruncate(fd, off_t(size)) == 0 && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    return done ? ok() : failure(err, path);
}

StatusResult overwriteInPlace(const QString& path, const QByteArray& bytes)
{
    // Opened for reading as well, since the old bytes are needed to undo a failed write.
    const int fd = openRegular(path, O_RDWR);
    if (fd < 0)
        return failure(errno, path);
    // The old content, to put back: it fits in the blocks the file already has.
    QByteArray old;
    struct stat st {};
    bool readOld = ::fstat(fd, &st) == 0;
    if (readOld) {
        old.resize(int(st.st_size));
        qint64 done = 0;
        while (readOld && done < old.size()) {
            const ssize_t n = ::pread(fd, old.data() + done, size_t(old.size() - done), off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                readOld = false;
            else
                done += n;
        }
    }
    if (!readOld) {
        const int err = errno ? errno : EIO;
        ::close(fd);
        return failure(err, path);
    }
    // Writing first and cutting afterwards handles both directions: going from 100 bytes to 60
    // overwrites the first 60 and then drops the other 40, while a longer text simply extends the
    // file.
    if (!writeFully(fd, bytes.constData(), bytes.size(), 0) || ::ftruncate(fd, off_t(bytes.size())) != 0 ||
        ::fsync(fd) != 0) {
        const int err = errno;
        // The error reported is the one that stopped the new write, whatever comes of putting the
        // old bytes back.
        if (writeFully(fd, old.constData(), old.size(), 0) && ::ftruncate(fd, off_t(old.size())) == 0)
            ::fsync(fd);
        ::close(fd);
        return failure(err, path);
    }
    if (::close(fd) != 0)
        return failure(errno, path);
    return ok();
}

int removeStaleTemporaries(const QString& directory, const QString& idText)
{
    const QDir dir(directory);
    int removed = 0;
    const QStringList names = dir.entryList({idText + QStringLiteral(".keys.*"), idText + QStringLiteral(".values.*")},
                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // For id 42, "42.keys.aB3xYz" splits into the stem "42.keys" and the suffix "aB3xYz". The
        // pattern also matches "42.keys.old.aB3xYz", whose stem differs, so that file stays.
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString stem = name.left(dot);
        if (stem != idText + QStringLiteral(".keys") && stem != idText + QStringLiteral(".values"))
            continue;
        if (!isTempSuffix(name.mid(dot + 1)))
            continue;
        if (::unlink(QFile::encodeName(dir.filePath(name)).constData()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace cache
} // namespace cor
