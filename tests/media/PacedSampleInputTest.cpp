/*
 * Checks PacedSampleInput, a sound input that serves a fixed list of samples no faster than its
 * rate allows. Read hands out samples only once they are due and pads the list with zeros after
 * its end. Once everything is out, Read returns 0, and a stop event or the time limit ends a Read
 * that is waiting. Open refuses a format other than the default one, and Read before Start returns
 * -1.
 */
#include "media/PacedSampleInput.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/StopEvent.h"

namespace tavik {
namespace {

std::vector<int16_t> Ramp(int count) {
    std::vector<int16_t> samples(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(i + 1);
    }
    return samples;
}

TEST(PacedSampleInput, HandsOutEverySampleThenPaddingNeverAheadOfTime) {
    // 1,000 samples at 8,000 Hz, with 768 as the last argument.
    PacedSampleInput input(Ramp(1000), 8000, 768);
    ASSERT_TRUE(input.Open(SoundFormat{}));
    const uint32_t start = NowMs();
    ASSERT_TRUE(input.Start());
    std::vector<int16_t> got;
    int16_t buffer[300];
    while (!input.Finished() && ElapsedMs(start, NowMs()) < 5000) {
        const int n = input.Read(buffer, 300, nullptr, 50);
        ASSERT_GE(n, 0);
        got.insert(got.end(), buffer, buffer + n);
        // 8 samples per millisecond at most, however busy the machine.
        EXPECT_LE(got.size(), static_cast<size_t>(ElapsedMs(start, NowMs())) * 8);
    }
    std::vector<int16_t> expected = Ramp(1000);
    // The 1,000 samples are followed by zeros up to 1,536, which is two multiples of 768.
    expected.resize(1536, 0);
    EXPECT_EQ(got, expected);
    // Once all samples and padding are out, a read returns nothing.
    EXPECT_EQ(input.Read(buffer, 300, nullptr, 10), 0);
}

TEST(PacedSampleInput, ReadReturnsOnStop) {
    PacedSampleInput input(Ramp(8000));
    ASSERT_TRUE(input.Open(SoundFormat{}));
    ASSERT_TRUE(input.Start());
    StopEvent stop;
    stop.Set();
    int16_t buffer[16];
    const int n = input.Read(buffer, 16, &stop, 10000);
    // With the stop already set, the read must still return, with between 0 and 16 samples.
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 16);
}

TEST(PacedSampleInput, AReadSleepsUntilAllItAskedForIsDue) {
    PacedSampleInput input(Ramp(8000));
    ASSERT_TRUE(input.Open(SoundFormat{}));
    const uint32_t start = NowMs();
    ASSERT_TRUE(input.Start());
    std::vector<int16_t> buffer(768);
    // The single call returns all 768 samples, so it waited for the last of them instead of
    // returning early with fewer.
    ASSERT_EQ(input.Read(buffer.data(), 768, nullptr, 10000), 768) << "one read, one buffer";
    EXPECT_GE(ElapsedMs(start, NowMs()), 96u) << "768 samples are 96 ms";
    EXPECT_EQ(buffer, std::vector<int16_t>(Ramp(768)));
}

TEST(PacedSampleInput, AStopEndsAReadThatWaitsForSamples) {
    PacedSampleInput input(Ramp(80000));  // ten seconds
    ASSERT_TRUE(input.Open(SoundFormat{}));
    ASSERT_TRUE(input.Start());
    StopEvent stop;
    std::thread stopper([&] { stop.Set(); });
    std::vector<int16_t> buffer(80000);
    // The 60 s limit and 10 s of samples far outlast the stop, so only the stop can end the read
    // short of 80,000 samples.
    const int n = input.Read(buffer.data(), 80000, &stop, 60000);
    stopper.join();
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 80000) << "the read ended on the stop, long before the last sample was due";
}

TEST(PacedSampleInput, OnceEverythingIsOutAReadWaitsOutItsTimeout) {
    PacedSampleInput input(Ramp(8));
    ASSERT_TRUE(input.Open(SoundFormat{}));
    ASSERT_TRUE(input.Start());
    int16_t buffer[16];
    // The eight samples are all there is, and no padding follows them here.
    ASSERT_EQ(input.Read(buffer, 16, nullptr, 5000), 8);
    ASSERT_TRUE(input.Finished());
    StopEvent stop;
    const uint32_t start = NowMs();
    // The stop is not set, so the read waits its full 40 ms before returning 0.
    EXPECT_EQ(input.Read(buffer, 16, &stop, 40), 0);
    EXPECT_GE(ElapsedMs(start, NowMs()), 39u) << "a silent device does not return at once";
    stop.Set();
    EXPECT_EQ(input.Read(buffer, 16, &stop, 60000), 0) << "nor ignore its stop";
}

TEST(PacedSampleInput, RefusesOtherFormatsAndReadsBeforeStart) {
    PacedSampleInput input(Ramp(10));
    int16_t buffer[4];
    EXPECT_EQ(input.Read(buffer, 4, nullptr, 10), -1);
    // A one-channel 16,000 Hz format is refused, and Start then fails because the input was never
    // opened.
    EXPECT_FALSE(input.Open(SoundFormat{1, 16000, 16, kWaveFormatPcm}));
    EXPECT_FALSE(input.Start());
    ASSERT_TRUE(input.Open(SoundFormat{}));
    // Opening alone is not enough, so Read still fails until Start.
    EXPECT_EQ(input.Read(buffer, 4, nullptr, 10), -1);
}

}  // namespace
}  // namespace tavik
