/*
 * Sizes the queue's storage and provides stop-aware locking and waiting over a platform mutex.
 * Size checks the request, allocates or reuses the buffer, then re-initialises the ring in place,
 * which empties it. WaitForBlocks re-evaluates the ring's fill in a predicate each time the mutex
 * is released.
 */
#include "media/LockedQueue.h"

#include <cstdint>
#include <limits>
#include <new>

#include "platform/WorkerThread.h"

namespace tavik {

bool LockedQueue::Size(uint32_t blockSize, uint32_t count, bool exact) {
    const uint64_t required = static_cast<uint64_t>(blockSize) * (static_cast<uint64_t>(count) + 1);
    // Rejects a data size whose header-plus-data total would not fit in 32 bits, because BlockRing
    // positions are uint32_t offsets.
    if (blockSize == 0 ||
        required > std::numeric_limits<uint32_t>::max() - BlockRing::kHeaderBytes) {
        return false;
    }
    if (storage_ && (storageDataBytes_ < required || (exact && storageDataBytes_ != required))) {
        storage_.reset();
        ring_ = nullptr;
        storageDataBytes_ = 0;
    }
    if (!storage_) {
        storage_.reset(new (std::nothrow) uint8_t[BlockRing::kHeaderBytes + required]);
        if (!storage_) {
            ring_ = nullptr;
            return false;
        }
        storageDataBytes_ = static_cast<uint32_t>(required);
    }
    ring_ = BlockRing::Init(blockSize, count, storage_.get());
    return true;
}

void LockedQueue::Lock() {
    WorkerThread::LockWithStop(mutex_);
}

void LockedQueue::Unlock() {
    mutex_.Unlock();
}

bool LockedQueue::WaitForBlocks(uint32_t count, uint32_t timeoutMs) {
    WorkerThread* self = WorkerThread::Current();
    // ring_ itself changes only in Size, which the owner calls while nobody waits.
    return mutex_.Await([this, count] { return ring_ != nullptr && ring_->UsedBlocks() >= count; },
                        self != nullptr ? &self->StopRequest() : nullptr, timeoutMs);
}

}  // namespace tavik
