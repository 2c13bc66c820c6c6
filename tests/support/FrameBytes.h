// Frames as bytes, for tests on either end of a link: a frame built independently of
// the sender, and a FrameSink that records every frame handed to it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"

namespace tavik::test {

// A frame exactly as it goes on the wire: "HEAD", type, subtype, big-endian length,
// payload, little-endian CRC over everything after the magic.
inline std::string WireFrame(uint8_t type, uint8_t subtype, const std::string& payload) {
    std::string f = "HEAD";
    f.push_back(static_cast<char>(type));
    f.push_back(static_cast<char>(subtype));
    f.push_back(static_cast<char>(payload.size() >> 8));
    f.push_back(static_cast<char>(payload.size() & 0xFF));
    f += payload;
    const uint32_t crc = Crc32Update(0, reinterpret_cast<const uint8_t*>(f.data()) + 4,
                                     static_cast<int>(f.size()) - 4);
    for (int i = 0; i < 4; ++i) {
        f.push_back(static_cast<char>(crc >> (8 * i)));
    }
    return f;
}

struct Received {
    uint8_t type;
    uint8_t subtype;
    std::string payload;
};

// Keeps every dispatched frame, in order. Used on the thread that steps the receiver.
class RecordingSink : public FrameSink {
public:
    void DispatchFrame(const uint8_t* header, const uint8_t* payload) override {
        const int length = header[2] | header[3] << 8;  // host order after the rewrite
        frames.push_back(
            {header[0], header[1], std::string(reinterpret_cast<const char*>(payload), length)});
    }

    std::vector<Received> frames;
};

}  // namespace tavik::test
