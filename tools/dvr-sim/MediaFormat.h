// What a viewer session announced in its login reply, handed to the media sources
// made for that session.
#pragma once

#include <cstdint>

namespace tavik::sim {

struct MediaFormat {
    int channels = 4;      // channel count as announced (may be 0 or above 16)
    uint8_t model = 1;     // DvrModel, high nibble of the format byte
    uint8_t standard = 0;  // VideoStandard, low nibble: 0 for 576-line sizes, 1 for 480
    int fps = 25;          // video frames per second the session asks for
};

}  // namespace tavik::sim
