// Named semaphores on POSIX named semaphores. Beside each one, three small files in /dev/shm:
// "<name>.gate" serialises creation and every change of the count (flock, exclusive) and
// holds the gate holder's journal of the change it is making, "<name>.users" holds the
// maximum count and a shared flock per open handle, which tells a creator whether any
// handle is still open anywhere (locks vanish with their process), and "<name>.held", the
// ledger of units taken: one 8-byte slot per process (pid, units held), each slot locked by
// its process with an open-file-description lock. A slot whose lock is free but which still
// counts units belongs to a process that died holding them: the next opener, or a waiter
// that finds no unit, gives them back. A journal left in the gate file belongs to a process
// killed half way through a change: the next holder of the gate undoes it first. The last handle closed takes the semaphore and its files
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

// Whether the open file fd is still the file under path (not unlinked or replaced meanwhile).
bool isFileUnder(int fd, const std::string& path)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

std::mutex& gateMutex()
{
    static std::mutex* m = new std::mutex;
    return *m;
}

// The gate, exclusive between processes; the threads of this process take turns first, as two
// handles of one thread would otherwise share nothing and two threads on one handle share the
// file's lock.
class GateLock {
public:
    explicit GateLock(int fd) : fd_(fd), local_(gateMutex())
    {
        ok_ = fd_ >= 0 && flockRetry(fd_, LOCK_EX) == 0;
    }
    ~GateLock()
    {
        if (ok_)
            flockRetry(fd_, LOCK_UN);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    std::lock_guard<std::mutex> local_;
    bool ok_ = false;
};

hooks::StepHook g_stepHook = nullptr;

void step(hooks::Step s)
{
    if (g_stepHook)
        g_stepHook(s);
}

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

// The gate holder's journal, at the start of the gate file: the process changing the count,
// the ledger slot the change is recorded in, and the count and that slot's units before it.
// Every change of the count happens under the gate, between writing the journal and clearing
// it, so a journal found by the next holder of the gate belongs to a process that died half
// way, and nothing else has touched the count since.
struct Journal {
    int32_t pid = 0;
    int32_t slot = -1;
    int32_t countBefore = 0;
    int32_t unitsBefore = 0;
};

void writeJournal(int gateFd, int slot, int32_t countBefore, int32_t unitsBefore)
{
    const Journal j{int32_t(getpid()), slot, countBefore, unitsBefore};
    if (::pwrite(gateFd, &j, sizeof j, 0) != ssize_t(sizeof j)) {
        // /dev/shm is memory; a failed write leaves a death in this section unrepaired.
    }
}

void clearJournal(int gateFd)
{
    const Journal j;
    if (::pwrite(gateFd, &j, sizeof j, 0) != ssize_t(sizeof j)) {
    }
}

int countOf(sem_t* sem)
{
    int value = 0;
    sem_getvalue(sem, &value);
    return std::max(value, 0);
}

// Under the gate: undoes the change of a gate holder that died between writing its journal
// and clearing it. The count goes back to what it was and the slot to the units it recorded,
// so the units the dead process held are then given back once, by the recovery below.
void rollBack(int gateFd, int ledgerFd, sem_t* sem)
{
    Journal j;
    if (gateFd < 0 || ::pread(gateFd, &j, sizeof j, 0) != ssize_t(sizeof j) || j.pid == 0)
        return;
    int value = countOf(sem);
    for (; value < j.countBefore; ++value)
        sem_post(sem);
    for (; value > j.countBefore && sem_trywait(sem) == 0; --value) {
    }
    int32_t rec[2];
    if (j.slot >= 0 && ledgerFd >= 0 && readSlot(ledgerFd, j.slot, rec))
        writeSlot(ledgerFd, j.slot, rec[0], j.unitsBefore);
    clearJournal(gateFd);
}

// Under the gate: gives back the units of every slot whose process is gone and frees the
// slot. Returns the number of units given back.
int32_t recoverDeadHolders(int gateFd, int ledgerFd, sem_t* sem, int32_t maximum, int ownSlot)
{
    rollBack(gateFd, ledgerFd, sem);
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
            const int value = countOf(sem);
            const int32_t back = std::min(rec[1], std::max(maximum - value, 0));
            writeJournal(gateFd, i, value, rec[1]);
            for (int32_t k = 0; k < back; ++k) {
                sem_post(sem);
                if (k == 0)
                    step(hooks::Step::Recovering);
            }
            given += back;
            writeSlot(ledgerFd, i, 0, 0);
            clearJournal(gateFd);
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

    // This process's slot and the units it records (-1 and 0 without one).
    int ownSlot() const { return ledger && owner == getpid() ? ledger->slot : -1; }
    int32_t ownUnits() const
    {
        std::lock_guard<std::mutex> lock(ledgerMutex());
        return ledger && owner == getpid() ? ledger->units : 0;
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
        if (it->second.pid != getpid() || !isFileUnder(it->second.fd, path) || fresh) {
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
        if (isFileUnder(fd, gatePath)) {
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
        if (!alone) {
            recoverDeadHolders(impl->gateFd, ledgerFd, impl->named, impl->maximum, -1);
        } else {
            // A semaphore started afresh: the journal and ledger of the old one no longer count.
            clearJournal(impl->gateFd);
            if (::ftruncate(ledgerFd, 0) != 0) {
                // Its slots stay unlocked, and zero is what counts; a failed truncation
                // leaves them to the recovery pass.
            }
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
    if (!impl_)
        return WAIT_FAILED;
    if (impl_->isLocal)
        return waitUnit(milliseconds);
    // A unit is taken and recorded under the gate, within the journal, so that a process
    // killed at any point leaves either nothing or a change the next gate holder can undo.
    // Waiting is therefore a try under the gate, then a short sleep, until the deadline.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t start = int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
    const int64_t deadline = milliseconds == INFINITE ? INT64_MAX : start + int64_t(milliseconds) * 1000000LL;
    int64_t pause = 20000; // ns, doubled up to 1 ms
    for (;;) {
        {
            GateLock gate(impl_->gateFd);
            if (!gate.ok())
                return WAIT_FAILED;
            const int fd = impl_->ledger ? impl_->ledger->fd : -1;
            rollBack(impl_->gateFd, fd, impl_->named);
            // The journal is written before the count changes: nothing changes it but the
            // holder of the gate, so the count read here is the count before.
            const auto tryTake = [&] {
                writeJournal(impl_->gateFd, impl_->ownSlot(), countOf(impl_->named), impl_->ownUnits());
                if (sem_trywait(impl_->named) == 0)
                    return true;
                clearJournal(impl_->gateFd);
                return false;
            };
            bool got = tryTake();
            // The slot of this handle's ledger is skipped even in a forked child: its lock is
            // the parent's, which this descriptor would take as free.
            const int skip = impl_->ledger ? impl_->ledger->slot : -1;
            if (!got && recoverDeadHolders(impl_->gateFd, fd, impl_->named, impl_->maximum, skip) > 0)
                got = tryTake();
            if (got) {
                step(hooks::Step::Taken);
                impl_->addUnits(1);
                step(hooks::Step::Recorded);
                clearJournal(impl_->gateFd);
                return WAIT_OBJECT_0;
            }
        }
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t t = int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
        if (t >= deadline)
            return WAIT_TIMEOUT;
        const int64_t nap = std::min(pause, deadline - t);
        const timespec ts{time_t(nap / 1000000000LL), long(nap % 1000000000LL)};
        nanosleep(&ts, nullptr);
        pause = std::min<int64_t>(pause * 2, 1000000);
    }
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
    // Releases are serialised so that the check against the maximum holds. A named count
    // changes only under the gate (a private one's waits only lower it meanwhile, which keeps
    // the check safe), within the journal.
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
    if (!impl_->isLocal)
        rollBack(impl_->gateFd, impl_->ledger ? impl_->ledger->fd : -1, impl_->named);
    const int value = countOf(impl_->sem());
    if (int64_t(value) + count > impl_->maximum)
        return sys::ERROR_TOO_MANY_POSTS;
    if (previous)
        *previous = value;
    if (!impl_->isLocal)
        writeJournal(impl_->gateFd, impl_->ownSlot(), value, impl_->ownUnits());
    for (int32_t i = 0; i < count; ++i) {
        sem_post(impl_->sem());
        if (i == 0 && !impl_->isLocal)
            step(hooks::Step::Releasing);
    }
    if (!impl_->isLocal) {
        step(hooks::Step::Released);
        impl_->addUnits(-count);
        clearJournal(impl_->gateFd);
    }
    return sys::ERROR_SUCCESS;
}

void hooks::setStepHook(StepHook hook) { g_stepHook = hook; }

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
