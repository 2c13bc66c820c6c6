/*
 * Applies and restores the H.264 escape rule while copying bytes. InsertEmulationPrevention counts
 * the zero bytes just written and puts 0x03 before any byte up to 0x03 that follows two of them.
 * RestoreEmulationPrevention chooses how many leading bytes to copy untouched from the NAL header
 * at byte 3, then escapes the rest.
 */
#include "media/EmulationPrevention.h"

#include <cstring>

namespace tavik {

uint32_t InsertEmulationPrevention(const uint8_t* in, uint32_t length, uint8_t* out) {
    uint32_t written = 0;
    int zeros = 0;  // zero bytes most recently written
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t byte = in[i];
        if (zeros >= 2 && byte <= 0x03) {
            out[written++] = 0x03;
            // Resetting the count makes the inserted 0x03 end the zero run, so 00 00 00 becomes 00
            // 00 03 00.
            zeros = 0;
        }
        out[written++] = byte;
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return written;
}

uint32_t RestoreEmulationPrevention(const uint8_t* data, uint32_t length, uint8_t* out) {
    constexpr uint8_t kNalSequenceParameterSet = 0x67;
    constexpr uint8_t kNalNonIdrSlice = 0x41;
    if (length < 4) {
        return 0;
    }
    uint32_t keep = 0;
    if (data[3] == kNalSequenceParameterSet) {
        keep = 20;
    } else if (data[3] == kNalNonIdrSlice) {
        keep = 4;
    } else {
        return 0;
    }
    if (length <= keep) {
        std::memcpy(out, data, length);
        return length;
    }
    std::memcpy(out, data, keep);
    return keep + InsertEmulationPrevention(data + keep, length - keep, out + keep);
}

}  // namespace tavik
