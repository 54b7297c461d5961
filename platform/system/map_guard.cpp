// The SIGBUS guard of read-only file mappings (see map_guard.h).
#include "platform/system/map_guard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace sys {

namespace {

// Lock-free slots, read by the signal handler: begin is published last and cleared first.
struct Slot {
    std::atomic<uintptr_t> begin{0};
    std::atomic<uintptr_t> end{0};
    std::atomic<bool> cut{false};
};

constexpr int SlotCount = 256;
Slot slots[SlotCount];
struct sigaction previousAction;
std::once_flag installOnce;
bool installed = false;

void onSigbus(int sig, siginfo_t* info, void* context)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr);
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    for (Slot& s : slots) {
        const uintptr_t begin = s.begin.load(std::memory_order_acquire);
        const uintptr_t end = s.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end)
            continue;
        const uintptr_t from = address & ~(page - 1);
        // Zero pages in place of the vanished ones; the faulting read is then repeated on them.
        void* r = ::mmap(reinterpret_cast<void*>(from), end - from, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED,
                         -1, 0);
        if (r != MAP_FAILED) {
            s.cut.store(true, std::memory_order_release);
            return;
        }
        break;
    }
    // Not a guarded mapping: what would have happened without us.
    if (previousAction.sa_flags & SA_SIGINFO) {
        if (previousAction.sa_sigaction) {
            previousAction.sa_sigaction(sig, info, context);
            return;
        }
    } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
        previousAction.sa_handler(sig);
        return;
    }
    // The default action: the fault repeats on return and ends the process as before.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGBUS, &dfl, nullptr);
}

void install()
{
    struct sigaction action {};
    action.sa_sigaction = onSigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    installed = ::sigaction(SIGBUS, &action, &previousAction) == 0;
}

} // namespace

void* mapGuarded(int fd, size_t length, int* slot)
{
    *slot = -1;
    std::call_once(installOnce, install);
    if (!installed || length == 0) {
        errno = installed ? EINVAL : ENOSYS;
        return nullptr;
    }
    int claimed = -1;
    for (int i = 0; i < SlotCount && claimed < 0; ++i) {
        uintptr_t expected = 0;
        // A claimed slot holds 1 until its region is known (the handler skips a range of 1).
        if (slots[i].begin.compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
            claimed = i;
    }
    if (claimed < 0) {
        errno = EMFILE;
        return nullptr;
    }
    void* region = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (region == MAP_FAILED) {
        const int e = errno;
        slots[claimed].begin.store(0, std::memory_order_release);
        errno = e;
        return nullptr;
    }
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = reinterpret_cast<uintptr_t>(region);
    Slot& s = slots[claimed];
    s.cut.store(false, std::memory_order_relaxed);
    s.end.store(begin + ((length + page - 1) & ~(page - 1)), std::memory_order_release);
    s.begin.store(begin, std::memory_order_release);
    *slot = claimed;
    return region;
}

bool mappingCut(int slot)
{
    return slot >= 0 && slot < SlotCount && slots[slot].cut.load(std::memory_order_acquire);
}

void unmapGuarded(void* region, size_t length, int slot)
{
    if (slot >= 0 && slot < SlotCount) {
        slots[slot].begin.store(1, std::memory_order_release);
        slots[slot].end.store(0, std::memory_order_release);
    }
    if (region)
        ::munmap(region, length);
    if (slot >= 0 && slot < SlotCount)
        slots[slot].begin.store(0, std::memory_order_release);
}

} // namespace sys
