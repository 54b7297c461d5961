// Named semaphores on POSIX named semaphores. Beside each one, three small files in /dev/shm:
// "<name>.gate" serialises creation and releases (flock, exclusive), "<name>.users" holds the
// maximum count and a shared flock per open handle, which tells a creator whether any
// handle is still open anywhere (locks vanish with their process), and "<name>.held", the
// ledger of units taken: one 8-byte slot per process (pid, units held), each slot locked by
// its process with an open-file-description lock. A slot whose lock is free but which still
// counts units belongs to a process that died holding them: the next opener, or a waiter
// that timed out, gives them back. The last handle closed takes the semaphore and its files
// away, as the kernel object goes with its last handle; when every process crashed, the
// next creator starts afresh.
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
#include <algorithm>
#include <map>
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

// The ledger: slot i is bytes [8i, 8i + 8): int32 pid, int32 units held.
constexpr off_t kSlotSize = 8;
constexpr int kMaxSlots = 4096;

bool lockSlot(int fd, int slot, short type, bool test = false)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(slot) * kSlotSize;
    fl.l_len = kSlotSize;
    if (test) {
        if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
            return false;
        return fl.l_type == F_UNLCK;
    }
    int r;
    do {
        r = ::fcntl(fd, F_OFD_SETLK, &fl);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

bool readSlot(int fd, int slot, int32_t rec[2])
{
    rec[0] = rec[1] = 0;
    const ssize_t n = ::pread(fd, rec, kSlotSize, off_t(slot) * kSlotSize);
    return n == kSlotSize;
}

void writeSlot(int fd, int slot, int32_t pid, int32_t units)
{
    const int32_t rec[2] = {pid, units};
    if (::pwrite(fd, rec, kSlotSize, off_t(slot) * kSlotSize) != kSlotSize) {
        // Nothing to do: /dev/shm is memory; a failed write leaves recovery short, no more.
    }
}

// One ledger slot per process and name, shared by the process's handles of that name. It
// stays claimed while the process holds units or has a handle open.
struct Ledger {
    int fd = -1;
    int slot = -1;
    int32_t units = 0;
    int handles = 0;
    pid_t pid = 0;
};

std::mutex& ledgerMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

std::map<std::string, Ledger>& ledgers()
{
    static auto* m = new std::map<std::string, Ledger>;
    return *m;
}

// Under the gate: gives back the units of every slot whose process is gone and frees the
// slot. Returns the number of units given back.
int32_t recoverDeadHolders(int ledgerFd, sem_t* sem, int32_t maximum, int ownSlot)
{
    struct stat st {};
    if (ledgerFd < 0 || ::fstat(ledgerFd, &st) != 0)
        return 0;
    const int slots = int(std::min<off_t>(st.st_size / kSlotSize, kMaxSlots));
    int32_t given = 0;
    for (int i = 0; i < slots; ++i) {
        int32_t rec[2];
        if (i == ownSlot || !readSlot(ledgerFd, i, rec) || rec[1] <= 0)
            continue;
        // A live holder keeps its slot locked; taking the lock means the holder is gone.
        if (!lockSlot(ledgerFd, i, F_WRLCK))
            continue;
        if (readSlot(ledgerFd, i, rec) && rec[1] > 0) {
            int value = 0;
            sem_getvalue(sem, &value);
            const int32_t room = maximum - std::max(value, 0);
            const int32_t back = std::min(rec[1], std::max(room, 0));
            for (int32_t k = 0; k < back; ++k)
                sem_post(sem);
            given += back;
            writeSlot(ledgerFd, i, 0, 0);
        }
        lockSlot(ledgerFd, i, F_UNLCK);
    }
    return given;
}

} // namespace

