// A mutex whose wait can be abandoned when a stop event is set.
//
// std::mutex cannot be waited on together with anything else; the worker threads
// need "the mutex or my stop request, whichever comes first", so ownership is a flag
// guarded by an inner std::mutex and waiters sleep on a condition variable that a
// StopEvent can also wake.
//
// The same inner lock makes the mutex a place to wait for what it guards to change
// (Await): every change is made by an owner, so every Unlock is the moment a waiter's
// condition may have become true, and the stop registration that wakes a lock waiter
// wakes such a waiter too.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace tavik {

class StopEvent;

class Mutex {
public:
    // Await without a time limit.
    static constexpr uint32_t kNoTimeout = UINT32_MAX;

    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Waits without limit.
    void Lock();
    // Waits until the mutex is owned (true) or stop is set first (false, not owned).
    bool LockOrStop(StopEvent& stop);
    void Unlock();

    // Waits, without taking the mutex, until ready() holds (true), or stop (when given)
    // is set, or timeoutMs passed (false). ready() runs only while the mutex is free and
    // cannot be taken, so it may read what the mutex guards; it must take no lock.
    bool Await(const std::function<bool()>& ready, StopEvent* stop, uint32_t timeoutMs);
    // Threads inside Await.
    int Awaiting();

    // BasicLockable, so std::lock_guard works for threads that are not workers.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    friend class StopEvent;
    void WakeWaiters();

    std::mutex inner_;
    std::condition_variable released_;  // lock waiters
    std::condition_variable changed_;   // Await waiters
    bool owned_ = false;                // guarded by inner_
    int awaiting_ = 0;                  // guarded by inner_
};

}  // namespace tavik
