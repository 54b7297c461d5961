// Opening a file whose path a user can write, for reading, as a regular file only: a FIFO,
// a device or a directory put in its place fails the open at once instead of blocking the
// reader or feeding it without end.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <string>
#include <unistd.h>

#include "platform/system/files.h"

namespace cor::detail {

// Opens `file` read-only on the regular file at `path`; false (file closed) otherwise.
inline bool openRegularFile(QFile& file, const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = sys::openRegularFile(std::string(native.constData(), size_t(native.size())));
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// The whole regular file at `path` when it holds at most `maxBytes`.
inline bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray* bytes)
{
    const QByteArray native = QFile::encodeName(path);
    std::string content;
    if (!sys::readWholeFile(std::string(native.constData(), size_t(native.size())), content,
                            uint64_t(maxBytes)))
        return false;
    *bytes = QByteArray(content.data(), int(content.size()));
    return true;
}

} // namespace cor::detail
