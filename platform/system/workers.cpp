#include "platform/system/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/system/environment.h"

namespace sys {

struct TaskGroup::State {
    // Tasks queued or running; guarded by the pool's lock, as is the rest.
    unsigned pending = 0;
    std::condition_variable done;
    std::exception_ptr error;
    pthread_t owner = pthread_self();
};

namespace {

// How long a worker waits for work before it ends.
constexpr std::chrono::milliseconds kLinger{250};

struct Item {
    TaskGroup::State* group;
    std::function<void()> task;
};

struct Slot {
    std::thread thread;
    bool running = false; // the thread has not yet left its loop
};

class Pool {
public:
    Pool()
    {
        slots_.resize(std::max(usableCores(), 1u) - 1);
        pthread_atfork(&Pool::beforeFork, &Pool::afterForkInParent, &Pool::afterForkInChild);
    }

    unsigned limit() const { return unsigned(slots_.size()); }

    unsigned alive()
    {
        std::lock_guard<std::mutex> lock(m_);
        return unsigned(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.running; }));
    }

    void submit(TaskGroup::State* group, std::function<void()> task)
    {
        std::lock_guard<std::mutex> lock(m_);
        queue_.push_back(Item{group, std::move(task)});
        ++group->pending;
        if (queue_.size() > idle_ && !closed_)
            startWorker();
        work_.notify_one();
    }

    void wait(TaskGroup::State* group)
    {
        std::unique_lock<std::mutex> lock(m_);
        // What no worker has begun runs here, in the order it was handed in.
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->group != group) {
                ++it;
                continue;
            }
            std::function<void()> task = std::move(it->task);
            queue_.erase(it);
            lock.unlock();
            runTask(group, task);
            lock.lock();
            it = queue_.begin(); // the queue may have changed meanwhile
        }
        group->done.wait(lock, [group] { return group->pending == 0; });
    }

    // The library is going away: every worker ends and is joined; later work runs in wait().
    void close()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> lock(m_);
            closed_ = true;
            for (Slot& slot : slots_)
                if (slot.thread.joinable())
                    threads.push_back(std::move(slot.thread));
            work_.notify_all();
        }
        for (std::thread& t : threads) {
            if (t.get_id() == std::this_thread::get_id())
                t.detach(); // the process ends from a task: this thread is on its way out
            else
                t.join();
        }
    }

private:
    // With the lock held.
    void startWorker()
    {
        for (Slot& slot : slots_) {
            if (slot.running)
                continue;
            if (slot.thread.joinable())
                slot.thread.join(); // it has left its loop and holds nothing of ours
            try {
                slot.thread = std::thread(&Pool::loop, this, &slot);
            } catch (const std::system_error&) {
                return; // no thread to be had: the task waits for a worker or for wait()
            }
            slot.running = true;
            return;
        }
    }

    void loop(Slot* slot)
    {
        pthread_setname_np(pthread_self(), "imgkit-worker");
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            if (!queue_.empty()) {
                Item item = std::move(queue_.front());
                queue_.pop_front();
                lock.unlock();
                runTask(item.group, item.task);
                lock.lock();
                continue;
            }
            if (closed_)
                break;
            ++idle_;
            const bool woken = work_.wait_for(lock, kLinger, [this] { return !queue_.empty() || closed_; });
            --idle_;
            if (!woken)
                break;
        }
        slot->running = false;
    }

    void runTask(TaskGroup::State* group, const std::function<void()>& task)
    {
        std::exception_ptr error;
        try {
            task();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(m_);
        if (error && !group->error)
            group->error = error;
        if (--group->pending == 0)
            group->done.notify_all(); // under the lock: the waiter cannot leave before we do
    }

    static void beforeFork();
    static void afterForkInParent();
    static void afterForkInChild();

    std::mutex m_;
    std::condition_variable work_;
    std::deque<Item> queue_;
    std::vector<Slot> slots_;
    size_t idle_ = 0;
    bool closed_ = false;
};

// Made on first use and never freed, so that work handed in while the process ends (after
// the workers were joined) still finds a pool to run it.
std::atomic<Pool*> g_made{nullptr};

Pool& pool()
{
    static Pool* const instance = [] {
        Pool* made = new Pool;
        g_made.store(made);
        return made;
    }();
    return *instance;
}

// Joins the workers when this library is unloaded or the process ends.
struct Closer {
    ~Closer()
    {
        if (Pool* made = g_made.load())
            made->close();
    }
} closer;

void Pool::beforeFork()
{
    pool().m_.lock();
}

void Pool::afterForkInParent()
{
    pool().m_.unlock();
}

// Only the forking thread lives on. The parent's workers, and the tasks of its other threads,
// are gone; the lock and the signals are made afresh (the lock was held by that thread).
void Pool::afterForkInChild()
{
    Pool& p = pool();
    new (&p.m_) std::mutex;
    new (&p.work_) std::condition_variable;
    for (Slot& slot : p.slots_) {
        new (&slot.thread) std::thread; // forgotten, not joined: there is no such thread here
        slot.running = false;
    }
    const pthread_t self = pthread_self();
    for (auto it = p.queue_.begin(); it != p.queue_.end();) {
        if (pthread_equal(it->group->owner, self)) {
            ++it;
        } else {
            --it->group->pending;
            it = p.queue_.erase(it);
        }
    }
    p.idle_ = 0;
}

} // namespace

TaskGroup::TaskGroup() : s_(new State) {}

TaskGroup::~TaskGroup()
{
    pool().wait(s_.get());
}

void TaskGroup::run(std::function<void()> task)
{
    pool().submit(s_.get(), std::move(task));
}

void TaskGroup::wait()
{
    pool().wait(s_.get());
    if (std::exception_ptr error = std::exchange(s_->error, nullptr))
        std::rethrow_exception(error);
}

void parallelFor(unsigned count, const std::function<void(unsigned)>& body)
{
    if (count == 0)
        return;
    TaskGroup group;
    for (unsigned i = 1; i < count; ++i)
        group.run([&body, i] { body(i); });
    std::exception_ptr first;
    try {
        body(0);
    } catch (...) {
        first = std::current_exception();
    }
    group.wait(); // throws what a worker's part threw
    if (first)
        std::rethrow_exception(first);
}

unsigned workerLimit()
{
    return pool().limit();
}

unsigned workerThreads()
{
    return pool().alive();
}

} // namespace sys
