// The simulator's live video: one per channel (shared by the sessions watching it, see
// LiveChannels), rendering the channel's TestScene, encoding it with H264Encoder and
// wrapping it with FrameImageBuilder, stamped with local time: the time every session
// sends with the picture, as it is the one drawn into it.
#pragma once

#include <vector>

#include "FrameImageBuilder.h"
#include "H264Encoder.h"
#include "MediaFormat.h"
#include "TestScene.h"
#include "VideoSource.h"

namespace tavik::sim {

class EncodedVideoSource final : public VideoSource {
public:
    // resolutionCode 0 gives 720 x 576 (480 lines under standard 1), 2 gives 352 x 288
    // (240 lines).
    EncodedVideoSource(const MediaFormat& format, int resolutionCode);

    bool NextFrame(const VideoRequest& request, VideoFrame* frame) override;

    // The picture the last successful NextFrame encoded, for comparing it with what a
    // viewer decodes.
    const TestScene& scene() const { return scene_; }

private:
    MediaFormat format_;
    int resolutionCode_;
    bool withoutEmulationPrevention_;
    bool opened_ = false;
    bool keyDue_ = true;  // the next frame must be a key frame
    TestScene scene_;
    H264Encoder encoder_;
    FrameImageBuilder builder_;
    std::vector<uint8_t> accessUnit_;
};

}  // namespace tavik::sim
