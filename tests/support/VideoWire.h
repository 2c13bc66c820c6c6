// Builds MSG_VIDEO traffic as a DVR sends it and feeds it to AssembleVideo on a bare
// link, its queues sized as at login.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "link/DvrConnection.h"
#include "link/LinkFrame.h"
#include "link/LiveContext.h"
#include "link/FrameImage.h"
#include "media/LockedQueue.h"
#include "link/VideoAssembler.h"

namespace tavik::test {

// Used as the default NAL byte after the 00 00 01 start code: kNalSps for key frames, kNalSlice
// otherwise.
inline constexpr uint8_t kNalSps = 0x67;
inline constexpr uint8_t kNalSlice = 0x41;

// A FrameImage whose H.264 part is dataBytes long and starts 00 00 01 nal.
inline std::vector<uint8_t> MakeImage(bool key, uint32_t dataBytes, int resolutionCode = 2,
                                      uint8_t nal = 0) {
    // Every byte starts as 0x5A, so header bytes before kImageData that are not written below, and
    // data after the start code, are non-zero filler.
    std::vector<uint8_t> image(kImageData + dataBytes, 0x5A);
    WriteLe32(image.data() + kImageMagic, FRAME_MAGIC);
    // The first field is 0 for a key frame and 1 otherwise; the second is dataBytes plus
    // kChunkOverheadBytes counted in 4-byte words, rounded down.
    WriteLe32(image.data() + kImageChunkWord,
              MakeChunkWord(key ? 0 : 1, (dataBytes + kChunkOverheadBytes) / 4));
    WriteLe32(image.data() + kImageFormatWord, MakeFormatWord(resolutionCode));
    // Data shorter than 4 bytes gets no start code and stays filler.
    if (dataBytes >= 4) {
        image[kImageData] = 0;
        image[kImageData + 1] = 0;
        image[kImageData + 2] = 1;
        image[kImageData + 3] = nal != 0 ? nal : (key ? kNalSps : kNalSlice);
    }
    return image;
}

// Wraps H.264 data (00 00 01 NAL ...) into a FrameImage, padded to whole words.
inline std::vector<uint8_t> WrapData(const std::vector<uint8_t>& data, bool key,
                                     int resolutionCode) {
    // Rounds up to a multiple of 4, for example 5 bytes become 8 and 8 stay 8.
    const uint32_t padded = (static_cast<uint32_t>(data.size()) + 3) & ~3u;
    std::vector<uint8_t> image = MakeImage(key, padded, resolutionCode);
    // Zeroing first makes the padding after data zeros, and clears the start code MakeImage wrote
    // so data's own bytes stand alone.
    std::fill(image.begin() + kImageData, image.end(), 0);
    std::memcpy(image.data() + kImageData, data.data(), data.size());
    return image;
}

struct Stamp {
    int8_t bytes[7] = {20, 9, 1, 1, 0, 0, 0};
};

// Fields not set here stay zero; the 7 stamp bytes are copied as they are.
inline std::vector<uint8_t> MakeRecord(int channel, int8_t tag, uint32_t frameBytes,
                                       int8_t streamKind = 0, Stamp stamp = {}) {
    std::vector<uint8_t> record(kFrameRecordBytes, 0);
    record[kRecordChannel] = static_cast<uint8_t>(channel);
    record[kRecordTag] = static_cast<uint8_t>(tag);
    record[kRecordStreamKind] = static_cast<uint8_t>(streamKind);
    std::memcpy(record.data() + kRecordDateTime, stamp.bytes, 7);
    WriteLe32(record.data() + kRecordFrameSize, frameBytes);
    return record;
}

struct VideoLink {
    // Sets the login fields directly rather than logging in; the message and stream queues get
    // kMaxFrameImageBytes blocks of one byte, and frameQueue gets 8 blocks of kFrameBlockBytes.
    explicit VideoLink(int channels = 4, int model = 1, int standard = 0) {
        // LiveContext is built from connection, which is why the destructor drops it before
        // connection goes.
        connection.live = std::make_shared<LiveContext>(connection);
        live().loggedIn = 1;
        live().channelCount = channels;
        live().dvrModel = static_cast<int8_t>(model);
        live().videoStandard = static_cast<int8_t>(standard);
        live().messageQueue = Sized(1, kMaxFrameImageBytes);
        live().streamQueue0 = Sized(1, kMaxFrameImageBytes);
        live().streamQueue1 = Sized(1, kMaxFrameImageBytes);
        live().frameQueue = Sized(kFrameBlockBytes, 8);
    }

