/*
 * Puts one video frame on the link as a sequence of MSG_VIDEO frames. Send checks the size, takes
 * the next tag, sends the image in fragments, then a tag frame, then the end-of-frame record built
 * by BuildRecord, stopping at the first failed send. FrameStamp::Now supplies the record's date
 * and time when the frame carries none.
 */
#include "VideoFramer.h"

#include <cstring>
#include <ctime>

#include "link/LinkFrame.h"
#include "platform/Log.h"

namespace tavik::sim {

FrameStamp FrameStamp::Now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The stamp uses local time, not UTC.
    localtime_r(&now, &local);
    const int year = local.tm_year + 1900;
    FrameStamp s;
    s.yearHigh = static_cast<int8_t>(year / 100);
    s.yearLow = static_cast<int8_t>(year % 100);
    s.month = static_cast<int8_t>(local.tm_mon + 1);
    s.day = static_cast<int8_t>(local.tm_mday);
    s.hour = static_cast<int8_t>(local.tm_hour);
    s.minute = static_cast<int8_t>(local.tm_min);
    s.second = static_cast<int8_t>(local.tm_sec);
    return s;
}

void VideoFramer::BuildRecord(int channel, int8_t tag, const FrameStamp& stamp, uint32_t imageBytes,
                              uint8_t record[kRecordBytes]) {
    // Every byte not set below stays zero.
    std::memset(record, 0, kRecordBytes);
    record[0] = static_cast<uint8_t>(channel);
    record[32] = static_cast<uint8_t>(tag);
    record[34] = 0;  // stream kind: live main stream
    const int8_t when[7] = {stamp.yearHigh, stamp.yearLow, stamp.month, stamp.day,
                            stamp.hour,     stamp.minute,  stamp.second};
    std::memcpy(record + 37, when, sizeof when);
    for (int i = 0; i < 4; ++i) {
        // Little-endian: 3000 bytes give 0xB8, 0x0B, 0, 0 at 76..79.
        record[76 + i] = static_cast<uint8_t>(imageBytes >> (8 * i));
    }
}

bool VideoFramer::Send(int channel, const VideoFrame& frame) {
    const int size = static_cast<int>(frame.image.size());
    if (size <= 0 || size > VideoFrame::kMaxImageBytes) {
        LogError("video frame of %d bytes not sent (1..%d allowed)", size,
                 VideoFrame::kMaxImageBytes);
        return false;
    }
    // The tag only has to match between tag frame and record; -1 means "no tag" to a
    // viewer, so the counter stays within 0..126.
    const int8_t tag = nextTag_;
    // The tag advances even if a send below fails; after 126 it wraps to 0.
    nextTag_ = static_cast<int8_t>((nextTag_ + 1) % 127);

    for (int offset = 0; offset < size; offset += MAX_FRAME_PAYLOAD) {
        // With a payload limit of 1,024, a 2,500-byte image goes out as 1,024, 1,024 and 452
        // bytes.
        const int chunk = size - offset < MAX_FRAME_PAYLOAD ? size - offset : MAX_FRAME_PAYLOAD;
        const uint8_t subtype = offset == 0 ? kFirstFragment : kFragment;
        if (!sender_.SendFrame(MSG_VIDEO, subtype, frame.image.data() + offset, chunk)) {
            // After a failed send the rest of the frame, including tag and record, is not sent.
            return false;
        }
    }
    const uint8_t tagPayload[8] = {0, 0, 0, 0, static_cast<uint8_t>(tag), 0, 0, 0};
    if (!sender_.SendFrame(MSG_VIDEO, kTag, tagPayload, sizeof tagPayload)) {
        return false;
    }
    uint8_t record[kRecordBytes];
    // A stamp set on the frame wins; otherwise the record carries the time of sending.
    BuildRecord(channel, tag, frame.stampSet ? frame.stamp : FrameStamp::Now(),
                static_cast<uint32_t>(size), record);
    return sender_.SendFrame(MSG_VIDEO, kEndOfFrame, record, kRecordBytes);
}

}  // namespace tavik::sim
