// Named semaphores (CreateSemaphoreW / OpenSemaphoreW / WaitForSingleObject /
// ReleaseSemaphore) over POSIX named semaphores, usable across processes.
//
// The Windows name (any length, may contain '/' or '\') is hashed with 64-bit FNV-1a over
// its UTF-8 bytes into "/imgkit-sem-<16 hex digits>". The maximum count is kept beside it,
// and a release that would take the count above the maximum fails with
// ERROR_TOO_MANY_POSTS, as on Windows. Like a Windows kernel object the semaphore lives
// while some handle is open: every open handle holds a shared lock on a small file in
// /dev/shm, and a creator that finds no holder starts the semaphore afresh with its own
// initial and maximum counts (so a semaphore left by a crashed process does not stay
// stuck). Units taken by a process are recorded beside the semaphore; when that process dies
// without releasing them (POSIX semaphores, like Windows ones, are not released on death),
// the next process that opens the name, or whose wait finds no unit, gives them back, so a
// killed lock holder does not shut the others out for good. A named count changes only under
// a lock between processes, behind a journal, so a process killed in the middle of a wait,
// a release or a give-back leaves a change that the next one undoes, never a unit lost or
// given twice; a wait on a named semaphore therefore tries, then sleeps briefly (at most
// 1 ms), until its time is up. The last handle closed removes the semaphore and its files
// from /dev/shm. An
// empty name makes a semaphore private to the process.
//
// The namespace is `ipc` (not `sync`, which would clash with the C library's sync()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/system/errors.h"

namespace ipc {

using sys::Status;

constexpr uint32_t INFINITE = 0xFFFFFFFFu;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

constexpr uint32_t SEMAPHORE_MODIFY_STATE = 0x0002;
constexpr uint32_t SYNCHRONIZE = 0x00100000;
constexpr uint32_t SEMAPHORE_ALL_ACCESS = 0x001F0003;

class Semaphore {
public:
    Semaphore();
    Semaphore(Semaphore&&) noexcept;
    Semaphore& operator=(Semaphore&&) noexcept;
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;
    ~Semaphore();

    // CreateSemaphoreW: creates the semaphore or opens the existing one (then `initial` and
    // `maximum` are ignored and *alreadyExisted is true, the ERROR_ALREADY_EXISTS case).
    // `maximum` < 1 or `initial` outside 0..maximum: ERROR_INVALID_PARAMETER.
    static Status create(const std::string& name, int32_t initial, int32_t maximum,
                         Semaphore& out, bool* alreadyExisted = nullptr);
    static Status create(const std::wstring& name, int32_t initial, int32_t maximum,
                         Semaphore& out, bool* alreadyExisted = nullptr);
    // OpenSemaphoreW: ERROR_FILE_NOT_FOUND when no handle to it is open anywhere.
    static Status open(const std::string& name, Semaphore& out);

    bool isValid() const { return impl_ != nullptr; }
    // CloseHandle.
    void close();

    // WaitForSingleObject: WAIT_OBJECT_0 when one unit was taken, WAIT_TIMEOUT when none
    // came within `milliseconds` (0: just try; INFINITE: wait), WAIT_FAILED on an invalid
    // handle.
    uint32_t wait(uint32_t milliseconds);
    // ReleaseSemaphore: adds `count` (>= 1) units; *previous gets the count before.
    // ERROR_TOO_MANY_POSTS when that would exceed the maximum (nothing is added).
    Status release(int32_t count = 1, int32_t* previous = nullptr);

    int32_t maximum() const;
    // The current count (for tests and diagnostics; it may change at once).
    int32_t currentCount() const;

    // The POSIX name a Windows name maps to.
    static std::string posixName(const std::string& windowsName);

    struct Impl; // private to the implementation

private:
    uint32_t waitUnit(uint32_t milliseconds);

    std::unique_ptr<Impl> impl_;
};

// For tests: a function called at each step of taking, releasing and giving back units of a
// named semaphore, so that a test can kill the process exactly there.
namespace hooks {
enum class Step {
    Taken,      // the count is one lower; this process's ledger slot does not show it yet
    Recorded,   // the slot shows it; the gate is still held
    Releasing,  // the first of the units is back in the count, the rest not yet
    Released,   // all of them are back; the slot still counts them
    Recovering, // the first unit of a dead holder is back; its slot still counts them all
};
using StepHook = void (*)(Step);
void setStepHook(StepHook hook);
} // namespace hooks

} // namespace ipc
