/*
 * Turns cumulative counters into rates per sampled interval. PictureShown tallies each shown
 * picture and its latency; Sample divides the growth of the counters since the previous Sample by
 * the time between the two calls, then clears the tallies. Restart makes the next Sample set a
 * fresh baseline without computing rates.
 */
#include "viewer/StatisticsSampler.h"

#include <algorithm>

#include "platform/Clock.h"

namespace tavik::viewer {

void StatisticsSampler::PictureShown(int width, int height, bool latencyKnown, uint32_t latencyMs) {
    ++shown_;
    width_ = width;
    height_ = height;
    if (latencyKnown) {
        ++latencies_;
        latencySumMs_ += latencyMs;
        latencyWorstMs_ = std::max(latencyWorstMs_, latencyMs);
    }
}

StatisticsFigures StatisticsSampler::Sample(const VideoStatistics& counters, uint32_t nowMs) {
    StatisticsFigures f;
    f.framesDropped = counters.framesDropped;
    f.keyFrameInterval = counters.keyFrameInterval;
    f.decodeWorstMs = counters.decodeWorstMicros / 1000.0;
    f.width = width_;
    f.height = height_;
    const uint32_t elapsedMs = ElapsedMs(lastMs_, nowMs);
    // A new connection's counters start again from zero.
    if (sampled_ && elapsedMs > 0 && counters.framesReceived >= last_.framesReceived) {
        // For example, 50 frames and 62 500 bytes over 500 ms give 100 fps and 62500 × 8 / 1000 /
        // 0.5 = 1000 kbit/s. A first sample, zero elapsed time or shrunken counters leave the
        // rates at their defaults.
        const double seconds = elapsedMs / 1000.0;
        f.receivedPerSecond = (counters.framesReceived - last_.framesReceived) / seconds;
        f.shownPerSecond = shown_ / seconds;
        f.kbitPerSecond = (counters.imageBytes - last_.imageBytes) * 8.0 / 1000.0 / seconds;
        const uint64_t decoded = counters.framesDecoded - last_.framesDecoded;
        if (decoded > 0) {
            f.decodeMeanMs = (counters.decodeMicros - last_.decodeMicros) / 1000.0 / decoded;
        }
    }
    if (latencies_ > 0) {
        f.latencyKnown = true;
        // Covers only this interval's pictures; for example, 120 and 80 ms give a mean of 100.
        f.latencyMeanMs = static_cast<double>(latencySumMs_) / latencies_;
        f.latencyWorstMs = latencyWorstMs_;
    }
    sampled_ = true;
    last_ = counters;
    lastMs_ = nowMs;
    shown_ = 0;
    latencies_ = 0;
    latencySumMs_ = 0;
    latencyWorstMs_ = 0;
    return f;
}

void StatisticsSampler::Restart() {
    // last_ and lastMs_ stay as they are, but with sampled_ false the next Sample computes no
    // rates and only takes its counters as the new baseline.
    sampled_ = false;
    shown_ = 0;
    latencies_ = 0;
    latencySumMs_ = 0;
    latencyWorstMs_ = 0;
}

}  // namespace tavik::viewer
