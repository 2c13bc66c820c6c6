// A count of changes that other threads can wait on together with a stop request.
//
// The thread that changes something calls Notify after the change is visible; a waiter
// reads Count, looks at what it waits for, and when that is not there yet waits past the
// count it read. A change made between the look and the wait has already moved the
// count on, so the wait returns at once and no wake-up is lost.
#pragma once

#include <cstdint>

#include "platform/Mutex.h"

namespace tavik {

class StopEvent;

class ChangeSignal {
public:
    ChangeSignal() = default;
    ChangeSignal(const ChangeSignal&) = delete;
    ChangeSignal& operator=(const ChangeSignal&) = delete;

    // Changes notified so far.
    uint64_t Count();
    // One more change: wakes every waiter.
    void Notify();
    // Waits until the count is no longer seen (true), or stop (when given) is set, or
    // timeoutMs passed (Mutex::kNoTimeout: no limit) (false).
    bool WaitPast(uint64_t seen, StopEvent* stop, uint32_t timeoutMs);
    // Threads inside WaitPast.
    int Waiters() { return lock_.Awaiting(); }

private:
    // Taken only for a moment by Count and Notify; its release wakes the waiters.
    Mutex lock_;
    uint64_t count_ = 0;  // lock_
};

}  // namespace tavik
