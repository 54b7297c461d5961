// Reading an INI file through QSettings without letting the file end or stall the process.
//
// QSettings opens its file by path and reads it whole, blocking on a FIFO and reading a
// device or a huge file to its end; iniSettingsPath checks what is at the path just before
// the QSettings object is made (the race that leaves is accepted).
//
// Qt turns a
// value written "@Variant(...)" back into the serialized variant it names when it parses the
// value's section, and a crafted one can claim more items than memory holds: Qt then throws
// std::bad_alloc from inside whichever call parsed the section (value, contains, childGroups).
// guardedSettingsRead runs such reads and answers the fallback instead, as for an unreadable
// file.
#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/system/files.h"
#include "runtime/core/limits.h"

namespace cor::detail {

// The path to give a QSettings object for the INI file at `path`: the path itself when it is
// a regular file within cor::limits::MaxIniFileSize, or missing (a write then creates it),
// or not open to us (QSettings fails on it by itself); an empty name when a FIFO, a device,
// a directory or an oversized file is in its place, which QSettings reads as no entries
// and cannot write.
inline QString iniSettingsPath(const QString& path)
{
    if (path.isEmpty())
        return path;
    const QByteArray native = QFile::encodeName(path);
    const int fd = sys::openRegularFile(std::string(native.constData(), size_t(native.size())));
    if (fd < 0)
        return errno == EINVAL || errno == EISDIR ? QString() : path; // missing, unreadable: as it is
    struct stat st {};
    const bool fits = ::fstat(fd, &st) == 0 && st.st_size <= cor::limits::MaxIniFileSize;
    ::close(fd);
    return fits ? path : QString();
}

template <class T, class Read>
T guardedSettingsRead(Read&& read, T fallback)
{
    try {
        return std::forward<Read>(read)();
    } catch (const std::bad_alloc&) {
        return fallback;
    }
}

} // namespace cor::detail