    static std::unique_ptr<LockedQueue> Sized(uint32_t blockSize, uint32_t count) {
        auto queue = std::make_unique<LockedQueue>();
        queue->Size(blockSize, count, false);
        return queue;
    }

    LiveContext& live() { return *connection.live; }

    void Send(uint8_t subtype, const uint8_t* payload, uint32_t length) {
        // The length goes in two bytes, low byte first, so 1024 is sent as 00 04 and only its low
        // 16 bits are carried.
        const uint8_t header[4] = {MSG_VIDEO, subtype, static_cast<uint8_t>(length),
                                   static_cast<uint8_t>(length >> 8)};
        AssembleVideo(live(), header, payload);
    }
    void Send(uint8_t subtype, const std::vector<uint8_t>& payload) {
        Send(subtype, payload.data(), static_cast<uint32_t>(payload.size()));
    }

    // Fragments of at most 1,024 bytes on stream 0 (first 0x40, then 0x00).
    void SendFragments(const std::vector<uint8_t>& image, int stream = 0) {
        // A 2500-byte image with a 1,024-byte limit goes as 1024, 1024 and 452 bytes; an empty
        // image sends nothing.
        for (size_t offset = 0; offset < image.size(); offset += MAX_FRAME_PAYLOAD) {
            const size_t chunk = std::min<size_t>(MAX_FRAME_PAYLOAD, image.size() - offset);
            // 0x40 marks the first fragment; the stream number is ORed into the low bits.
            Send(static_cast<uint8_t>((offset == 0 ? 0x40 : 0x00) | stream), image.data() + offset,
                 static_cast<uint32_t>(chunk));
        }
    }

    void SendTag(int8_t tag, int stream = 0) {
        // The tag is byte 4 of an 8-byte payload, every other byte zero; subtype 0x20 is ORed with
        // the stream.
        const uint8_t payload[8] = {0, 0, 0, 0, static_cast<uint8_t>(tag), 0, 0, 0};
        Send(static_cast<uint8_t>(0x20 | stream), payload, sizeof payload);
    }

    // A whole frame as a DVR sends it: fragments, tag, end-of-frame record.
    void SendFrame(const std::vector<uint8_t>& image, int channel = 1, int8_t tag = 7,
                   Stamp stamp = {}) {
        SendFragments(image);
        SendTag(tag);
        // The record has subtype 0x80 with no stream bits and gives image.size() as the frame
        // size, so it matches the fragments sent just before.
        Send(0x80, MakeRecord(channel, tag, static_cast<uint32_t>(image.size()), 0, stamp));
    }

    // Reads the used-block count while holding the queue's Guard.
    uint32_t Queued() {
        LockedQueue::Guard guard(*live().frameQueue);
        return live().frameQueue->ring()->UsedBlocks();
    }
    uint32_t Collected(int stream = 0) {
        // Any stream other than 0 selects streamQueue1.
        LockedQueue& queue = stream == 0 ? *live().streamQueue0 : *live().streamQueue1;
        LockedQueue::Guard guard(queue);
        return queue.ring()->UsedBlocks();
    }
    // The oldest queued FrameBlock: size, record, image.
    const uint8_t* Oldest() { return live().frameQueue->ring()->ReadPointer(); }
    // Unlike Oldest, which reads without the Guard, Pop runs under it.
    void PopOldest() {
        LockedQueue::Guard guard(*live().frameQueue);
        live().frameQueue->ring()->Pop();
    }

    // The link goes before its connection.
    ~VideoLink() { connection.live.reset(); }

    // Members are destroyed after the destructor body, so connection outlives the LiveContext
    // reset there.
    DvrConnection connection;
};

}  // namespace tavik::test
