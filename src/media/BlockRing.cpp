/*
 * Implements the block ring's position arithmetic. Init places the header at the start of the
 * allocation and sets begin and end as byte offsets from it. Every operation then moves read or
 * write forward through Advance, which wraps once past end back to begin. Push and Commit move
 * write, Pop and Skip move read, and UsedBlocks and IsFull work out the fill from the two offsets
 * alone.
 */
#include "media/BlockRing.h"

#include <cstring>
#include <new>

namespace tavik {

static_assert(sizeof(BlockRing) <= BlockRing::kHeaderBytes);

BlockRing* BlockRing::Init(uint32_t blockSize, uint32_t count, void* allocation) {
    auto* ring = new (allocation) BlockRing;
    ring->begin_ = kHeaderBytes;
    // Example: blockSize 100 and count 3 give end 32 + 400 = 432, which is room for four blocks,
    // so at most three are ever in use.
    ring->end_ = kHeaderBytes + blockSize * (count + 1);
    ring->read_ = ring->begin_;
    ring->write_ = ring->begin_;
    ring->blockSize_ = blockSize;
    return ring;
}

uint32_t BlockRing::Advance(uint32_t position, uint32_t bytes) const {
    // Positions move forward and wrap by comparison with end, never by a modulo.
    uint64_t p = static_cast<uint64_t>(position) + bytes;
    if (p >= end_) {
        p = begin_ + (p - end_);
    }
    return static_cast<uint32_t>(p);
}

bool BlockRing::IsFull() const {
    return Advance(write_, blockSize_) == read_;
}

bool BlockRing::Push(const void* block, uint32_t bytes) {
    if (IsFull() || bytes > blockSize_) {
        return false;
    }
    std::memcpy(Base() + write_, block, bytes);
    write_ = Advance(write_, blockSize_);
    return true;
}

bool BlockRing::Pop() {
    if (read_ == write_) {
        return false;
    }
    read_ = Advance(read_, blockSize_);
    return true;
}

bool BlockRing::Skip(uint32_t n) {
    if (read_ == write_) {
        return false;
    }
    if (n >= UsedBlocks()) {
        read_ = write_;
    } else {
        read_ = Advance(read_, n * blockSize_);
    }
    return true;
}

bool BlockRing::Commit(uint32_t n) {
    write_ = Advance(write_, n * blockSize_);
    return true;
}

uint32_t BlockRing::UsedBlocks() const {
    if (write_ >= read_) {
        return (write_ - read_) / blockSize_;
    }
    // Wrapped case: with begin 32, end 432, read 332 and write 132, the sum (100 + 100) / 100
    // gives 2 blocks.
    return ((end_ - read_) + (write_ - begin_)) / blockSize_;
}

void BlockRing::Reset() {
    read_ = begin_;
    write_ = begin_;
}

bool BlockRing::CanAppend(uint32_t n) const {
    const uint64_t usedBytes = static_cast<uint64_t>(UsedBlocks()) * blockSize_;
    const uint64_t capacity = DataBytes() - blockSize_;  // one block stays free
    return static_cast<uint64_t>(write_) + n <= end_ && usedBytes + n <= capacity;
}

}  // namespace tavik
