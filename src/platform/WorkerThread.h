// Background threads with a stop request and stop-aware lock waits.
//
// A worker loop has the shape: CheckStop(); one unit of work, taking any shared lock
// with LockWithStop (or a StopAwareLock); when there was nothing to do, a wait for the
// next thing (a queue, a descriptor) that StopRequest() also ends, never a sleep.
// A stop request seen in CheckStop, LockWithStop or Stop ends the thread at once: the
// stack unwinds back to the thread entry, so destructors of the loop still run.
//
// A thread may keep alive the object that holds its WorkerThread, its function holding
// shared ownership of it, so that the owner can let go at once of a thread stuck in a
// system call (a write to a disk that hangs). The function is the last thing the thread
// releases; when it held the last reference, the object is destroyed there, on the
// thread itself, which is then left to end by itself.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "platform/Mutex.h"
#include "platform/StopEvent.h"

namespace tavik {

class WorkerThread {
public:
    using Function = std::function<int(WorkerThread&)>;

    WorkerThread() = default;
    // name (at most 15 characters are kept) is what ps, top -H and debuggers show for
    // the thread, so a user can tell where the CPU goes.
    explicit WorkerThread(const char* name);
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Stops the thread and waits for it, unless called on the thread itself. A subclass
    // whose Run uses its own members must stop (or join) in its own destructor, before
    // those members go.
    virtual ~WorkerThread();

    // Runs Run() on a new thread. False when a thread is already running or could
    // not be created. Returns once the new thread has passed its start hand-shake.
    bool Start();
    // Runs function(*this) on a new thread; otherwise as Start.
    bool StartFunction(Function function);
    // Sets the stop request and waits, without limit, for the thread to end. True when
    // a running thread was stopped; false when none ran. Called from the thread itself
    // it ends that thread at once.
    bool Stop();
    // Waits without limit for a thread other than the caller to end; true when one did.
    bool Join();
    // On the object's own thread: returns when no stop is pending, else ends the thread.
    void CheckStop();
    bool IsRunning() const { return running_.load(std::memory_order_acquire); }
    StopEvent& StopRequest() { return stop_; }

    // Takes mutex. On a worker thread the wait also ends on the worker's stop request,
    // which then ends the thread. True when the mutex is owned.
    static bool LockWithStop(Mutex& mutex);
    // The worker running on the calling thread, or null.
    static WorkerThread* Current();

protected:
    virtual int Run() { return 0; }

private:
    bool Launch(Function function);
    void Entry(Function function);
    // Blocks until the start hand-shake flag holds value.
    void AwaitHandshake(int value);
    [[noreturn]] void EndOwnThread();
    bool IsOwnThread() const;

    std::thread thread_;                 // owned by the starting/stopping thread
    std::atomic<bool> running_{false};   // "thread id non-zero"
    std::atomic<std::thread::id> id_{};  // published by the new thread
    std::atomic<int> handshake_{0};      // start hand-shake flag
    StopEvent stop_;
    char name_[16] = {};  // set at construction
};

// Scoped LockWithStop: owns the mutex for its lifetime.
class StopAwareLock {
public:
    explicit StopAwareLock(Mutex& mutex)
        : mutex_(mutex), owned_(WorkerThread::LockWithStop(mutex)) {}
    ~StopAwareLock() {
        if (owned_) {
            mutex_.Unlock();
        }
    }
    StopAwareLock(const StopAwareLock&) = delete;
    StopAwareLock& operator=(const StopAwareLock&) = delete;
    bool Owned() const { return owned_; }

private:
    Mutex& mutex_;
    bool owned_;
};

}  // namespace tavik
