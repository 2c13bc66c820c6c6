#include "media/RecorderSoundSync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace tavik {
namespace {

constexpr int kPayload = 1536;  // samples of a 1,024-byte ADPCM payload: 192 ms
constexpr int64_t kPerMs = 8;

// A payload whose samples count up from first, so that where each went can be told.
std::vector<int16_t> Ramp(int first, int count = kPayload) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[static_cast<size_t>(i)] = static_cast<int16_t>((first + i) % 30000);
    }
    return samples;
}

// The sync with room for what it writes, fed payloads that came at a millisecond.
struct Sync {
    RecorderSoundSync sync;
    std::vector<int16_t> out = std::vector<int16_t>(RecorderSoundSync::MaxPlaced(kPayload));

    RecorderSoundSync::Placed Place(const std::vector<int16_t>& samples, double arrivalMs) {
        return sync.Place(samples.data(), static_cast<int>(samples.size()),
                          static_cast<int64_t>(arrivalMs * kPerMs), out.data());
    }
    std::vector<int16_t> Written(const RecorderSoundSync::Placed& placed) const {
        return std::vector<int16_t>(out.begin(), out.begin() + placed.count);
    }
};

TEST(RecorderSoundSync, APayloadEndsWhereItCameAndThoseAfterItFollowSampleForSample) {
    Sync s;
    const RecorderSoundSync::Placed first = s.Place(Ramp(0), 1000);
    EXPECT_EQ(first.at, (1000 - 192) * kPerMs);
    EXPECT_FALSE(first.dropped);
    EXPECT_EQ(s.Written(first), Ramp(0));
    // Each a little late by the network's delays, which the sound does not follow.
    const int lateMs[] = {0, 12, 3, 18, 7, 0, 15, 9, 1, 19, 4, 11, 0, 16, 8};
    for (int i = 1; i <= 15; ++i) {
        const std::vector<int16_t> samples = Ramp(i * kPayload);
        const RecorderSoundSync::Placed next = s.Place(samples, 1000 + 192 * i + lateMs[i - 1]);
        EXPECT_EQ(next.at, first.at + i * kPayload) << i;
        EXPECT_EQ(s.Written(next), samples) << i;
    }
}

TEST(RecorderSoundSync, WhatCameBeforeTheFileBeganIsLeftOut) {
    Sync s;
    // Wholly before the first picture: nothing of it, and the next starts afresh.
    EXPECT_EQ(s.Place(Ramp(0), 0).count, 0);
    EXPECT_EQ(s.Place(Ramp(0), -50).count, 0);
    // Complete 100 ms after the first picture: its last 800 samples, from the start.
    const RecorderSoundSync::Placed part = s.Place(Ramp(0), 100);
    EXPECT_EQ(part.at, 0);
    ASSERT_EQ(part.count, 800);
    EXPECT_EQ(s.Written(part), Ramp(kPayload - 800, 800));
    EXPECT_EQ(s.Place(Ramp(kPayload), 292).at, 800);
}

TEST(RecorderSoundSync, SoundAfterAPauseStartsAfreshAtItsOwnTime) {
    Sync s;
    for (int i = 0; i < 5; ++i) {
        s.Place(Ramp(0), 1000 + 192 * i);
    }
    // Listening was off for two seconds.
    const RecorderSoundSync::Placed resumed = s.Place(Ramp(0), 1768 + 2000);
    EXPECT_EQ(resumed.at, (1768 + 2000 - 192) * kPerMs);
    EXPECT_EQ(resumed.count, kPayload);
    EXPECT_EQ(s.Place(Ramp(0), 1768 + 2192).at, resumed.at + kPayload);
}

