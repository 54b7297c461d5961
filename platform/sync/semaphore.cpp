// Named semaphores on POSIX named semaphores. Beside each one, two small files in /dev/shm:
// "<name>.gate" serialises creation and releases (flock, exclusive), "<name>.users" holds the
// maximum count and a shared flock per open handle, which tells a creator whether any
// handle is still open anywhere (locks vanish with their process). The last handle closed
// takes the semaphore and both files away, as the kernel object goes with its last handle;
// a process that crashed leaves them for the next creator to start afresh.
#include "platform/sync/semaphore.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <mutex>

#include "platform/system/unicode.h"

namespace ipc {

namespace {

uint64_t fnv1a64(const std::string& s)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string hashName(const std::string& windowsName)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fnv1a64(windowsName)));
    return std::string("imgkit-sem-") + buf;
}

int flockRetry(int fd, int op)
{
    int r;
    do {
        r = ::flock(fd, op);
    } while (r != 0 && errno == EINTR);
    return r;
}

class GateLock {
public:
    explicit GateLock(int fd) : fd_(fd) { ok_ = fd_ >= 0 && flockRetry(fd_, LOCK_EX) == 0; }
    ~GateLock()
    {
        if (ok_)
            flockRetry(fd_, LOCK_UN);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};

bool readMax(int fd, int32_t* max)
{
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0)
        return false;
    long v = 0;
    if (std::sscanf(buf, "%ld", &v) != 1 || v < 1 || v > 0x7FFFFFFF)
        return false;
    *max = int32_t(v);
    return true;
}

bool writeMax(int fd, int32_t max)
{
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%d\n", max);
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, buf, size_t(n), 0) == n;
}

} // namespace

struct Semaphore::Impl {
    // Named form.
    sem_t* named = nullptr;
    int gateFd = -1;
    int usersFd = -1;
    // Private form.
    sem_t local{};
    bool isLocal = false;
    int32_t maximum = 1;
    std::string base; // "imgkit-sem-<hash>" of the named form
    pid_t owner = getpid(); // a forked child shares the lock files' descriptions: it never removes

    sem_t* sem() { return isLocal ? &local : named; }

    ~Impl()
    {
        if (isLocal)
            sem_destroy(&local);
        if (named)
            sem_close(named);
        // Under the gate, no other holder means no handle is open anywhere: remove the
        // name. A process waiting for this gate sees it unlinked and opens a new one.
        if (gateFd >= 0 && usersFd >= 0 && owner == getpid() && flockRetry(gateFd, LOCK_EX) == 0) {
            if (::flock(usersFd, LOCK_EX | LOCK_NB) == 0) {
                sem_unlink(("/" + base).c_str());
                ::unlink(("/dev/shm/" + base + ".users").c_str());
                ::unlink(("/dev/shm/" + base + ".gate").c_str());
            }
        }
        if (usersFd >= 0)
            ::close(usersFd); // drops this handle's shared lock
        if (gateFd >= 0)
            ::close(gateFd); // and the gate
    }
};

Semaphore::Semaphore() = default;
Semaphore::Semaphore(Semaphore&&) noexcept = default;
Semaphore& Semaphore::operator=(Semaphore&&) noexcept = default;
Semaphore::~Semaphore() = default;

void Semaphore::close() { impl_.reset(); }

std::string Semaphore::posixName(const std::string& windowsName) { return "/" + hashName(windowsName); }

