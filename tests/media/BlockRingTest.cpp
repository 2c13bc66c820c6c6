/*
 * Checks BlockRing, a ring of fixed-size blocks laid out after a header in storage the caller
 * owns, with read and write positions kept as byte offsets from the start of that storage. The
 * Ring helper sizes the storage for count + 1 blocks, so a ring of count blocks keeps one slot
 * free and read equal to write means empty. The tests cover whole-block Push, Pop and Skip, and
 * the byte-level Commit and CanAppend.
 */
#include "media/BlockRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tavik {
namespace {

// A ring in its own allocation, as a LockedQueue would hold it.
struct Ring {
    // One block more than count is allocated so that a full ring can be told apart from an empty
    // one.
    Ring(uint32_t blockSize, uint32_t count)
        : storage(BlockRing::kHeaderBytes + blockSize * (count + 1)),
          ring(BlockRing::Init(blockSize, count, storage.data())) {}
    std::vector<uint8_t> storage;
    BlockRing* ring;
};

TEST(BlockRing, InitLaysTheDataAreaBehindTheHeader) {
    Ring r(4, 8);
    EXPECT_EQ(r.ring->begin(), BlockRing::kHeaderBytes);
    // begin and end are offsets into the storage: 4-byte blocks, 8 plus the spare, give a 36-byte
    // data area.
    EXPECT_EQ(r.ring->end(), BlockRing::kHeaderBytes + 4 * 9);
    EXPECT_EQ(r.ring->read(), r.ring->begin());
    EXPECT_EQ(r.ring->write(), r.ring->begin());
    EXPECT_EQ(r.ring->UsedBlocks(), 0u);
}

TEST(BlockRing, EightBlockRingTakesEightPushesThenRefusesUntilAPop) {
    Ring r(4, 8);
    const uint8_t block[4] = {1, 2, 3, 4};
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(r.ring->Push(block)) << i;
    }
    EXPECT_TRUE(r.ring->IsFull());
    EXPECT_EQ(r.ring->UsedBlocks(), 8u);
    const uint32_t write = r.ring->write();
    // A refused Push leaves the write position where it was.
    EXPECT_FALSE(r.ring->Push(block));
    EXPECT_EQ(r.ring->write(), write);
    EXPECT_TRUE(r.ring->Pop());
    EXPECT_TRUE(r.ring->Push(block));
}

TEST(BlockRing, PushCopiesTheBlockAndPopHandsThemOutOldestFirst) {
    Ring r(2, 3);
    const uint8_t a[2] = {0xA, 0xA};
    const uint8_t b[2] = {0xB, 0xB};
    r.ring->Push(a);
    r.ring->Push(b);
    EXPECT_EQ(std::memcmp(r.ring->ReadPointer(), a, 2), 0);
    r.ring->Pop();
    EXPECT_EQ(std::memcmp(r.ring->ReadPointer(), b, 2), 0);
    r.ring->Pop();
    EXPECT_FALSE(r.ring->Pop());
}

