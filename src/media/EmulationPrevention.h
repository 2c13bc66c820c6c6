// The H.264 emulation-prevention rule: a 0x03 goes in front of any byte 0x00..0x03
// that would follow two zero bytes. Models 8 to 10 send their slices without it.
#pragma once

#include <cstdint>

namespace tavik {

// Worst case: one inserted byte for every two input bytes.
constexpr uint32_t MaxEmulationPreventionBytes(uint32_t length) {
    return length + length / 2 + 1;
}

// Copies length bytes from in to out, inserting the escapes; out must hold
// MaxEmulationPreventionBytes(length). Returns the bytes written.
uint32_t InsertEmulationPrevention(const uint8_t* in, uint32_t length, uint8_t* out);

// The DVR models whose frames come without the escapes.
constexpr bool SendsWithoutEmulationPrevention(int model) {
    return model >= 8 && model <= 10;
}

// Such a model sends the first bytes of a frame as they are: 20 of a key frame (whose
// data byte 3 is a sequence parameter set's NAL header, 0x67) and 4 of any other (a
// slice's, 0x41). Copies the frame's length bytes of H.264 data to out with the escapes
// put back behind those; out must hold MaxEmulationPreventionBytes(length). Returns the
// bytes written; 0 when byte 3 is neither header.
uint32_t RestoreEmulationPrevention(const uint8_t* data, uint32_t length, uint8_t* out);

}  // namespace tavik
