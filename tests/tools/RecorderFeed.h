// Handing a Recorder pictures directly, as the link's receive path would, from the
// simulator's real H.264 stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/FrameImage.h"
#include "media/EmulationPrevention.h"
#include "media/Recorder.h"
#include "support/EncodedStream.h"
#include "support/WaitUntil.h"

namespace tavik::test {

// The H.264 part of a FrameImage, as the chunk word measures it, with the escapes put
// back when the model sent it without them.
inline std::vector<uint8_t> DataOf(const std::vector<uint8_t>& image, bool withoutEscapes) {
    const uint32_t chunkBytes = ChunkWords(ReadLe32(image.data() + kImageChunkWord)) * 4;
    const uint8_t* data = image.data() + kImageData;
    const uint32_t length = chunkBytes - kChunkOverheadBytes;
    if (!withoutEscapes) {
        return std::vector<uint8_t>(data, data + length);
    }
    std::vector<uint8_t> restored(MaxEmulationPreventionBytes(length));
    restored.resize(RestoreEmulationPrevention(data, length, restored.data()));
    return restored;
}

inline bool IsKey(const std::vector<uint8_t>& image) {
    return FrameKind(ReadLe32(image.data() + kImageChunkWord)) == 0;
}

// Hands the recorder the stream's next picture directly, as come at arrivalMs on channel
// 1 announced at width x height; true when it was a key frame.
inline bool FeedPicture(Recorder& recorder, EncodedStream& stream, uint32_t arrivalMs,
                        int width = 352, int height = 288) {
    const std::vector<uint8_t> image = stream.Next();
    EXPECT_FALSE(image.empty());
    if (image.empty()) {
        return false;
    }
    const std::vector<uint8_t> data = DataOf(image, false);
    RecordedVideoFrame frame;
    frame.data = data.data();
    frame.length = static_cast<uint32_t>(data.size());
    frame.arrivalMs = arrivalMs;
    frame.channel = 1;
    frame.width = width;
    frame.height = height;
    frame.key = IsKey(image);
    recorder.TakeVideo(frame);
    return frame.key;
}

// Waits until the recorder has written frames pictures and samples of sound in all.
// Fed one at a time this way, its queue never fills, so nothing is dropped however
// slow the machine.
inline bool WaitWritten(const Recorder& recorder, uint64_t frames, uint64_t samples = 0) {
    return WaitUntil([&] {
        uint64_t writtenFrames = 0;
        uint64_t writtenSamples = 0;
        for (const RecordedFile& file : recorder.Status().files) {
            writtenFrames += file.frames;
            writtenSamples += file.soundSamples;
        }
        return writtenFrames >= frames && writtenSamples >= samples;
    });
}

}  // namespace tavik::test
