// A mutex whose wait can be abandoned when a stop event is set.
//
// std::mutex cannot be waited on together with anything else; the worker threads
// need "the mutex or my stop request, whichever comes first", so ownership is a flag
// guarded by an inner std::mutex and waiters sleep on a condition variable that a
// StopEvent can also wake.
#pragma once

#include <condition_variable>
#include <mutex>

namespace tavik {

class StopEvent;

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without limit.
    void Lock();
    // Waits until the mutex is owned (true) or stop is set first (false, not owned).
    bool LockOrStop(StopEvent& stop);
    void Unlock();

    // BasicLockable, so std::lock_guard works for threads that are not workers.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    friend class StopEvent;
    void WakeWaiters();

    std::mutex inner_;
    std::condition_variable released_;
    bool owned_ = false;  // guarded by inner_
};

}  // namespace tavik
