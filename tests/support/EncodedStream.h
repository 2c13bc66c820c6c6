// Real H.264 FrameImages for tests of the viewer's video: the simulator's test scene,
// encoded by libx264 and laid out as a DVR sends it. Needs tavik_simvideo.
#pragma once

#include <cstdint>
#include <vector>

#include "dvr-sim/FrameImageBuilder.h"
#include "dvr-sim/H264Encoder.h"
#include "dvr-sim/TestScene.h"
#include "link/LiveContext.h"

namespace tavik::test {

class EncodedStream {
public:
    // CIF pictures announced with resolution code 2.
    EncodedStream() : scene_(352, 288) { open_ = encoder_.Open(352, 288, 25); }

    bool ok() const { return open_; }

    // The next picture as a FrameImage; empty when encoding failed. The first picture,
    // and any with forceKey, is a key frame; key says what this one is.
    std::vector<uint8_t> Next(bool forceKey = false, bool* key = nullptr) {
        scene_.Render(1, sim::CameraView{}, frameNumber_ / 25.0, sim::FrameStamp{});
        bool isKey = false;
        std::vector<uint8_t> image;
        if (!encoder_.Encode(scene_.pixels(), forceKey || frameNumber_ == 0, accessUnit_, isKey) ||
            !builder_.Build(accessUnit_.data(), accessUnit_.size(), isKey, 2, false, image,
                            kMaxFrameImageBytes)) {
            image.clear();
        }
        ++frameNumber_;
        if (key != nullptr) {
            *key = isKey;
        }
        return image;
    }

private:
    sim::TestScene scene_;
    sim::H264Encoder encoder_;
    sim::FrameImageBuilder builder_;
    std::vector<uint8_t> accessUnit_;
    int frameNumber_ = 0;
    bool open_ = false;
};

}  // namespace tavik::test
