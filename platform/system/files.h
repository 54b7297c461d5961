// File functions with the results of their Windows models: CopyFileW, GetFullPathNameW,
// GetFileAttributesW, CreateFileW (as an RAII file), the system directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/errors.h"

namespace sys {

// CopyFileW: copies contents and permission bits. With failIfExists set, an existing
// target fails with ERROR_FILE_EXISTS; a read-only target (see getFileAttributes) is never
// replaced (ERROR_ACCESS_DENIED). The copy goes to a temporary file beside the target
// and is renamed over it, so a failed copy leaves the target as it was. Sets the last error.
bool copyFile(const std::string& source, const std::string& target, bool failIfExists);
bool copyFile(const std::wstring& source, const std::wstring& target, bool failIfExists);

// GetFullPathNameW: the absolute form of `path` against the current directory, with "."
// and ".." resolved lexically and repeated separators folded; symbolic links are NOT
// resolved and the path need not exist. Backslashes are taken as separators too. Empty
// input answers "" with ERROR_INVALID_NAME as last error.
std::string getFullPathName(std::string_view path);
std::wstring getFullPathName(std::wstring_view path);

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;      // name starts with '.'
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;     // alone: none of the others apply
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400; // a symbolic link
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// GetFileAttributesW: INVALID_FILE_ATTRIBUTES (and the last error) when the path does not
// exist. READONLY for a file without any write permission bit or one the caller may not
// write; attributes of a symbolic link
// are its target's plus REPARSE_POINT.
uint32_t getFileAttributes(const std::string& path);
uint32_t getFileAttributes(const std::wstring& path);

// CreateFileW access, share and disposition values (share modes are accepted and not
// enforced: POSIX files are not share-locked).
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t FILE_SHARE_DELETE = 0x4;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;

// An open file (the HANDLE of CreateFileW), closed when it goes.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // CreateFileW: opens or creates `path`; ERROR_FILE_NOT_FOUND, ERROR_FILE_EXISTS,
    // ERROR_ACCESS_DENIED, ERROR_INVALID_PARAMETER (directory or bad disposition) as Windows.
    static Status open(const std::string& path, uint32_t access, uint32_t share,
                       uint32_t disposition, uint32_t attributes, File& out);

    bool isOpen() const { return fd_ >= 0; }
    void close();
    int fd() const { return fd_; }
    // ReadFile / WriteFile: bytes moved in `done`; a read at the end answers true with 0.
    bool read(void* buffer, uint32_t size, uint32_t* done);
    bool write(const void* buffer, uint32_t size, uint32_t* done);
    // SetFilePointerEx with FILE_BEGIN (0), FILE_CURRENT (1), FILE_END (2).
    bool seek(int64_t distance, int method, int64_t* newPosition = nullptr);
    // GetFileSizeEx; -1 on failure.
    int64_t size() const;

private:
    int fd_ = -1;
};

// Opens `path` for reading only when it is a regular file, and never waits on the way: the
// open does not block (O_NONBLOCK), and the type is taken from the opened descriptor, so a
// FIFO, a device or a socket put in a file's place is refused instead of stalling the
// caller. Answers the descriptor (close-on-exec, reads blocking again) or -1 with errno set
// (EISDIR for a directory, EINVAL for anything else that is not a regular file).
int openRegularFile(const std::string& path);

// Whether the regular file at path can be opened for reading (opened as above and closed).
bool isReadableRegularFile(const std::string& path);

// The names a library loader tries for `path` ("dir/name": dir/name, dir/name.so,
// dir/libname.so), and whether none of them is anything but a regular file: a loader opens
// and reads each that exists, and would wait for ever on a FIFO or read a device without
// end. False, with errno EINVAL, when one is.
bool libraryNamesAreFiles(const std::string& path);

// The bytes of the regular file at path (opened as above), for a parser that needs them
// addressable: read into memory when the file holds at most readLimit bytes, mapped
// read-only when it is larger (its pages are then read only as they are touched). Reading a
// small file costs less than mapping and unmapping it; a large one is mostly never touched.
// The mapping is guarded (map_guard.h): when another program shortens the file meanwhile,
// the bytes past its new end read as zeros and cut() says so, where the process would
// otherwise die of SIGBUS. A reader over these bytes asks cut() when it is done.
class FileBytes {
public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    // False, with errno set, when the file cannot be opened, is not a regular file, or
    // cannot be read or mapped; true for an empty file (no bytes).
    bool open(const std::string& path, size_t readLimit = 256 * 1024);
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool isOpen() const { return open_; }
    // Lets the bytes go (unmaps or frees them); data() is null afterwards.
    void close() { release(); }
    // Whether part of the mapped file vanished while it was read (see above).
    bool cut() const;

private:
    void release();

    std::unique_ptr<uint8_t[]> read_;
    void* map_ = nullptr;
    size_t mapLength_ = 0;
    int guardSlot_ = -1;
    bool open_ = false;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// The whole content of the regular file at path (opened as above), read to its end (the
// bytes read are the file as used, whatever its size said; files of /proc report 0). False
// when it cannot be opened or read, is not a regular file, or holds more than maxBytes;
// error (when given) is then the errno value (EISDIR for a directory, EFBIG above maxBytes).
bool readWholeFile(const std::string& path, std::string& out, uint64_t maxBytes = UINT64_MAX,
                   int* error = nullptr);
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes = UINT64_MAX,
                   int* error = nullptr);

// Replaces the content of the file at path in one step: the bytes go to a temporary file
// beside it (beside the link's target when path is a symbolic link, so the link stays),
// reach the disk, get the old file's permission bits (newMode, or 0666 less the umask, for a
// new file) and the modification time when one is given, and are renamed over it. A failure
// leaves the old file as it was and removes the temporary; error (when given) is then the
// errno value (ENOSPC, EROFS, EACCES, ...). An existing path that is not a regular file is
// refused with EINVAL, an existing file the caller may not write with EACCES.
bool replaceFile(const std::string& path, std::string_view bytes, int* error = nullptr,
                 int newMode = -1, const struct timespec* modified = nullptr);

// Creates dir and every missing parent (mode 0755 before the umask); true when dir is a
// directory afterwards. An empty name answers true.
bool createDirectories(const std::string& dir);

// GetSystemDirectoryW: $IMGKIT_SYSTEM_ROOT/usr/lib (the CSIDL_SYSTEM folder).
std::string systemDirectory();
// GetSystemWow64DirectoryW: this platform has a single (32-bit) view, as 32-bit Windows:
// answers "" and sets ERROR_CALL_NOT_IMPLEMENTED, so callers take systemDirectory().
std::string systemWow64Directory();

// The operating-system version, which is the kernel's (uname release "6.1.0-..." gives
// 6, 1, 0). Answers false when the release cannot be read.
bool osVersion(uint32_t* major, uint32_t* minor, uint32_t* build);

} // namespace sys
