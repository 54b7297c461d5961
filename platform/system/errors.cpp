// The per-thread last error and the errno mapping of the platform layer.
#include "platform/system/errors.h"

#include <cerrno>

namespace sys {

namespace {
// Keeps one last-error value per thread and translates errno numbers into Status codes and Status
// codes into English text. A failing POSIX call's errno goes through fromErrno, the caller can
// store the result with setLastError, and statusText turns a code into a message. The two
// translations are plain switches that neither read nor change the stored value. Being
// thread_local, the value starts as ERROR_SUCCESS in each thread, and one thread's failure is not
// seen by another.
thread_local Status t_lastError = ERROR_SUCCESS;
}

Status getLastError() { return t_lastError; }
// The value stays until the next call on this thread; reading does not clear it, so after a
// success it may still hold an older failure.
void setLastError(Status code) { t_lastError = code; }

// Callers must capture errno before another library call, such as close, can overwrite it.
Status fromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    // Several errno values share a code, so the mapping cannot be reversed: a read-only file
    // system looks the same as missing permission.
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // Matches the code File::open returns for a directory it managed to open.
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case ENOSPC:
    case EIO: return ERROR_WRITE_FAULT;
    case ETIMEDOUT: return ERROR_WAIT_TIMEOUT;
    case ENOSYS: return ERROR_CALL_NOT_IMPLEMENTED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    // Unlisted values, such as ELOOP, still give a nonzero code, so a failure never turns into
    // ERROR_SUCCESS.
    default: return ERROR_INVALID_FUNCTION;
    }
}

// Returns string literals, which live for the whole program and must not be freed.
const char* statusText(Status code)
{
    switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "Not enough memory.";
    case ERROR_INVALID_DATA: return "The data is invalid.";
    case ERROR_FILE_EXISTS: return "The file exists.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_CALL_NOT_IMPLEMENTED: return "This function is not supported on this system.";
    case ERROR_INSUFFICIENT_BUFFER: return "The data area passed to a system call is too small.";
    case ERROR_INVALID_NAME: return "The file name, directory name, or volume label syntax is incorrect.";
    case ERROR_MOD_NOT_FOUND: return "The specified module could not be found.";
    case ERROR_PROC_NOT_FOUND: return "The specified procedure could not be found.";
    case ERROR_BAD_PATHNAME: return "The specified path is invalid.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_BAD_EXE_FORMAT: return "The file is not a valid executable.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_WAIT_TIMEOUT: return "The wait operation timed out.";
    case ERROR_NO_MORE_ITEMS: return "No more data is available.";
    case ERROR_TOO_MANY_POSTS: return "Too many posts were made to a semaphore.";
    case ERROR_NOACCESS: return "Invalid access to memory location.";
    case ERROR_NO_TOKEN: return "An attempt was made to reference a token that does not exist.";
    case ERROR_BADDB:
    case ERROR_REGISTRY_CORRUPT: return "The registry file is corrupt.";
    case ERROR_BADKEY: return "The configuration registry key is invalid.";
    case ERROR_CANTOPEN: return "The configuration registry key could not be opened.";
    case ERROR_CANTREAD: return "The configuration registry key could not be read.";
    case ERROR_CANTWRITE: return "The configuration registry key could not be written.";
    case ERROR_KEY_DELETED: return "The registry key has been marked for deletion.";
    case ERROR_PRIVILEGE_NOT_HELD: return "A required privilege is not held by the client.";
    case ERROR_UNSUPPORTED_TYPE: return "Data of this type is not supported.";
    case ERROR_RESOURCE_TYPE_NOT_FOUND: return "The specified resource type cannot be found in the image file.";
    case ERROR_RESOURCE_DATA_NOT_FOUND: return "The specified image file did not contain a resource section.";
    case APPMODEL_ERROR_NO_PACKAGE: return "The process has no package identity.";
    // Codes without a case of their own, such as ERROR_SHARING_VIOLATION, end here, so the result
    // is never null.
    default: return "The operation failed.";
    }
}

} // namespace sys