struct Semaphore::Impl {
    // Named form.
    sem_t* named = nullptr;
    int gateFd = -1;
    int usersFd = -1;
    Ledger* ledger = nullptr; // this process's slot for the name (named form)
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
        const bool gated = gateFd >= 0 && usersFd >= 0 && owner == getpid() && flockRetry(gateFd, LOCK_EX) == 0;
        if (ledger && owner == getpid())
            dropLedger();
        if (gated) {
            if (::flock(usersFd, LOCK_EX | LOCK_NB) == 0) {
                sem_unlink(("/" + base).c_str());
                ::unlink(("/dev/shm/" + base + ".users").c_str());
                ::unlink(("/dev/shm/" + base + ".held").c_str());
                ::unlink(("/dev/shm/" + base + ".gate").c_str());
            }
        }
        if (usersFd >= 0)
            ::close(usersFd); // drops this handle's shared lock
        if (gateFd >= 0)
            ::close(gateFd); // and the gate
    }

    // This handle no longer uses the process's slot; the last handle of a process that
    // holds no units frees it. Units still held stay recorded (and the slot locked) until
    // the process releases them or dies.
    void dropLedger()
    {
        std::lock_guard<std::mutex> lock(ledgerMutex());
        if (--ledger->handles == 0 && ledger->units <= 0) {
            writeSlot(ledger->fd, ledger->slot, 0, 0);
            ::close(ledger->fd);
            ledgers().erase(base);
        }
        ledger = nullptr;
    }

    void addUnits(int32_t delta)
    {
        if (!ledger || owner != getpid())
            return;
        std::lock_guard<std::mutex> lock(ledgerMutex());
        ledger->units = std::max<int32_t>(0, ledger->units + delta);
        writeSlot(ledger->fd, ledger->slot, int32_t(ledger->pid), ledger->units);
    }
};

namespace {

// Under the gate: this process's slot in the name's ledger, claimed on first use.
Ledger* attachLedger(const std::string& base, bool fresh)
{
    std::lock_guard<std::mutex> lock(ledgerMutex());
    const std::string path = "/dev/shm/" + base + ".held";
    auto it = ledgers().find(base);
    if (it != ledgers().end()) {
        // A slot inherited through fork is the parent's; a slot in a ledger that was taken
        // away (the last handle closed while this process still held units) or a semaphore
        // started afresh no longer counts.
        struct stat held {}, named {};
        const bool same = ::fstat(it->second.fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
                          held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        if (it->second.pid != getpid() || !same || fresh) {
            if (it->second.pid == getpid())
                ::close(it->second.fd);
            ledgers().erase(it);
            it = ledgers().end();
        }
    }
    if (it == ledgers().end()) {
        Ledger l;
        l.pid = getpid();
        l.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (l.fd < 0)
            return nullptr;
        fchmod(l.fd, 0666);
        for (int i = 0; i < kMaxSlots && l.slot < 0; ++i) {
            int32_t rec[2];
            // A free slot that still counts units is a dead holder's, given back by the
            // recovery pass first; skip it here.
            if (lockSlot(l.fd, i, F_WRLCK)) {
                if (readSlot(l.fd, i, rec) && rec[1] > 0)
                    lockSlot(l.fd, i, F_UNLCK);
                else
                    l.slot = i;
            }
        }
        if (l.slot < 0) {
            ::close(l.fd);
            return nullptr;
        }
        writeSlot(l.fd, l.slot, int32_t(l.pid), 0);
        it = ledgers().emplace(base, l).first;
    }
    ++it->second.handles;
    return &it->second;
}

} // namespace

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
    // Units that a dead process took come back now, before this opener waits.
    const int ledgerFd = ::open((dir + base + ".held").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (ledgerFd >= 0) {
        fchmod(ledgerFd, 0666);
        if (!alone)
            recoverDeadHolders(ledgerFd, impl->named, impl->maximum, -1);
        else if (::ftruncate(ledgerFd, 0) != 0) {
            // A stale ledger of a semaphore started afresh: its slots stay unlocked and zero
            // is what counts; a failed truncation leaves them to the recovery pass.
        }
        ::close(ledgerFd);
    }
    impl->ledger = attachLedger(base, alone);
    if (!impl->ledger)
        return sys::ERROR_NOT_ENOUGH_MEMORY;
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
    const uint32_t r = waitUnit(milliseconds);
    if (r == WAIT_OBJECT_0) {
        impl_->addUnits(1);
        return r;
    }
    if (r != WAIT_TIMEOUT || impl_->isLocal || !impl_->ledger)
        return r;
    // Timed out: a process that died holding units may be the reason. Give them back and
    // try once more.
    int32_t given = 0;
    {
        GateLock gate(impl_->gateFd);
        if (gate.ok())
            given = recoverDeadHolders(impl_->ledger->fd, impl_->named, impl_->maximum, impl_->ledger->slot);
    }
    if (given > 0 && sem_trywait(impl_->named) == 0) {
        impl_->addUnits(1);
        return WAIT_OBJECT_0;
    }
    return WAIT_TIMEOUT;
}

uint32_t Semaphore::waitUnit(uint32_t milliseconds)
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
    impl_->addUnits(-count);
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