TEST(RecorderSoundSync, SoundLostOnTheWayIsLeftSilentOnceTheLossHoldsForSeconds) {
    Sync s;
    int64_t end = 0;
    int gaps = 0;
    for (int i = 0; i < 80; ++i) {
        if (i == 10 || i == 11) {
            continue;  // never came
        }
        const double arrivalMs = 1000 + 192.0 * i;
        const RecorderSoundSync::Placed placed = s.Place(Ramp(0), arrivalMs);
        ASSERT_FALSE(placed.dropped);
        EXPECT_EQ(placed.count, kPayload) << "never stretched: " << i;
        if (i > 0 && placed.at != end) {
            ++gaps;
            EXPECT_EQ(placed.at - end, 2 * kPayload) << "the time of the two lost: " << i;
        }
        end = placed.at + placed.count;
        if (i >= 12 + 4000 / 192 + 1) {
            EXPECT_EQ(end, static_cast<int64_t>(arrivalMs * kPerMs)) << "in step again: " << i;
        }
    }
    EXPECT_EQ(gaps, 1);
}

TEST(RecorderSoundSync, ABurstAfterAStallLosesPayloadsUntilTheSoundIsBackInStep) {
    Sync s;
    int dropped = 0;
    // Payloads 10 to 15 were held up and came together 200 ms after the last of them was
    // complete: the first of them looks like sound after a pause.
    const double burstMs = 1000 + 192.0 * 15 + 200;
    double worstAfterMs = 0;
    for (int i = 0; i < 400; ++i) {
        const double trueEndMs = 1000 + 192.0 * i;
        const RecorderSoundSync::Placed placed =
            s.Place(Ramp(0), std::max(trueEndMs, i >= 10 ? burstMs : 0.0));
        dropped += placed.dropped;
        if (placed.count == 0) {
            continue;
        }
        const double offsetMs = static_cast<double>(placed.at + placed.count) / kPerMs - trueEndMs;
        if (i > 16) {
            worstAfterMs = std::max(worstAfterMs, std::abs(offsetMs));
        }
        if (i >= 300) {
            EXPECT_LE(std::abs(offsetMs), 20.5) << "worked off within a minute: " << i;
        }
    }
    EXPECT_GE(dropped, 3);
    EXPECT_LE(worstAfterMs, 200.5);
}

struct ClockCase {
    const char* name;
    double ppm;  // how much faster the DVR's sound clock runs than ours
};

class RecorderSoundSyncClock : public ::testing::TestWithParam<ClockCase> {};

TEST_P(RecorderSoundSyncClock, KeepsHalfAnHourOfSoundWithin100msOfItsTimeWithoutAJump) {
    const double rate = 8.0 * (1 + GetParam().ppm / 1e6);  // the DVR's samples per our ms
    Sync s;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> delayMs(0, 60);
    const int payloads = static_cast<int>(30 * 60 * 1000 * rate / kPayload);
    double arrivalMs = 0;
    int64_t end = -1;
    double worstMs = 0;
    int stretched = 0;
    for (int i = 0; i < payloads; ++i) {
        const double trueEndMs = 1000 + (i + 1) * kPayload / rate;
        // A late one now and then holds up those after it; they come together.
        const double late = i % 97 == 50 ? 300 : delayMs(random);
        arrivalMs = std::max(arrivalMs, trueEndMs + late);
        const RecorderSoundSync::Placed placed = s.Place(Ramp(0), arrivalMs);
        ASSERT_FALSE(placed.dropped) << i;
        ASSERT_GT(placed.count, 0) << i;
        if (end >= 0) {
            ASSERT_EQ(placed.at, end) << "back to back, no gap: " << i;
        }
        ASSERT_LE(std::abs(placed.count - kPayload), kPayload / 100 + 1) << i;
        stretched += placed.count != kPayload;
        end = placed.at + placed.count;
        worstMs = std::max(worstMs, std::abs(static_cast<double>(end) / kPerMs - trueEndMs));
    }
    EXPECT_LE(worstMs, 100) << "of " << payloads << " payloads";
    if (GetParam().ppm == 0) {
        // A clock in step with ours leaves the sound as it came, but for working off the
        // first payload's delay.
        EXPECT_LE(stretched, payloads / 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, RecorderSoundSyncClock,
                         ::testing::Values(ClockCase{"Exact", 0}, ClockCase{"Fast", 1000},
                                           ClockCase{"Slow", -1000}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
