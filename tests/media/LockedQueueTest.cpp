/*
 * Checks LockedQueue, which owns the storage of a BlockRing, guards it with a lock and lets a
 * worker wait for blocks. Size allocates room for count + 1 blocks and either reuses or replaces
 * that storage. Lock, Unlock and Guard bracket every ring access in these tests. WaitForBlocks
 * blocks until enough blocks are queued, its time limit passes or the calling WorkerThread is
 * stopped. The last test hands blocks between two threads through this locking.
 */
#include "media/LockedQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/Clock.h"
#include "platform/WorkerThread.h"

namespace tavik {
namespace {

TEST(LockedQueue, HasNoRingUntilSized) {
    LockedQueue q;
    EXPECT_EQ(q.ring(), nullptr);
    ASSERT_TRUE(q.Size(7680, 4, false));
    ASSERT_NE(q.ring(), nullptr);
    // Four blocks of 7,680 bytes get a 7,680 × 5 data area, the extra block being the ring's
    // spare.
    EXPECT_EQ(q.ring()->DataBytes(), 7680u * 5);
}

TEST(LockedQueue, ResizingToNoMoreBytesKeepsTheStorageAndEmptiesIt) {
    LockedQueue q;
    ASSERT_TRUE(q.Size(7680, 4, false));
    const uint8_t* storage = q.storage();
    std::vector<uint8_t> block(7680, 1);
    q.ring()->Push(block.data());
    // Sizing again to the same byte count keeps the storage but empties the ring, dropping the
    // block just pushed.
    ASSERT_TRUE(q.Size(7680, 4, false));
    EXPECT_EQ(q.storage(), storage);
    EXPECT_EQ(q.ring()->UsedBlocks(), 0u);
    // 100 × 4 = 400 bytes fit in the existing storage, which is reused for the new block size.
    ASSERT_TRUE(q.Size(100, 3, false));
    EXPECT_EQ(q.storage(), storage);
    EXPECT_EQ(q.ring()->blockSize(), 100u);
}

TEST(LockedQueue, ResizingToMoreBytesReplacesTheStorage) {
    LockedQueue q;
    ASSERT_TRUE(q.Size(7680, 4, false));
    ASSERT_TRUE(q.Size(7680, 8, false));
    EXPECT_EQ(q.ring()->DataBytes(), 7680u * 9);
    EXPECT_EQ(q.ring()->UsedBlocks(), 0u);
}

TEST(LockedQueue, ExactSizingReplacesStorageOfAnotherSize) {
    LockedQueue q;
    ASSERT_TRUE(q.Size(100, 9, false));
    // With exact true a differing size is not reused, so 100 × 5 = 500 bytes replace the
    // 1,000-byte area.
    ASSERT_TRUE(q.Size(100, 4, true));
    EXPECT_EQ(q.ring()->DataBytes(), 500u);
}

TEST(LockedQueue, AnImpossibleSizeFails) {
    LockedQueue q;
    // This byte count cannot be allocated, so Size reports failure and leaves no ring.
    EXPECT_FALSE(q.Size(0xFFFFFFFFu, 0xFFFFFFFFu, false));
    EXPECT_EQ(q.ring(), nullptr);
}

TEST(LockedQueue, AWorkerWaitingForTheLockEndsOnStop) {
    LockedQueue q;
    ASSERT_TRUE(q.Size(1, 16, false));
    // The test holds the lock, so the worker's Guard cannot take it.
    q.Lock();
    std::atomic<bool> pushed{false};
    WorkerThread consumer;
    ASSERT_TRUE(consumer.StartFunction([&](WorkerThread&) {
        LockedQueue::Guard guard(q);
        pushed = true;
        return 0;
    }));
    SleepMs(20);
    // Stop must return even though the lock is never released to the worker, and the code after
    // the Guard must not have run.
    EXPECT_TRUE(consumer.Stop());
    EXPECT_FALSE(pushed);
    q.Unlock();
}

// Waits (at most 10 s) until done() holds.
template <typename Done>
bool WaitUntil(Done done) {
    const uint32_t start = NowMs();
    while (!done()) {
        // Gives up after 10 s so a condition that never comes fails the test instead of hanging
        // it.
        if (ElapsedMs(start, NowMs()) > 10000) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

void PushOne(LockedQueue& q) {
    const int block = 7;
    LockedQueue::Guard guard(q);
    ASSERT_TRUE(q.ring()->Push(&block));
}

TEST(LockedQueue, AWaitingWorkerWakesForTheSecondBlockAndNotBefore) {
    LockedQueue q;
    ASSERT_TRUE(q.Size(sizeof(int), 8, false));
    PushOne(q);
    std::atomic<int> result{-1};
    WorkerThread consumer;
    ASSERT_TRUE(consumer.StartFunction([&](WorkerThread&) {
        result = q.WaitForBlocks(2, Mutex::kNoTimeout) ? 1 : 0;
        return 0;
    }));
    // The block was queued before the wait began, so the waiter has seen it and waits on.
    ASSERT_TRUE(WaitUntil([&] { return q.Waiters() == 1; }));
    // Waiters reaching 1 shows the worker is blocked, and result still at -1 shows one queued
    // block did not satisfy a wait for two.
    EXPECT_EQ(result.load(), -1);
    PushOne(q);
    ASSERT_TRUE(WaitUntil([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 1) << "woken by the push: the wait has no time limit";
    EXPECT_EQ(q.Waiters(), 0);
}

TEST(LockedQueue, AStopWakesAWorkerWaitingForBlocks) {
    LockedQueue q;
    ASSERT_TRUE(q.Size(sizeof(int), 8, false));
    std::atomic<int> result{-1};
    WorkerThread consumer;
    ASSERT_TRUE(consumer.StartFunction([&](WorkerThread&) {
        // Nothing is ever pushed, so only the stop can end this wait, and the wait must then
        // report false.
        result = q.WaitForBlocks(1, Mutex::kNoTimeout) ? 1 : 0;
        return 0;
    }));
    ASSERT_TRUE(WaitUntil([&] { return q.Waiters() == 1; }));
    EXPECT_TRUE(consumer.Stop());
    EXPECT_EQ(result.load(), 0);
}

TEST(LockedQueue, WaitForBlocksOutsideAWorkerEndsAtItsTimeout) {
    LockedQueue q;
    // With no storage, no block can come, so the call returns false after 20 ms.
    EXPECT_FALSE(q.WaitForBlocks(1, 20)) << "no storage, nothing ever comes";
    ASSERT_TRUE(q.Size(sizeof(int), 8, false));
    PushOne(q);
    // One block is already queued, so a zero time limit is enough.
    EXPECT_TRUE(q.WaitForBlocks(1, 0));
    const uint32_t start = NowMs();
    EXPECT_FALSE(q.WaitForBlocks(2, 30));
    // Allows 1 ms less than the 30 ms asked for, to cover clock granularity.
    EXPECT_GE(ElapsedMs(start, NowMs()), 29u);
}

TEST(LockedQueue, ProducerAndConsumerHandOverEveryBlockInOrder) {
    LockedQueue q;
    ASSERT_TRUE(q.Size(sizeof(int), 8, false));
    constexpr int kBlocks = 2000;
    // Without this flag the producer would spin forever on a full ring after the consumer gives
    // up.
    std::atomic<bool> consumerDone{false};  // a consumer that gives up releases the producer
    std::thread producer([&] {
        for (int i = 0; i < kBlocks && !consumerDone;) {
            LockedQueue::Guard guard(q);
            // A Push refused on a full ring leaves i unchanged, so the same value is tried again.
            if (q.ring()->Push(&i)) {
                ++i;
            }
        }
    });
    int expected = 0;
    const uint32_t start = NowMs();
    while (expected < kBlocks && ElapsedMs(start, NowMs()) < 10000) {
        q.Lock();
        const bool any = q.ring()->UsedBlocks() > 0;
        q.Unlock();
        if (!any) {
            std::this_thread::yield();
            continue;
        }
        int value;
        // Only the consumer pops and a full ring refuses Push, so this block is neither moved nor
        // overwritten before the Pop below.
        std::memcpy(&value, q.ring()->ReadPointer(), sizeof value);  // outside the lock
        if (value != expected) {
            break;
        }
        q.Lock();
        q.ring()->Pop();
        q.Unlock();
        ++expected;
    }
    consumerDone = true;
    producer.join();
    EXPECT_EQ(expected, kBlocks) << "blocks handed over in order before the first wrong one";
}

}  // namespace
}  // namespace tavik
