/*
 * Checks a change counter that threads wait on. A waiter records Count(), then WaitPast blocks
 * until the count moves beyond that value, a stop request ends it, or its timeout passes. The
 * tests wait for Waiters() to show the blocked thread before they notify or stop, so a real wake
 * is tested rather than an early return.
 */
#include "platform/ChangeSignal.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/WorkerThread.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::WaitUntil;

TEST(ChangeSignal, NotifyWakesAWaiterThatSawTheCountBefore) {
    ChangeSignal signal;
    std::atomic<int> result{-1};
    WorkerThread waiter;
    const uint64_t seen = signal.Count();
    ASSERT_TRUE(waiter.StartFunction([&](WorkerThread&) {
        result = signal.WaitPast(seen, nullptr, Mutex::kNoTimeout) ? 1 : 0;
        return 0;
    }));
    // Waiting for Waiters() to reach 1 puts the worker inside WaitPast before Notify, so Notify
    // has to wake a blocked thread.
    ASSERT_TRUE(WaitUntil([&] { return signal.Waiters() == 1; }));
    EXPECT_EQ(result.load(), -1);
    signal.Notify();
    ASSERT_TRUE(WaitUntil([&] { return result.load() != -1; }));
    EXPECT_EQ(result.load(), 1) << "woken by the change: the wait has no time limit";
    EXPECT_EQ(signal.Count(), seen + 1);
}

TEST(ChangeSignal, AChangeBeforeTheWaitIsNotLost) {
    ChangeSignal signal;
    const uint64_t seen = signal.Count();
    signal.Notify();  // between the waiter's look and its wait
    EXPECT_TRUE(signal.WaitPast(seen, nullptr, Mutex::kNoTimeout));
    // The count is already current, so nothing new has happened and the 20 ms wait ends with
    // false.
    EXPECT_FALSE(signal.WaitPast(signal.Count(), nullptr, 20));
}

TEST(ChangeSignal, AStopWakesAWorkerWaitingForAChange) {
    ChangeSignal signal;
    std::atomic<int> result{-1};
    WorkerThread waiter;
    ASSERT_TRUE(waiter.StartFunction([&](WorkerThread& self) {
        result = signal.WaitPast(signal.Count(), &self.StopRequest(), Mutex::kNoTimeout) ? 1 : 0;
        return 0;
    }));
    ASSERT_TRUE(WaitUntil([&] { return signal.Waiters() == 1; }));
    // The test expects Stop to end the wait with false before it returns, since result is read
    // right after it.
    EXPECT_TRUE(waiter.Stop());
    EXPECT_EQ(result.load(), 0);
}

}  // namespace
}  // namespace tavik
