// The statistics panel's figures: rates over the time between two samples, the decode
// and latency figures of what happened in between, and a fresh start after a restart or
// a new connection.
#include "viewer/StatisticsSampler.h"

#include <gtest/gtest.h>

namespace tavik::viewer {
namespace {

VideoStatistics Counters(uint64_t received, uint64_t bytes, uint64_t decoded, uint64_t micros) {
    VideoStatistics s;
    s.framesReceived = received;
    s.imageBytes = bytes;
    s.framesDecoded = decoded;
    s.decodeMicros = micros;
    s.framesDropped = 3;
    s.decodeWorstMicros = 4500;
    s.keyFrameInterval = 25;
    return s;
}

TEST(StatisticsSamplerTest, RatesAndTimesAreOfTheTimeSinceTheLastSample) {
    StatisticsSampler sampler;
    const StatisticsFigures first = sampler.Sample(Counters(100, 400000, 90, 180000), 5000);
    EXPECT_EQ(first.receivedPerSecond, 0);
    EXPECT_FALSE(first.latencyKnown);
    EXPECT_EQ(first.width, 0);

    for (uint32_t latency : {10u, 20u, 60u}) {
        sampler.PictureShown(720, 576, true, latency);
    }
    sampler.PictureShown(720, 576, false, 0);
    const StatisticsFigures f = sampler.Sample(Counters(112, 500000, 100, 200000), 5500);
    EXPECT_DOUBLE_EQ(f.receivedPerSecond, 24);
    EXPECT_DOUBLE_EQ(f.shownPerSecond, 8);
    EXPECT_DOUBLE_EQ(f.kbitPerSecond, 1600);
    EXPECT_DOUBLE_EQ(f.decodeMeanMs, 2);
    EXPECT_DOUBLE_EQ(f.decodeWorstMs, 4.5);
    EXPECT_EQ(f.framesDropped, 3u);
    EXPECT_EQ(f.keyFrameInterval, 25);
    EXPECT_EQ(f.width, 720);
    EXPECT_EQ(f.height, 576);
    ASSERT_TRUE(f.latencyKnown);
    EXPECT_DOUBLE_EQ(f.latencyMeanMs, 30);
    EXPECT_DOUBLE_EQ(f.latencyWorstMs, 60);

    // Nothing shown since: no latency, nothing shown per second.
    const StatisticsFigures quiet = sampler.Sample(Counters(112, 500000, 100, 200000), 6000);
    EXPECT_FALSE(quiet.latencyKnown);
    EXPECT_EQ(quiet.shownPerSecond, 0);
    EXPECT_EQ(quiet.receivedPerSecond, 0);
    EXPECT_EQ(quiet.width, 720);
}

TEST(StatisticsSamplerTest, ANewConnectionOrARestartBeginsTheMeasuringAgain) {
    StatisticsSampler sampler;
    sampler.Sample(Counters(1000, 4000000, 900, 1800000), 1000);
    // The counters of a connection made anew start from zero.
    const StatisticsFigures renewed = sampler.Sample(Counters(10, 40000, 9, 18000), 2000);
    EXPECT_EQ(renewed.receivedPerSecond, 0);
    EXPECT_EQ(renewed.kbitPerSecond, 0);
    const StatisticsFigures next = sampler.Sample(Counters(35, 140000, 34, 68000), 3000);
    EXPECT_DOUBLE_EQ(next.receivedPerSecond, 25);

    sampler.Restart();
    EXPECT_EQ(sampler.Sample(Counters(60, 240000, 59, 118000), 4000).receivedPerSecond, 0);
}

}  // namespace
}  // namespace tavik::viewer
