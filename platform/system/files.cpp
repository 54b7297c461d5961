// CopyFileW, GetFullPathNameW, GetFileAttributesW, CreateFileW and the system directory on
// POSIX calls.
#include "platform/system/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#include "platform/system/environment.h"
#include "platform/system/map_guard.h"
#include "platform/system/unicode.h"

namespace sys {

namespace {

// Stores the code for the caller to fetch and answers false, so an error path can be a single
// return. An errno passed through fromErrno is converted while the argument is evaluated, before
// anything here can change it.
bool fail(Status code)
{
    setLastError(code);
    return false;
}

// Read-only as Windows sees it: no write permission bit at all, or none for the caller.
bool readOnly(const std::string& path, const struct stat& st)
{
    // The mode bits are checked first because access() lets root write even a 0444 file; without
    // this test such a file would not count as read-only for root.
    if ((st.st_mode & 0222) == 0)
        return true;
    // Only EACCES counts as read-only. Another access() failure, such as ENOENT for a dangling
    // link, leaves the answer false.
    return ::access(path.c_str(), W_OK) != 0 && errno == EACCES;
}

// Repeats write() until all n bytes are out, since one call may take fewer: of 10 bytes with 4
// taken, p moves on by 4 and 6 remain. On false, errno is still that of the failed write, and
// callers read it at once. With n == 0 it answers true without a system call.
bool writeAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// The process's file-creation mask, read without changing it (umask() sets it for every
// thread while it is asked); 022 when the kernel does not say.
mode_t processUmask()
{
    std::string status;
    // The size of a /proc file reads as 0, so this relies on readWholeFile reading to the end
    // instead of trusting st_size. The cap of 65536 bytes bounds the read.
    if (readWholeFile("/proc/self/status", status, 1 << 16)) {
        // The leading newline ties the match to the start of a line. The match is 7 characters
        // long, so at + 8 also passes the tab after the colon; the digits are octal, and "0022"
        // gives 022.
        const size_t at = status.find("\nUmask:");
        if (at != std::string::npos)
            return mode_t(std::strtoul(status.c_str() + at + 8, nullptr, 8)) & 0777;
    }
    return 022;
}

} // namespace

bool copyFile(const std::string& source, const std::string& target, bool failIfExists)
{
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(fromErrno(errno));
    struct stat st {};
    // An O_RDONLY open of a directory succeeds on POSIX, so the type has to be checked on the
    // descriptor before any read.
    if (fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        return fail(ERROR_ACCESS_DENIED);
    }
    struct stat tst {};
    // stat() follows links, so a target that is a symbolic link is judged by the file it leads to.
    if (::stat(target.c_str(), &tst) == 0) {
        if (failIfExists) {
            ::close(in);
            return fail(ERROR_FILE_EXISTS);
        }
        // Equal device and inode numbers mean both names lead to the same file, which also catches
        // hard links, symbolic links and spellings such as "a" and "./a" that a comparison of
        // names would miss.
        if (S_ISDIR(tst.st_mode) || (tst.st_dev == st.st_dev && tst.st_ino == st.st_ino)) {
            ::close(in);
            return fail(tst.st_ino == st.st_ino ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
        }
        // A read-only target is not replaced, as on Windows.
        if (readOnly(target, tst)) {
            ::close(in);
            return fail(ERROR_ACCESS_DENIED);
        }
    }
    // Copy beside the target, then move it into place: a failure leaves the target intact.
    std::string tmp = target + ".copy-XXXXXX";
    // mkostemp writes the chosen name over the six X characters, so it needs a writable,
    // null-terminated buffer. tmp takes the real name from it afterwards, for the link, rename and
    // unlink calls.
    std::vector<char> tmpl(tmp.begin(), tmp.end());
    tmpl.push_back('\0');
    const int out = mkostemp(tmpl.data(), O_CLOEXEC);
    if (out < 0) {
        const Status s = fromErrno(errno);
        ::close(in);
        return fail(s);
    }
    tmp = tmpl.data();
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        const ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (r == 0)
            break;
        if (!writeAll(out, buf.data(), size_t(r))) {
            ok = false;
            break;
        }
    }
    // errno is captured here because fchmod and close below may overwrite it. It belongs to the
    // failed read or write that ended the loop.
    const Status ioError = ok ? ERROR_SUCCESS : fromErrno(errno);
    // mkostemp creates the file with mode 0600, so the source's bits have to be put on explicitly;
    // fchmod is not subject to the umask.
    fchmod(out, st.st_mode & 07777);
    ::close(in);
    // Some file systems report a delayed write error only at close, so a failure here fails the
    // copy too. ioError is then still ERROR_SUCCESS, and the caller gets ERROR_WRITE_FAULT.
    if (::close(out) != 0 && ok)
        ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(ioError ? ioError : ERROR_WRITE_FAULT);
    }
    // The earlier stat() is only an early answer, as the target may appear during the copy. After
    // link() the file has two names, and removing the temporary one leaves the target.
    if (failIfExists) {
        // link() refuses an existing name atomically, so a racing creator is not overwritten.
        if (::link(tmp.c_str(), target.c_str()) != 0) {
            const Status s = fromErrno(errno);
            ::unlink(tmp.c_str());
            return fail(s);
        }
        ::unlink(tmp.c_str());
    } else if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const Status s = fromErrno(errno);
        ::unlink(tmp.c_str());
        return fail(s);
    }
    setLastError(ERROR_SUCCESS);
    return true;
}

