// Where a simulated DVR's live video comes from.
//
// The factory in DvrSimOptions::media makes one VideoSource per channel when a session
// first wants a picture of it, and LiveChannels shares its pictures between every
// session watching that channel (one encoder per channel, as on a DVR); the source is
// freed when the last of them leaves. Sessions' streaming threads ask it for the
// channel's next frame, every 1/fps seconds between them, and do all the wire work
// themselves: the FrameRecord (channel, tag, stream kind 0, date and time, frame size),
// the first/further fragments of at most 1,024 bytes, the tag frame and the end-of-frame
// frame. The source only makes the FrameImage: magic 0x45956700, chunk word at 64 (frame
// kind in bits 31..30, 0 for a key frame; chunk length in words in bits 23..4), format
// word at 68 (resolution code in bits 31..30) and the H.264 byte stream from offset 72.
//
// Threads: calls come from the streaming threads of the sessions watching the channel,
// one at a time, each seeing what the one before did; a source needs no locking of its
// own.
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
    int channel = 1;    // 1-based, the channel the viewer selected
    CameraView camera;  // that channel's camera at this moment
    // A session starts watching here (login, channel change, or it fell behind) and no
    // fresh key frame was at hand.
    bool keyFrameWanted = false;
    uint32_t frameNumber = 0;  // pictures of this channel made before this one
};

struct VideoFrame {
    // The FrameImage bytes; at most kMaxImageBytes. Every picture gets a VideoFrame of
    // its own: once made, it is shared by the sessions watching the channel.
    std::vector<uint8_t> image;
    // Left unset, the session stamps the frame with its local time when it is sent.
    bool stampSet = false;
    FrameStamp stamp;

    static constexpr int kMaxImageBytes = 122880;
};

class VideoSource {
public:
    virtual ~VideoSource() = default;
    // Fills frame->image (and optionally the stamp, when the picture was taken: every
    // session sends that) with the next frame for request.channel. False when there is
    // nothing to send this time; sessions then ask again at their next frame time.
    virtual bool NextFrame(const VideoRequest& request, VideoFrame* frame) = 0;
};

}  // namespace tavik::sim
