// The library's worker threads: one pool for every part that splits its work over several
// threads (picture turns, GIF frames, JPEG bands, the populate-ahead of a scaled JPEG decode,
// the long byte search).
//
// - At most workerLimit() threads run at once, one less than the processors this process may
//   run on (the caller of a split works too); on one processor nothing runs beside the caller.
// - A thread that has had nothing to do for a quarter of a second ends; the pool starts
//   threads again as work comes.
// - Every thread is joined when the library is unloaded (or the process ends): none is left
//   running code that is about to be unmapped. Work handed in after that runs on the caller.
// - In a forked child the parent's threads are gone; the child's pool starts its own.
//
// Work handed in is never lost: a task no worker has begun (no thread could be had, or all are
// busy) is run by the thread that waits for it, so a task may itself split its work without
// waiting on threads that wait on it.
#pragma once

#include <functional>
#include <memory>

namespace sys {

// Tasks handed to the pool together and waited for together.
class TaskGroup {
public:
    TaskGroup();
    // Waits for every task (as wait()), dropping what they threw.
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Hands `task` to the pool and returns at once; it runs on a worker, or in wait().
    void run(std::function<void()> task);
    // Runs on this thread every task of the group no worker has begun, then waits until the
    // rest are done. The first exception a task threw is thrown here, once the group is done.
    void wait();

    struct State;

private:
    std::unique_ptr<State> s_;
};

// body(0) .. body(count - 1), on this thread and on workers (body(0) on this thread); returns
// when all are done, throwing the first exception one threw.
void parallelFor(unsigned count, const std::function<void(unsigned)>& body);

// At most this many workers run at once: usableCores() - 1.
unsigned workerLimit();
// The workers alive now (running a task or waiting for one).
unsigned workerThreads();

} // namespace sys
