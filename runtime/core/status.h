// The one failure result of the runtime's writers and readers: a code that names why a file
// could not be read or written, with the text a tool prints.
//
// Exported functions keep answering bool where they always did; each one that reads or
// writes a file also leaves its status as the calling thread's last status, which a caller
// that wants the reason asks for with cor::lastStatus() right after the call.
#pragma once

#include <QtCore/QString>

#include "runtime/core/cor_export.h"

namespace cor {

enum class Status : int {
    Ok = 0,
    NotFound = 1,       // the file or a folder above it is missing
    AccessDenied = 2,   // the permissions refuse the read or the write
    ReadOnly = 3,       // the file system is mounted read-only
    DiskFull = 4,       // no space (or quota) left for the write
    NotRegularFile = 5, // a directory, FIFO, device or socket stands where a file belongs
    Busy = 6,           // another process held the lock for longer than the wait allows
    IoError = 7,        // the device failed the read, the write or the sync
    Unparsable = 8,     // the file's content does not parse
    UnsafeContent = 9,  // the file holds what a writer cannot keep intact (NUL bytes, ...)
    Ambiguous = 10,     // a value that the readers of the file would read differently
    InvalidArgument = 11,
    OutOfMemory = 12,
    NotLoadable = 13,   // a library that could not be loaded or made no object
    Failed = 14,        // any other failure
};

// The short English text of `code` ("disk full", "read-only", ...); never empty. An
// unknown code answers "failure <n>".
COR_EXPORT QString statusText(Status code);

// A code and, for the message, what it is about (usually the file's path).
struct StatusResult {
    Status code = Status::Ok;
    QString subject;

    bool ok() const { return code == Status::Ok; }
    // "<subject>: <text>", or the text alone without a subject.
    QString text() const
    {
        return subject.isEmpty() ? statusText(code) : subject + QStringLiteral(": ") + statusText(code);
    }
};

// The status that the last reader or writer of the runtime left on the calling thread.
COR_EXPORT StatusResult lastStatus();

// The closest code for an errno value (ENOSPC -> DiskFull, EROFS -> ReadOnly, ...).
COR_EXPORT Status statusFromErrno(int err);

namespace detail {
// Set by the families: the calling thread's last status.
COR_EXPORT void setLastStatus(Status code, const QString& subject = QString());
inline void setLastStatusOk() { setLastStatus(Status::Ok); }
} // namespace detail

} // namespace cor
