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

}  // namespace tavik