TEST(BlockRing, PushOfAFewBytesCopiesOnlyThemAndTakesAWholeBlock) {
    Ring r(8, 2);
    // The data area is prefilled so the test can see which bytes a short Push leaves untouched.
    std::memset(r.storage.data() + BlockRing::kHeaderBytes, 0xEE, 8 * 3);
    const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(r.ring->Push(frame, 3));
    // Three bytes are copied, but the write position moves a whole 8-byte block.
    EXPECT_EQ(r.ring->write(), r.ring->begin() + 8);
    const std::vector<uint8_t> slot(r.ring->ReadPointer(), r.ring->ReadPointer() + 8);
    EXPECT_EQ(slot, (std::vector<uint8_t>{1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
    // Nine bytes do not fit an 8-byte block, so the Push is refused without using a slot.
    EXPECT_FALSE(r.ring->Push(frame, 9)) << "more than a block";
    EXPECT_EQ(r.ring->UsedBlocks(), 1u);
    ASSERT_TRUE(r.ring->Push(frame, 8));
    // Two blocks fill a ring of count 2.
    EXPECT_FALSE(r.ring->Push(frame, 1)) << "full";
}

TEST(BlockRing, UsedBlocksCountsDataThatWrapsPastTheEnd) {
    Ring r(1, 8);  // data area of 9 blocks
    const uint8_t b = 0;
    for (int i = 0; i < 8; ++i)
        r.ring->Push(&b);
    for (int i = 0; i < 8; ++i)
        r.ring->Pop();  // read is now in the last block
    r.ring->Push(&b);
    r.ring->Push(&b);
    r.ring->Push(&b);  // write is now in the second block
    // Eight pushes and pops leave read in slot 8 of slots 0 to 8. Three pushes fill slots 8, 0 and
    // 1, so write wraps to slot 2 and the count is 3.
    EXPECT_EQ(r.ring->read(), r.ring->begin() + 8);
    EXPECT_EQ(r.ring->write(), r.ring->begin() + 2);
    EXPECT_EQ(r.ring->UsedBlocks(), 3u);
}

struct SkipCase {
    int queued;
    uint32_t skip;
    uint32_t left;
};

class BlockRingSkip : public ::testing::TestWithParam<SkipCase> {};

// Skip drops at most the queued blocks, so asking for 5 of 3, or 100 of 8, empties the ring
// instead of passing write.
TEST_P(BlockRingSkip, SkipNeverMovesReadPastWrite) {
    Ring r(4, 8);
    const uint8_t block[4] = {};
    for (int i = 0; i < GetParam().queued; ++i)
        r.ring->Push(block);
    EXPECT_TRUE(r.ring->Skip(GetParam().skip));
    EXPECT_EQ(r.ring->UsedBlocks(), GetParam().left);
    if (GetParam().left == 0) {
        EXPECT_EQ(r.ring->read(), r.ring->write());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BlockRingSkip,
                         ::testing::Values(SkipCase{1, 1, 0}, SkipCase{3, 5, 0}, SkipCase{3, 3, 0},
                                           SkipCase{5, 2, 3}, SkipCase{8, 100, 0}));

TEST(BlockRing, SkipClampsWhenTheDataWraps) {
    Ring r(1, 8);
    const uint8_t b = 0;
    for (int i = 0; i < 7; ++i)
        r.ring->Push(&b);
    for (int i = 0; i < 7; ++i)
        r.ring->Pop();
    // These pushes fill slots 7, 8, 0 and 1.
    for (int i = 0; i < 4; ++i)
        r.ring->Push(&b);  // read at 7, write at 2 (wrapped)
    ASSERT_GT(r.ring->read(), r.ring->write());
    EXPECT_TRUE(r.ring->Skip(2));
    EXPECT_EQ(r.ring->UsedBlocks(), 2u);
    // Only two blocks remain, so skipping 7 clamps and empties the ring.
    EXPECT_TRUE(r.ring->Skip(7));
    EXPECT_EQ(r.ring->read(), r.ring->write());
}

TEST(BlockRing, SkipAndPopOnAnEmptyRingChangeNothing) {
    Ring r(4, 2);
    // Both calls report false on an empty ring.
    EXPECT_FALSE(r.ring->Skip(1));
    EXPECT_FALSE(r.ring->Pop());
    EXPECT_EQ(r.ring->read(), r.ring->begin());
}

TEST(BlockRing, CommitWrapsTheWritePositionPastTheEnd) {
    Ring r(1, 1000);
    // 1,000 one-byte blocks plus the spare make 1,001 data bytes, so committing 901 leaves write
    // 100 bytes short of end.
    r.ring->Commit(r.ring->DataBytes() - 100);  // write is 100 bytes before end
    ASSERT_EQ(r.ring->end() - r.ring->write(), 100u);
    EXPECT_TRUE(r.ring->Commit(300));
    // 901 + 300 = 1,201, minus the 1,001-byte area, puts write 200 bytes past begin.
    EXPECT_EQ(r.ring->write(), r.ring->begin() + 200);
}

TEST(BlockRing, ResetEmptiesTheRing) {
    Ring r(1, 16);
    r.ring->Commit(5);
    r.ring->Reset();
    EXPECT_EQ(r.ring->UsedBlocks(), 0u);
    EXPECT_EQ(r.ring->write(), r.ring->begin());
}

TEST(BlockRing, AppendThatWouldRunPastTheDataAreaIsRefused) {
    Ring r(1, 122880);
    EXPECT_TRUE(r.ring->CanAppend(122880));
    // The data area holds 122,881 bytes, one more than the largest append allowed.
    EXPECT_FALSE(r.ring->CanAppend(122881)) << "one byte must stay free";
    r.ring->Commit(122000);
    // With read at begin and write at 122,000, 881 bytes remain and one must stay free, so 880
    // fits and 1,024 does not.
    EXPECT_TRUE(r.ring->CanAppend(880));
    EXPECT_FALSE(r.ring->CanAppend(1024));
}

TEST(BlockRing, AppendMustBeContiguousFromTheWritePosition) {
    Ring r(1, 100);
    r.ring->Commit(90);
    // Skipping to write empties the ring, yet only the 11 bytes up to end can be appended, because
    // an append cannot wrap.
    r.ring->Skip(90);  // empty, write 10 bytes before end
    EXPECT_TRUE(r.ring->CanAppend(11));
    EXPECT_FALSE(r.ring->CanAppend(12));
}

}  // namespace
}  // namespace tavik
