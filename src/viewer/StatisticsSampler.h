// The figures of the statistics overlay, from the connection's video counters taken at
// two moments and the pictures the window showed in between. GUI thread; no toolkit.
#pragma once

#include <cstdint>

#include "media/VideoStatistics.h"

namespace tavik::viewer {

struct StatisticsFigures {
    double receivedPerSecond = 0;
    double shownPerSecond = 0;
    double kbitPerSecond = 0;
    double decodeMeanMs = 0;  // of the frames decoded since the last sample
    double decodeWorstMs = 0;
    uint64_t framesDropped = 0;    // since the connection was made
    int32_t keyFrameInterval = 0;  // 0: no two key frames seen yet
    int width = 0;                 // of the last picture shown; 0: none yet
    int height = 0;
    bool latencyKnown = false;  // a picture with its arrival time was shown since the last sample
    double latencyMeanMs = 0;   // from a frame's last byte to its picture on show
    double latencyWorstMs = 0;
};

class StatisticsSampler {
public:
    // A picture of width x height went on show latencyMs after its frame had arrived
    // (latencyKnown false: its arrival time is not known).
    void PictureShown(int width, int height, bool latencyKnown, uint32_t latencyMs);
    // The figures from the last sample to now (counters taken at nowMs); the first
    // sample after Restart has no rates yet.
    StatisticsFigures Sample(const VideoStatistics& counters, uint32_t nowMs);
    // Forgets the last sample: the next one begins the measuring again.
    void Restart();

private:
    bool sampled_ = false;
    VideoStatistics last_;
    uint32_t lastMs_ = 0;
    uint32_t shown_ = 0;  // since the last sample
    uint32_t latencies_ = 0;
    uint64_t latencySumMs_ = 0;
    uint32_t latencyWorstMs_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace tavik::viewer
