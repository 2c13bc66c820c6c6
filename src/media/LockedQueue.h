// A BlockRing with its storage and the mutex that guards its positions.
//
// The lock guards positions, not bytes: with one producer and one consumer, the
// producer writes at WritePointer() and the consumer reads at ReadPointer() without
// the lock, and each takes it only to move its own position (Commit/Push, Pop). Lock
// is stop-aware: a worker asked to stop while waiting ends instead of taking it.
//
// A consumer waits for blocks with WaitForBlocks. Positions change only under the lock,
// so releasing it is the queue's signal: a producer's Push or Commit wakes a waiter when
// its guard goes, and no producer needs to know that anyone waits.
#pragma once

#include <cstdint>
#include <memory>

#include "media/BlockRing.h"
#include "platform/Mutex.h"

namespace tavik {

class LockedQueue {
public:
    LockedQueue() = default;  // created: a mutex, no storage
    LockedQueue(const LockedQueue&) = delete;
    LockedQueue& operator=(const LockedQueue&) = delete;

    // Makes the queue hold count blocks of blockSize bytes, emptying it. Existing
    // storage is reused when its data area is large enough (and, with exact, equal);
    // otherwise it is replaced. False when the allocation fails (no storage then).
    bool Size(uint32_t blockSize, uint32_t count, bool exact);

    void Lock();    // WorkerThread::LockWithStop
    void Unlock();  // also wakes WaitForBlocks waiters to look again

    // Waits until at least count blocks are queued (true), or timeoutMs passed
    // (Mutex::kNoTimeout: no limit), or, on a worker thread, its stop request is set
    // (false; the thread goes on, so its loop's CheckStop ends it). Holds no lock while
    // waiting. A queue without storage never gets a block: the wait runs out.
    bool WaitForBlocks(uint32_t count, uint32_t timeoutMs);
    // Threads inside WaitForBlocks.
    int Waiters() { return mutex_.Awaiting(); }

    // The ring, or null before the first successful Size. Call its operations with
    // the lock held (see LockedQueue::Guard).
    BlockRing* ring() { return ring_; }
    const uint8_t* storage() const { return storage_.get(); }

    class Guard;

private:
    Mutex mutex_;
    std::unique_ptr<uint8_t[]> storage_;  // the ring's allocation
    uint32_t storageDataBytes_ = 0;       // data area the storage has room for
    BlockRing* ring_ = nullptr;           // inside storage_
};

// Holds a queue's lock for a scope.
class LockedQueue::Guard {
public:
    explicit Guard(LockedQueue& queue) : queue_(queue) { queue_.Lock(); }
    ~Guard() { queue_.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    LockedQueue& queue_;
};

}  // namespace tavik
