// Cuts bytes into frames exactly as the viewer's receiver does: 4-byte windows until
// "HEAD", a 4-byte header (type, subtype, big-endian length), and for a length up to
// 1024 the payload and the 4-byte CRC trailer, whether or not the CRC is right. A header
// announcing more is dropped and the hunt goes on behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "link/LinkFrame.h"

namespace tavik::test {

struct CutFrame {
    size_t start;  // of the header, just behind "HEAD"
    size_t end;    // just behind the trailer
    uint8_t type;
    uint8_t subtype;
    int length;  // of the payload, at start + 4
};

// Calls frame(const CutFrame&) for every complete frame in order; a frame that frame()
// answers false for ends the walk. Returns where the walk stopped.
template <typename OnFrame>
size_t CutFrames(const uint8_t* bytes, size_t size, OnFrame frame) {
    size_t pos = 0;
    while (size - pos >= 4) {
        const bool magic = std::memcmp(bytes + pos, kFrameMagic, 4) == 0;
        pos += 4;
        if (!magic || size - pos < 4) {
            continue;
        }
        const int length = bytes[pos + 2] << 8 | bytes[pos + 3];
        if (length > MAX_FRAME_PAYLOAD) {
            pos += 4;
            continue;
        }
        const size_t frameBytes = 4 + static_cast<size_t>(length) + 4;
        if (size - pos < frameBytes) {
            return pos - 4;
        }
        const CutFrame cut{pos, pos + frameBytes, bytes[pos], bytes[pos + 1], length};
        pos += frameBytes;
        if (!frame(cut)) {
            return pos;
        }
    }
    return pos;
}

}  // namespace tavik::test
