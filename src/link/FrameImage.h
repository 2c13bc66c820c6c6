// Layout of the FrameRecord and the FrameImage of one camera frame, and the little
// readers both the viewer and the simulator use on them.
#pragma once

#include <cstdint>

#include "link/LiveContext.h"

namespace tavik {

inline constexpr uint32_t FRAME_MAGIC = 0x45956700;

// FrameRecord offsets (the first 128 bytes of an end-of-frame payload).
inline constexpr uint32_t kRecordChannel = 0;
inline constexpr uint32_t kRecordTag = 32;
inline constexpr uint32_t kRecordStreamKind = 34;
inline constexpr uint32_t kRecordDateTime = 37;  // seven bytes: yy yy mm dd hh mm ss
inline constexpr uint32_t kRecordFrameSize = 76;

// FrameImage offsets.
inline constexpr uint32_t kImageMagic = 0;
inline constexpr uint32_t kImageChunkWord = 64;
inline constexpr uint32_t kImageFormatWord = 68;
inline constexpr uint32_t kImageData = 72;
// The chunk length counts the chunk and format words as well as the H.264 data.
inline constexpr uint32_t kChunkOverheadBytes = 8;

// Most bytes of H.264 data one FrameImage can carry.
inline constexpr uint32_t kFrameImageDataLimit = kMaxFrameImageBytes - kImageData;

inline uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteLe32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

// Chunk word: bits 31..30 frame kind (0 = key frame), bits 23..4 chunk length in words.
inline int FrameKind(uint32_t chunkWord) {
    return static_cast<int>(chunkWord >> 30);
}
inline uint32_t ChunkWords(uint32_t chunkWord) {
    return (chunkWord >> 4) & 0xFFFFF;
}
inline uint32_t MakeChunkWord(int frameKind, uint32_t chunkWords) {
    return (static_cast<uint32_t>(frameKind & 3) << 30) | ((chunkWords & 0xFFFFF) << 4);
}

// Format word: bits 31..30 resolution code.
inline int ResolutionCode(uint32_t formatWord) {
    return static_cast<int>(formatWord >> 30);
}
inline uint32_t MakeFormatWord(int resolutionCode) {
    return static_cast<uint32_t>(resolutionCode & 3) << 30;
}

}  // namespace tavik