namespace {

Status openNamed(const std::string& name, bool create, int32_t initial, int32_t maximum,
                 std::unique_ptr<Semaphore::Impl>& out, bool* existed)
{
    auto impl = std::make_unique<Semaphore::Impl>();
    const std::string base = hashName(name);
    const std::string dir = "/dev/shm/";
    const std::string gatePath = dir + base + ".gate";
    // The gate held must still be the one under the name: a last handle closed meanwhile
    // unlinks it while we wait for its lock.
    std::unique_ptr<GateLock> gate;
    for (;;) {
        const int fd = ::open(gatePath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0)
            return sys::fromErrno(errno);
        fchmod(fd, 0666); // shared between the users of one machine, like the semaphore
        auto lock = std::make_unique<GateLock>(fd);
        if (!lock->ok()) {
            const int e = errno;
            ::close(fd);
            return sys::fromErrno(e);
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(gatePath.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            impl->gateFd = fd;
            gate = std::move(lock);
            break;
        }
        lock.reset();
        ::close(fd);
    }
    impl->base = base;
    impl->usersFd = ::open((dir + base + ".users").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (impl->usersFd < 0)
        return sys::fromErrno(errno);
    fchmod(impl->usersFd, 0666);
    // No other holder: whatever semaphore exists under the name is left over.
    const bool alone = ::flock(impl->usersFd, LOCK_EX | LOCK_NB) == 0;
    const std::string semName = "/" + base;
    if (alone) {
        if (!create)
            return sys::ERROR_FILE_NOT_FOUND; // closing usersFd drops the probe lock
        sem_unlink(semName.c_str());
        mode_t old = umask(0);
        impl->named = sem_open(semName.c_str(), O_CREAT | O_EXCL, 0666, unsigned(initial));
        umask(old);
        if (impl->named == SEM_FAILED) {
            impl->named = nullptr;
            return sys::fromErrno(errno);
        }
        if (!writeMax(impl->usersFd, maximum))
            return sys::fromErrno(errno);
        impl->maximum = maximum;
        if (existed)
            *existed = false;
    } else {
        impl->named = sem_open(semName.c_str(), 0);
        if (impl->named == SEM_FAILED) {
            impl->named = nullptr;
            return sys::fromErrno(errno);
        }
        if (!readMax(impl->usersFd, &impl->maximum))
            return sys::ERROR_INVALID_DATA;
        if (existed)
            *existed = true;
    }
    // This handle now counts as a holder (a lock conversion, under the gate).
    if (flockRetry(impl->usersFd, LOCK_SH) != 0)
        return sys::fromErrno(errno);
    out = std::move(impl);
    return sys::ERROR_SUCCESS;
}

} // namespace

Status Semaphore::create(const std::string& name, int32_t initial, int32_t maximum, Semaphore& out,
                         bool* alreadyExisted)
{
    out.close();
    if (alreadyExisted)
        *alreadyExisted = false;
    if (maximum < 1 || initial < 0 || initial > maximum)
        return sys::ERROR_INVALID_PARAMETER;
    if (name.empty()) {
        auto impl = std::make_unique<Impl>();
        if (sem_init(&impl->local, 0, unsigned(initial)) != 0)
            return sys::fromErrno(errno);
        impl->isLocal = true;
        impl->maximum = maximum;
        out.impl_ = std::move(impl);
        return sys::ERROR_SUCCESS;
    }
    return openNamed(name, true, initial, maximum, out.impl_, alreadyExisted);
}

Status Semaphore::create(const std::wstring& name, int32_t initial, int32_t maximum, Semaphore& out,
                         bool* alreadyExisted)
{
    return create(sys::wideToUtf8(name), initial, maximum, out, alreadyExisted);
}

Status Semaphore::open(const std::string& name, Semaphore& out)
{
    out.close();
    if (name.empty())
        return sys::ERROR_INVALID_PARAMETER;
    return openNamed(name, false, 0, 1, out.impl_, nullptr);
}

uint32_t Semaphore::wait(uint32_t milliseconds)
{
    if (!impl_)
        return WAIT_FAILED;
    sem_t* s = impl_->sem();
    if (milliseconds == INFINITE) {
        while (sem_wait(s) != 0) {
            if (errno != EINTR)
                return WAIT_FAILED;
        }
        return WAIT_OBJECT_0;
    }
    if (milliseconds == 0) {
        while (sem_trywait(s) != 0) {
            if (errno == EAGAIN)
                return WAIT_TIMEOUT;
            if (errno != EINTR)
                return WAIT_FAILED;
        }
        return WAIT_OBJECT_0;
    }
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_clockwait(s, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == ETIMEDOUT)
            return WAIT_TIMEOUT;
        if (errno != EINTR)
            return WAIT_FAILED;
    }
    return WAIT_OBJECT_0;
}

Status Semaphore::release(int32_t count, int32_t* previous)
{
    if (!impl_)
        return sys::ERROR_INVALID_HANDLE;
    if (count < 1)
        return sys::ERROR_INVALID_PARAMETER;
    // Releases are serialised so that the check against the maximum holds; waits only
    // lower the count meanwhile, which keeps the check safe.
    std::unique_ptr<GateLock> gate;
    if (!impl_->isLocal) {
        gate = std::make_unique<GateLock>(impl_->gateFd);
        if (!gate->ok())
            return sys::fromErrno(errno);
    }
    static std::mutex* localMutex = new std::mutex;
    std::unique_lock<std::mutex> local(*localMutex, std::defer_lock);
    if (impl_->isLocal)
        local.lock();
    int value = 0;
    sem_getvalue(impl_->sem(), &value);
    if (value < 0)
        value = 0;
    if (int64_t(value) + count > impl_->maximum)
        return sys::ERROR_TOO_MANY_POSTS;
    if (previous)
        *previous = value;
    for (int32_t i = 0; i < count; ++i)
        sem_post(impl_->sem());
    return sys::ERROR_SUCCESS;
}

int32_t Semaphore::maximum() const { return impl_ ? impl_->maximum : 0; }

int32_t Semaphore::currentCount() const
{
    if (!impl_)
        return 0;
    int value = 0;
    sem_getvalue(impl_->sem(), &value);
    return value < 0 ? 0 : value;
}

} // namespace ipc
