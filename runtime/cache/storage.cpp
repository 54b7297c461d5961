// The cache engine's index and values files.
#include "runtime/cache/storage.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/files.h"

KCacheEngineDataStorage::KCacheEngineDataStorage(const QString& directory, const QString& idText,
                                                 const QString& suffix)
{
    m_path = QDir(directory).absoluteFilePath(idText + QLatin1Char('.') + suffix);
    const QByteArray native = QFile::encodeName(m_path);
    struct stat st {};
    // lstat() sees a symbolic link itself, so even a dangling one counts as present and no file is
    // created in its place. A new file starts empty, which the engine reads as an empty index.
    if (::lstat(native.constData(), &st) != 0 && errno == ENOENT) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
            ::close(fd);
        else
            m_createError = errno;
    }
}

KCacheEngineDataStorage::~KCacheEngineDataStorage() = default;

// Takes a snapshot of the file now at the path, without storing it. The time is in nanoseconds, so
// 5 s and 7 ns become 5000000007.
KCacheEngineDataStorage::Seen KCacheEngineDataStorage::look() const
{
    Seen s;
    struct stat st {};
    const QByteArray native = QFile::encodeName(m_path);
    if (::stat(native.constData(), &st) != 0)
        return s;
    s.exists = true;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    return s;
}

// Compares only and remembers nothing, so the answer stays true until update() runs. Device and
// inode reveal a file renamed over the path even if size and time happen to match.
bool KCacheEngineDataStorage::isChanged()
{
    const Seen now = look();
    return now.exists != m_seen.exists || now.size != m_seen.size || now.mtimeNs != m_seen.mtimeNs ||
           now.dev != m_seen.dev || now.ino != m_seen.ino;
}

bool KCacheEngineDataStorage::isAccessible()
{
    return accessStatus() == cor::Status::Ok;
}

cor::Status KCacheEngineDataStorage::accessStatus() const
{
    const QByteArray native = QFile::encodeName(m_path);
    struct stat st {};
    // The creation error explains a missing file better than stat()'s ENOENT, for example when the
    // directory refused it. EEXIST only means another process created the file first, so then
    // stat()'s own error counts.
    if (::stat(native.constData(), &st) != 0)
        return cor::statusFromErrno(m_createError && m_createError != EEXIST ? m_createError : errno);
    if (!S_ISREG(st.st_mode))
        return cor::Status::NotRegularFile;
    if (::access(native.constData(), R_OK | W_OK) != 0)
        return cor::statusFromErrno(errno);
    return cor::Status::Ok;
}

void KCacheEngineDataStorage::update()
{
    m_seen = look();
    m_size = m_seen.exists ? m_seen.size : 0;
}

KCacheEngineKeysStorage::KCacheEngineKeysStorage(const QString& directory, const QString& idText)
    : KCacheEngineDataStorage(directory, idText, QStringLiteral("keys"))
{
}

KCacheEngineValuesStorage::KCacheEngineValuesStorage(const QString& directory, const QString& idText)
    : KCacheEngineDataStorage(directory, idText, QStringLiteral("values"))
{
}

KCacheEngineValuesStorage::~KCacheEngineValuesStorage() { close(); }

void KCacheEngineValuesStorage::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Called under the engine's semaphores after a load or a write. Between calls the descriptor stays
// on the same file even if another process renames a new one into place, so the offsets of the
// index in memory still fit the bytes read.
void KCacheEngineValuesStorage::update()
{
    close();
    // Size and identity come from the descriptor itself, so that what is remembered is the
    // file that will be read, even when another one is renamed over the path meanwhile.
    const QByteArray native = QFile::encodeName(m_path);
    m_fd = sys::openRegularFile(std::string(native.constData(), size_t(native.size())));
    // Must run before the fstat() below, because it sets m_size from the path and the descriptor's
    // size has to replace that.
    KCacheEngineDataStorage::update();
    struct stat st {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
        m_size = st.st_size;
    else
        m_size = 0;
}

bool KCacheEngineValuesStorage::read(qint64 offset, qint64 size, QByteArray* out) const
{
    // Subtracting instead of adding avoids overflow with damaged index entries. With m_size 100
    // and offset 90, a size of 10 passes and 11 is refused. The fixed upper limit keeps the cast
    // to int in range.
    if (m_fd < 0 || offset < 0 || size < 0 || size > 0x7FFFFF00 || offset > m_size || size > m_size - offset)
        return false;
    out->resize(int(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::pread(m_fd, out->data() + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false; // the file came back shorter than remembered
        done += n;
    }
    return true;
}
