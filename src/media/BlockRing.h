// A ring of fixed-size blocks kept in one allocation, positions as byte offsets.
//
// The ring header lives at the start of its allocation and every position is an
// offset from that start, so the ring can be re-initialised in place. The data area
// holds count + 1 blocks; one block always stays free, so a ring made for count
// blocks holds at most count. Empty: read == write. Full: the block after write is
// read. With a block size of 1 the ring is a byte ring.
//
// No operation locks: the owner (a LockedQueue) serialises access.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavik {

class BlockRing {
public:
    static constexpr uint32_t kHeaderBytes = 32;  // room reserved for the positions

    // Initialises a ring at the start of allocation, which must hold
    // kHeaderBytes + blockSize * (count + 1) bytes. Returns the ring.
    static BlockRing* Init(uint32_t blockSize, uint32_t count, void* allocation);

    // Copies one block in; false (nothing changed) when full.
    bool Push(const void* block) { return Push(block, blockSize_); }
    // Copies the first bytes of a block in and takes the whole block; the rest of it
    // keeps old bytes, so it suits blocks whose readers know their used length. False
    // (nothing changed) when full or when bytes exceeds the block size.
    bool Push(const void* block, uint32_t bytes);
    // Drops the oldest block; false when empty.
    bool Pop();
    // Drops up to n oldest blocks, never moving read past write; false when empty.
    bool Skip(uint32_t n);
    // Makes n blocks already written at the write position part of the ring.
    bool Commit(uint32_t n);
    bool IsFull() const;
    uint32_t UsedBlocks() const;
    void Reset();

    // Byte rings: true when n bytes can be written contiguously at WritePointer()
    // and committed without running past the data area or into unread data. A
    // producer that gets false drops what it was assembling.
    bool CanAppend(uint32_t n) const;

    uint8_t* ReadPointer() { return Base() + read_; }
    uint8_t* WritePointer() { return Base() + write_; }

    uint32_t begin() const { return begin_; }
    uint32_t end() const { return end_; }
    uint32_t read() const { return read_; }
    uint32_t write() const { return write_; }
    uint32_t blockSize() const { return blockSize_; }
    // Data area in bytes: blockSize * (count + 1).
    uint32_t DataBytes() const { return end_ - begin_; }

private:
    uint8_t* Base() { return reinterpret_cast<uint8_t*>(this); }
    uint32_t Advance(uint32_t position, uint32_t bytes) const;

    uint32_t begin_;
    uint32_t end_;
    uint32_t read_;
    uint32_t write_;
    uint32_t blockSize_;
};

}  // namespace tavik
