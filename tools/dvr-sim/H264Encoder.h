// Live H.264 for the simulator: BGR24 pictures in, Annex B access units out, through
// libavcodec's libx264 encoder set up the way a DVR streams (no B-frames, zero latency,
// one slice per picture, a key frame at least every 10 pictures, frames small enough for
// a FrameImage).
#pragma once

#include <cstdint>
#include <vector>

#include "media/LibavHandles.h"

namespace tavik::sim {

class H264Encoder {
public:
    static constexpr int kKeyFrameInterval = 10;

    H264Encoder();
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // True when this libavcodec has the libx264 encoder.
    static bool Available();

    // Sets the encoder up for width x height pictures at fps. False (with a logged
    // reason) when libx264 is missing or refuses the settings.
    bool Open(int width, int height, int fps);

    // Encodes one picture of width() x height() BGR24 rows (width * 3 bytes each).
    // forceKey asks for a key frame. On success accessUnit holds the encoder's byte
    // stream for this picture and key tells whether it is a key frame.
    bool Encode(const uint8_t* bgr, bool forceKey, std::vector<uint8_t>& accessUnit, bool& key);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    CodecContextPtr context_;
    AvFramePtr frame_;
    AvPacketPtr packet_;
    ScalerPtr scaler_;
    int width_ = 0;
    int height_ = 0;
    int64_t nextPts_ = 0;
};

}  // namespace tavik::sim