bool copyFile(const std::wstring& source, const std::wstring& target, bool failIfExists)
{
    return copyFile(wideToUtf8(source), wideToUtf8(target), failIfExists);
}

// Makes the path absolute, then rebuilds it from its components without looking at the file
// system. With the current directory /home/u, "a/./b/../c/" becomes /home/u/a/b/../c/ in effect,
// leaves the parts home, u, a, c and answers "/home/u/a/c/".
std::string getFullPathName(std::string_view input)
{
    if (input.empty()) {
        setLastError(ERROR_INVALID_NAME);
        return {};
    }
    std::string path(input);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) {
            setLastError(fromErrno(errno));
            return {};
        }
        path = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes path.size() so that the last component is handled too: j is then the
    // size, i becomes size + 1 and the loop ends. Repeated separators yield empty parts, which are
    // dropped.
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        const std::string part = path.substr(i, j - i);
        // A ".." with nothing left to remove is ignored, so the result cannot climb above the
        // root: "/../a" gives "/a".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += "/" + p;
    // A trailing separator of the input is kept, as GetFullPathNameW keeps it.
    const char last = input.back();
    // An empty out means the root. It is skipped here and becomes "/" below, so the input "/" does
    // not come out as "//".
    if ((last == '/' || last == '\\') && !out.empty())
        out += '/';
    if (out.empty())
        out = "/";
    setLastError(ERROR_SUCCESS);
    return out;
}

std::wstring getFullPathName(std::wstring_view path)
{
    return utf8ToWide(getFullPathName(wideToUtf8(path)));
}

