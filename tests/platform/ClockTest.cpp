/*
 * Checks the millisecond clock helpers: elapsed time across the wrap of a 32-bit count, NowMs
 * against a real sleep, and splitting a timeout into seconds and microseconds.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include "platform/Socket.h"

namespace tavik {
namespace {

TEST(ElapsedMs, CountsForwardWithoutWrap) { EXPECT_EQ(ElapsedMs(100, 350), 250u); }

TEST(ElapsedMs, WrapIsMeasuredFromTheTopOfTheRange) {
    // 0x1F is (0xFFFFFFFF - 0xFFFFFFF0) + 0x10, that is 15 + 16: the distance up to the top of the
    // range plus the count after the wrap.
    EXPECT_EQ(ElapsedMs(0xFFFFFFF0u, 0x10u), 0x1Fu);
}

TEST(NowMs, AdvancesWithSleep) {
    const uint32_t a = NowMs();
    SleepMs(20);
    const uint32_t elapsed = ElapsedMs(a, NowMs());
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 5000u);
}

TEST(SplitTimeout, GivesWholeSecondsAndMicroseconds) {
    const WaitTime t = SplitTimeout(1500);
    EXPECT_EQ(t.seconds, 1);
    EXPECT_EQ(t.microseconds, 500000);
}

}  // namespace
}  // namespace tavik
