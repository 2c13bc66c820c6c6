#include "media/EmulationPrevention.h"

namespace tavik {

uint32_t InsertEmulationPrevention(const uint8_t* in, uint32_t length, uint8_t* out) {
    uint32_t written = 0;
    int zeros = 0;  // zero bytes most recently written
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = in[i];
        if (zeros >= 2 && byte <= 0x03) {
            out[written++] = 0x03;
            zeros = 0;
        }
        out[written++] = byte;
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return written;
}

}  // namespace tavik
