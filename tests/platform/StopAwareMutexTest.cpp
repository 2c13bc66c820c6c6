/*
 * Checks Mutex::LockOrStop, which either takes the mutex and returns true or gives up and returns
 * false once a StopEvent is set. Also checks StopEvent's timed wait, Set and Reset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/Clock.h"
#include "platform/Mutex.h"
#include "platform/StopEvent.h"

namespace tavik {
namespace {

TEST(Mutex, LockOrStopTakesAFreeMutex) {
    Mutex m;
    StopEvent stop;
    EXPECT_TRUE(m.LockOrStop(stop));
    m.Unlock();
}

TEST(Mutex, LockOrStopPrefersAFreeMutexOverAPendingStop) {
    Mutex m;
    StopEvent stop;
    stop.Set();
    // A stop that is already set does not keep LockOrStop from taking a free mutex.
    EXPECT_TRUE(m.LockOrStop(stop));
    m.Unlock();
}

TEST(Mutex, SettingTheStopEventReleasesAWaiter) {
    Mutex m;
    StopEvent stop;
    m.Lock();
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = m.LockOrStop(stop) ? 1 : 0; });
    // 50 ms gives the waiter time to block on the held mutex; a result still at -1 shows it has
    // not returned.
    SleepMs(50);
    EXPECT_EQ(result.load(), -1);
    stop.Set();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    m.Unlock();
}

TEST(Mutex, UnlockHandsTheMutexToAWaiter) {
    Mutex m;
    StopEvent stop;
    m.Lock();
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        result = m.LockOrStop(stop) ? 1 : 0;
        m.Unlock();
    });
    SleepMs(20);
    // Releasing the mutex lets the blocked waiter take it. The waiter unlocks it again before its
    // thread ends.
    m.Unlock();
    waiter.join();
    EXPECT_EQ(result.load(), 1);
}

TEST(StopEvent, WaitEndsWhenSetAndStaysSet) {
    StopEvent e;
    EXPECT_FALSE(e.WaitMs(10));
    std::thread setter([&] { e.Set(); });
    EXPECT_TRUE(e.WaitMs(5000));
    setter.join();
    EXPECT_TRUE(e.IsSet());
    e.Reset();
    EXPECT_FALSE(e.IsSet());
}

}  // namespace
}  // namespace tavik
