// Where a viewer session's live video comes from.
//
// Each session that logs in gets its own VideoSource from the factory in
// DvrSimOptions::media (so encoder state is never shared between viewers). The
// session's streaming thread asks it for one frame of the currently selected channel
// every 1/fps seconds and does all the wire work itself: the FrameRecord (channel,
// tag, stream kind 0, date and time, frame size), the first/further fragments of at
// most 1,024 bytes, the tag frame and the end-of-frame frame. The source only makes
// the FrameImage: magic 0x45956700, chunk word at 64 (frame kind in bits 31..30, 0 for
// a key frame; chunk length in words in bits 23..4), format word at 68 (resolution
// code in bits 31..30) and the H.264 byte stream from offset 72.
//
// Threads: every call comes from the session's streaming thread; a source needs no
// locking of its own. It is destroyed after that thread has ended.
#pragma once

#include <cstdint>
#include <vector>

#include "VirtualCamera.h"

namespace tavik::sim {

// The date and time a frame carries in its FrameRecord (bytes 37..43).
struct FrameStamp {
    int8_t yearHigh = 0;  // first two digits of the year, e.g. 20
    int8_t yearLow = 0;   // last two digits
    int8_t month = 0;
    int8_t day = 0;
    int8_t hour = 0;
    int8_t minute = 0;
    int8_t second = 0;

    // The simulator's local date and time now.
    static FrameStamp Now();
};

struct VideoRequest {
    int channel = 1;              // 1-based, the channel the viewer selected
    CameraView camera;            // that channel's camera at this moment
    bool keyFrameWanted = false;  // first frame after login or after a channel change
    uint32_t frameNumber = 0;     // frames asked of this source so far
};

struct VideoFrame {
    // The FrameImage bytes; at most kMaxImageBytes. Reuse the vector's capacity
    // between calls: the session hands the same VideoFrame back every time.
    std::vector<uint8_t> image;
    // Left unset, the session stamps the frame with its local time when it is sent.
    bool stampSet = false;
    FrameStamp stamp;

    static constexpr int kMaxImageBytes = 122880;
};

class VideoSource {
public:
    virtual ~VideoSource() = default;
    // Fills frame->image (and optionally the stamp) with the next frame for
    // request.channel. False when there is nothing to send this time; the session then
    // simply asks again at the next frame time.
    virtual bool NextFrame(const VideoRequest& request, VideoFrame* frame) = 0;
};

}  // namespace tavik::sim
