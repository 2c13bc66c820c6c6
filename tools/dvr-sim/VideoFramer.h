// Puts one camera frame on the wire the way a DVR does: the FrameImage in type-3
// fragments of at most 1,024 bytes (the first with subtype 0x40, the rest 0x00), a tag
// frame (0x20, tag in payload byte 4), and the end-of-frame frame (0x80) whose payload
// is the 128-byte FrameRecord: channel at 0, tag at 32, stream kind 0 at 34, date and
// time at 37..43, image size little-endian at 76.
#pragma once

#include <cstdint>

#include "SimSender.h"
#include "VideoSource.h"

namespace tavik::sim {

class VideoFramer {
public:
    static constexpr int kRecordBytes = 128;
    static constexpr uint8_t kFirstFragment = 0x40;
    static constexpr uint8_t kFragment = 0x00;
    static constexpr uint8_t kTag = 0x20;
    static constexpr uint8_t kEndOfFrame = 0x80;

    explicit VideoFramer(SimSender& sender) : sender_(sender) {}

    // False when the image is empty or too large (nothing sent) or a send failed.
    bool Send(int channel, const VideoFrame& frame);

    static void BuildRecord(int channel, int8_t tag, const FrameStamp& stamp, uint32_t imageBytes,
                            uint8_t record[kRecordBytes]);

private:
    SimSender& sender_;
    int8_t nextTag_ = 0;  // owned by the thread that sends through this framer
};

}  // namespace tavik::sim