uint32_t getFileAttributes(const std::string& path)
{
    // lstat sees the link itself, which is the only way to report REPARSE_POINT; the stat() below
    // then supplies the type and mode of its target. A dangling link keeps the link's own status
    // and so gets neither DIRECTORY nor ARCHIVE.
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0) {
        setLastError(fromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st = lst;
    uint32_t attrs = 0;
    if (S_ISLNK(lst.st_mode)) {
        attrs |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (::stat(path.c_str(), &st) != 0)
            st = lst; // dangling link: the link itself
    }
    if (S_ISDIR(st.st_mode))
        attrs |= FILE_ATTRIBUTE_DIRECTORY;
    else if (!S_ISLNK(st.st_mode))
        attrs |= FILE_ATTRIBUTE_ARCHIVE;
    if (!S_ISDIR(st.st_mode) && readOnly(path, st))
        attrs |= FILE_ATTRIBUTE_READONLY;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The names "." and ".." start with a dot but are not hidden; ".profile" is.
    if (name.size() > 1 && name[0] == '.' && name != "..")
        attrs |= FILE_ATTRIBUTE_HIDDEN;
    // Plain files with nothing special report NORMAL alone, as Windows does.
    if (attrs == FILE_ATTRIBUTE_ARCHIVE)
        attrs = FILE_ATTRIBUTE_NORMAL;
    setLastError(ERROR_SUCCESS);
    return attrs;
}

uint32_t getFileAttributes(const std::wstring& path) { return getFileAttributes(wideToUtf8(path)); }

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// The descriptor held so far is closed before the new one is taken, and the source is set to -1 so
// that one object alone closes it. Without the self-assignment test, moving a file onto itself
// would close it.
File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

File::~File() { close(); }

// Can be called repeatedly: the descriptor becomes -1, so the destructor does not close a number
// the system may have given to another file by then.
void File::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

Status File::open(const std::string& path, uint32_t access, uint32_t /*share*/, uint32_t disposition,
                  uint32_t /*attributes*/, File& out)
{
    // Whatever out held is closed before anything is checked, so out is not open after a failure.
    out.close();
    int flags = O_CLOEXEC;
    const bool r = access & GENERIC_READ;
    const bool w = access & GENERIC_WRITE;
    // Without GENERIC_READ and GENERIC_WRITE the file is opened read-only, as POSIX has no open
    // mode without access.
    flags |= (r && w) ? O_RDWR : w ? O_WRONLY : O_RDONLY;
    switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        // POSIX leaves O_TRUNC with O_RDONLY undefined, so truncation is refused unless write
        // access was asked for.
        if (!w)
            return ERROR_INVALID_PARAMETER;
        flags |= O_TRUNC;
        break;
    default: return ERROR_INVALID_PARAMETER;
    }
    // The mode matters only when the call creates the file, and the umask is taken from it: with
    // 022 a new file gets 0644.
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0)
        return fromErrno(errno);
    struct stat st {};
    // A read-only open of a directory succeeds on POSIX, while this function has to refuse it. out
    // receives the descriptor only after this check.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return ERROR_ACCESS_DENIED;
    }
    out.fd_ = fd;
    return ERROR_SUCCESS;
}

