// Status codes shaped like the Win32 error codes, shared by every family of the platform
// layer, and the per-thread "last error" that functions answering a bool leave behind.
#pragma once

#include <cstdint>

namespace sys {

// A Win32-style error code: 0 is success, everything else names the failure.
using Status = int32_t;

constexpr Status ERROR_SUCCESS = 0;
constexpr Status ERROR_INVALID_FUNCTION = 1;
constexpr Status ERROR_FILE_NOT_FOUND = 2;
constexpr Status ERROR_PATH_NOT_FOUND = 3;
constexpr Status ERROR_ACCESS_DENIED = 5;
constexpr Status ERROR_INVALID_HANDLE = 6;
constexpr Status ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr Status ERROR_INVALID_DATA = 13;
constexpr Status ERROR_OUTOFMEMORY = 14;
constexpr Status ERROR_WRITE_FAULT = 29;
constexpr Status ERROR_READ_FAULT = 30;
constexpr Status ERROR_SHARING_VIOLATION = 32;
constexpr Status ERROR_LOCK_VIOLATION = 33;
constexpr Status ERROR_NOT_SUPPORTED = 50;
constexpr Status ERROR_FILE_EXISTS = 80;
constexpr Status ERROR_INVALID_PARAMETER = 87;
constexpr Status ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr Status ERROR_INSUFFICIENT_BUFFER = 122;
constexpr Status ERROR_INVALID_NAME = 123;
constexpr Status ERROR_MOD_NOT_FOUND = 126;
constexpr Status ERROR_PROC_NOT_FOUND = 127;
constexpr Status ERROR_DIR_NOT_EMPTY = 145;
constexpr Status ERROR_BAD_PATHNAME = 161;
constexpr Status ERROR_ALREADY_EXISTS = 183;
constexpr Status ERROR_BAD_EXE_FORMAT = 193;
constexpr Status ERROR_FILENAME_EXCED_RANGE = 206;
constexpr Status ERROR_MORE_DATA = 234;
constexpr Status ERROR_WAIT_TIMEOUT = 258;
constexpr Status ERROR_NO_MORE_ITEMS = 259;
constexpr Status ERROR_TOO_MANY_POSTS = 298;
constexpr Status ERROR_NOACCESS = 998;
constexpr Status ERROR_NO_TOKEN = 1008;
constexpr Status ERROR_BADDB = 1009;
constexpr Status ERROR_BADKEY = 1010;
constexpr Status ERROR_CANTOPEN = 1011;
constexpr Status ERROR_CANTREAD = 1012;
constexpr Status ERROR_CANTWRITE = 1013;
constexpr Status ERROR_REGISTRY_CORRUPT = 1015;
constexpr Status ERROR_KEY_DELETED = 1018;
constexpr Status ERROR_CHILD_MUST_BE_VOLATILE = 1021;
constexpr Status ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr Status ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr Status ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr Status ERROR_NONE_MAPPED = 1332;
constexpr Status ERROR_UNSUPPORTED_TYPE = 1630;
constexpr Status APPMODEL_ERROR_NO_PACKAGE = 15700;

// The calling thread's last error (GetLastError / SetLastError). Functions of the platform
// layer that answer a bool or a handle set it on failure, as their Windows models do.
Status getLastError();
void setLastError(Status code);

// Maps an errno value to the closest Win32 code (ENOENT -> ERROR_FILE_NOT_FOUND, ...).
Status fromErrno(int err);

// A short English text for a code ("The system cannot find the file specified."), for
// command-line tools; never empty.
const char* statusText(Status code);

} // namespace sys
