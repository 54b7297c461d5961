// Texts of the runtime's status codes and the per-thread last status.
#include "runtime/core/status.h"

#include <cerrno>

namespace cor {

namespace {
// Each thread has its own copy, starting as Ok with an empty subject, so no lock is needed and one
// thread's failure never shows in another.
thread_local StatusResult t_lastStatus;
} // namespace

QString statusText(Status code)
{
    // There is no default case: a number outside the enum, such as 99 cast to Status, falls out of
    // the switch and is answered as "failure 99" below.
    switch (code) {
    case Status::Ok:
        return QStringLiteral("done");
    case Status::NotFound:
        return QStringLiteral("no such file or directory");
    case Status::AccessDenied:
        return QStringLiteral("permission denied");
    case Status::ReadOnly:
        return QStringLiteral("read-only");
    case Status::DiskFull:
        return QStringLiteral("disk full");
    case Status::NotRegularFile:
        return QStringLiteral("not a regular file");
    case Status::Busy:
        return QStringLiteral("busy");
    case Status::IoError:
        return QStringLiteral("input/output error");
    case Status::Unparsable:
        return QStringLiteral("does not parse");
    case Status::UnsafeContent:
        return QStringLiteral("holds content that cannot be kept intact");
    case Status::Ambiguous:
        return QStringLiteral("would be read differently by its readers");
    case Status::InvalidArgument:
        return QStringLiteral("invalid argument");
    case Status::OutOfMemory:
        return QStringLiteral("out of memory");
    case Status::NotLoadable:
        return QStringLiteral("could not be loaded");
    case Status::Failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("failure %1").arg(static_cast<int>(code));
}

StatusResult lastStatus()
{
    // Answers a copy, so the result a caller holds stays as it was when a later read or write on
    // this thread sets a new status.
    return t_lastStatus;
}

Status statusFromErrno(int err)
{
    // Several errno values share a code. ENOTDIR means a parent in the path is not a directory, so
    // the file cannot be there; EFBIG counts with the full disk and quota cases. Values not
    // listed, such as ELOOP, become Failed.
    switch (err) {
    case 0:
        return Status::Ok;
    case ENOENT:
    case ENOTDIR:
        return Status::NotFound;
    case EACCES:
    case EPERM:
        return Status::AccessDenied;
    case EROFS:
        return Status::ReadOnly;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return Status::DiskFull;
    case EISDIR:
    case ENXIO:
        return Status::NotRegularFile;
    case EAGAIN:
    case EBUSY:
    case ETIMEDOUT:
        return Status::Busy;
    case EIO:
        return Status::IoError;
    case EINVAL:
    case ENAMETOOLONG:
        return Status::InvalidArgument;
    case ENOMEM:
        return Status::OutOfMemory;
    default:
        return Status::Failed;
    }
}

namespace detail {
void setLastStatus(Status code, const QString& subject)
{
    // Both fields are overwritten each time, and Ok drops the subject even when one is passed, so
    // no path from an earlier failure stays beside a success.
    t_lastStatus.code = code;
    t_lastStatus.subject = code == Status::Ok ? QString() : subject;
}
} // namespace detail

} // namespace cor