// Makes one successful read() at most, repeated only after EINTR, so done may be less than size
// before the end of the file. A caller that needs all bytes has to loop until done is 0.
bool File::read(void* buffer, uint32_t size, uint32_t* done)
{
    if (done)
        *done = 0;
    if (fd_ < 0)
        return fail(ERROR_INVALID_HANDLE);
    ssize_t n;
    do {
        n = ::read(fd_, buffer, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return fail(fromErrno(errno));
    if (done)
        *done = uint32_t(n);
    return true;
}

bool File::write(const void* buffer, uint32_t size, uint32_t* done)
{
    if (done)
        *done = 0;
    if (fd_ < 0)
        return fail(ERROR_INVALID_HANDLE);
    // writeAll handles short writes, so success means that all size bytes were written; done is
    // set only in that case.
    if (!writeAll(fd_, static_cast<const char*>(buffer), size))
        return fail(fromErrno(errno));
    if (done)
        *done = size;
    return true;
}

bool File::seek(int64_t distance, int method, int64_t* newPosition)
{
    if (fd_ < 0)
        return fail(ERROR_INVALID_HANDLE);
    // The method numbers are mapped to the SEEK_ constants one by one, with -1 marking an unknown
    // number, which is refused before lseek is called.
    const int whence = method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : method == 2 ? SEEK_END : -1;
    if (whence < 0)
        return fail(ERROR_INVALID_PARAMETER);
    const off_t pos = ::lseek(fd_, off_t(distance), whence);
    if (pos < 0)
        return fail(fromErrno(errno));
    if (newPosition)
        *newPosition = pos;
    return true;
}

int64_t File::size() const
{
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

namespace {

// openRegularFile with the descriptor's status in st; the descriptor is left non-blocking,
// which changes nothing for a regular file's reads.
int openRegularNonBlocking(const std::string& path, struct stat& st)
{
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO, and O_NOCTTY keeps a terminal
    // from becoming the controlling one. The type is taken from the descriptor, so swapping the
    // name after the open changes nothing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISREG(st.st_mode) ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

} // namespace

int openRegularFile(const std::string& path)
{
    struct stat st {};
    const int fd = openRegularNonBlocking(path, st);
    if (fd < 0)
        return -1;
    // Only O_NONBLOCK is removed; the other status flags are read first and written back, since
    // F_SETFL replaces the whole set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool libraryNamesAreFiles(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // For "plugins/x" this tests plugins/x, plugins/x.so and plugins/libx.so. A name that does not
    // exist is no objection, so the answer is true when none of them does. stat() follows links,
    // so a link to a FIFO is refused too.
    for (const std::string& candidate : {path, path + ".so", dir + "lib" + name + ".so"}) {
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return false;
        }
    }
    return true;
}

bool isReadableRegularFile(const std::string& path)
{
    struct stat st {};
    const int fd = openRegularNonBlocking(path, st);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

FileBytes::~FileBytes() { release(); }

void FileBytes::release()
{
    // The mapping goes first, as unmapping needs the length and guard slot that are reset next.
    // data_ points into either the mapping or read_ and owns nothing, so it is only set to null.
    if (map_)
        unmapGuarded(map_, mapLength_, guardSlot_);
    map_ = nullptr;
    mapLength_ = 0;
    guardSlot_ = -1;
    open_ = false;
    read_.reset();
    data_ = nullptr;
    size_ = 0;
}

// Chooses between two sources by size: with the default limit a file of 262144 bytes is read and
// one of 262145 is mapped. An empty file takes neither branch and succeeds with data() null and
// size() 0. Bytes from an earlier open are released first, even if this one fails.
bool FileBytes::open(const std::string& path, size_t readLimit)
{
    release();
    struct stat st {};
    const int fd = openRegularNonBlocking(path, st);
    if (fd < 0)
        return false;
    const size_t size = size_t(st.st_size);
    bool ok = true;
    if (size > readLimit) {
        int slot = -1;
        void* m = mapGuarded(fd, size, &slot);
        if (!m && errno == EMFILE) {
            // Raising the limit to the file's size makes the condition of the read branch below
            // true, so the same call goes on with a plain read.
            readLimit = size; // every guard in use: read it instead
        } else if (!m) {
            ok = false;
        } else {
            map_ = m;
            mapLength_ = size;
            guardSlot_ = slot;
            data_ = static_cast<const uint8_t*>(m);
            size_ = size;
        }
    }
    if (size > 0 && size <= readLimit) {
        // Uninitialised on purpose: every byte kept is one read from the file.
        read_.reset(new (std::nothrow) uint8_t[size]);
        if (!read_) {
            ::close(fd);
            errno = ENOMEM;
            return false;
        }
        size_t done = 0;
        while (done < size) {
            // pread may return less than asked, so done serves as both buffer position and file
            // offset. The loop stops at the size seen by fstat, so bytes appended meanwhile are
            // left out and the buffer is not overrun.
            const ssize_t n = ::pread(fd, read_.get() + done, size - done, off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0)
                break; // the file became shorter: its bytes are those read
            done += size_t(n);
        }
        data_ = read_.get();
        size_ = done;
    }
    // errno is kept across close() and release(), either of which may change it, and put back for
    // the caller on failure.
    const int e = errno;
    ::close(fd);
    if (!ok) {
        release();
        errno = e;
    }
    open_ = ok;
    return ok;
}

bool FileBytes::cut() const
{
    // False for bytes that were read into memory: a file shortened during that read shows as a
    // smaller size() instead.
    return map_ && mappingCut(guardSlot_);
}

std::string systemDirectory() { return systemRoot() + "/usr/lib"; }

std::string systemWow64Directory()
{
    setLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return {};
}

bool osVersion(uint32_t* major, uint32_t* minor, uint32_t* build)
{
    struct utsname u {};
    if (uname(&u) != 0)
        return false;
    unsigned a = 0, b = 0, c = 0;
    // Two numbers are enough: "6.1" gives 6, 1 and build 0. In "6.1.0-x" the scan stops at the
    // dash. On failure the outputs are left untouched, and a null pointer skips that output.
    if (std::sscanf(u.release, "%u.%u.%u", &a, &b, &c) < 2)
        return false;
    if (major)
        *major = a;
    if (minor)
        *minor = b;
    if (build)
        *build = c;
    return true;
}

} // namespace sys

namespace sys {

bool readWholeFile(const std::string& path, std::string& out, uint64_t maxBytes, int* error)
{
    out.clear();
    // The code is passed in as a value, which is why the callers below save errno before close()
    // can change it. Clearing out keeps a partial content from being taken for the file; error is
    // not written on success.
    auto failed = [&](int code) {
        if (error)
            *error = code;
        out.clear();
        return false;
    };
    const int fd = openRegularFile(path);
    if (fd < 0)
        return failed(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        return failed(code);
    }
    // An early refusal by the stated size, before anything is reserved or read. The check in the
    // loop still decides, since the size may be 0 for /proc files or change while reading.
    if (st.st_size > 0 && uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return failed(EFBIG);
    }
    if (st.st_size > 0)
        out.reserve(size_t(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            ::close(fd);
            return failed(code);
        }
        if (n == 0)
            break;
        // out never holds more than maxBytes, so the subtraction cannot wrap, whereas adding n to
        // the size could near UINT64_MAX. With maxBytes 10 and 8 bytes held, a read of 3 exceeds
        // the 2 left and fails.
        if (uint64_t(n) > maxBytes - out.size()) {
            ::close(fd);
            return failed(EFBIG);
        }
        out.append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes, int* error)
{
    std::string bytes;
    const bool ok = readWholeFile(path, bytes, maxBytes, error);
    // After a failure bytes is empty, so out is emptied as well and keeps no earlier content.
    out.assign(bytes.begin(), bytes.end());
    return ok;
}

bool createDirectories(const std::string& dir)
{
    if (dir.empty())
        return true;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Parents are made first, each call with a shorter name, until one exists or no slash is left;
    // slash > 0 stops before the root. For "a/b/" the inner call makes "a/b", the mkdir here then
    // reports EEXIST, and the last check answers true.
    const size_t slash = dir.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !createDirectories(dir.substr(0, slash)))
        return false;
    if (::mkdir(dir.c_str(), 0755) == 0)
        return true;
    // Made by someone else meanwhile.
    return errno == EEXIST && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool replaceFile(const std::string& path, std::string_view bytes, int* error, int newMode,
                 const struct timespec* modified)
{
    auto failWith = [error](int err) {
        if (error)
            *error = err;
        return false;
    };
    std::string target = path;
    struct stat st {};
    bool exists = false;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // With a null buffer realpath allocates the result, which has to be freed here. st is
            // then refilled from the target, because the checks, mode and owner below must be
            // those of the file, not of the link.
            char* real = ::realpath(path.c_str(), nullptr);
            if (real) {
                target = real;
                std::free(real);
                exists = ::stat(target.c_str(), &st) == 0;
            } else {
                exists = false;
            }
        } else {
            exists = true;
        }
    }
    if (exists && !S_ISREG(st.st_mode))
        return failWith(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // A file the caller may not write is not replaced behind its back through its folder.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        return failWith(errno);
    mode_t mode;
    if (exists) {
        mode = st.st_mode & 07777;
    } else if (newMode >= 0) {
        mode = mode_t(newMode) & 07777;
    } else {
        // The temporary file's mode is set by fchmod, which ignores the umask, so it is applied by
        // hand: 0666 with a umask of 022 gives 0644.
        mode = 0666 & ~processUmask();
    }
    std::vector<char> tmpl(target.begin(), target.end());
    const char suffix[] = ".new-XXXXXX";
    // sizeof counts the terminating null, so the buffer ends up as a complete C string for
    // mkostemp. The temporary sits in the target's folder because rename() cannot move a file to
    // another file system.
    tmpl.insert(tmpl.end(), suffix, suffix + sizeof suffix);
    const int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0)
        return failWith(errno);
    const std::string tmp = tmpl.data();
    // Usable only while fd is open; after the close() below, failures remove the temporary
    // themselves so that the descriptor is not closed twice. err is evaluated by the caller before
    // close() and unlink() can change errno.
    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return failWith(err);
    };
    if (!writeAll(fd, bytes.data(), bytes.size()))
        return abandon(errno ? errno : EIO);
    if (fchmod(fd, mode) != 0)
        return abandon(errno);
    if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid()))
        (void)!fchown(fd, st.st_uid, st.st_gid); // kept where we may; the mode is kept anyway
    // The data reaches the disk before the name points at it, so a crash leaves the old
    // file or the new one, never a short one.
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (modified) {
        // Set after the last write, which would otherwise move the modification time on again.
        // UTIME_OMIT leaves the access time alone.
        const struct timespec times[2] = {{0, UTIME_OMIT}, *modified};
        if (futimens(fd, times) != 0)
            return abandon(errno);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return failWith(err);
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        return failWith(err);
    }
    return true;
}

} // namespace sys
