// 4-bit IMA ADPCM in 16-byte blocks of 24 samples, the sound format of both audio
// directions.
//
// Block layout: predictor (int16 LE), step index (0..88), a reserved zero byte, then
// 12 code bytes, the earlier sample in the low nibble. The header predictor is where
// the decoder starts; it is not one of the 24 samples. The functions allocate nothing
// and share nothing but the read-only tables; each state belongs to one thread.
#pragma once

#include <cstdint>

namespace tavik {

inline constexpr int kAdpcmBlockBytes = 16;
inline constexpr int kAdpcmBlockHeaderBytes = 4;
inline constexpr int kAdpcmBlockSamples = 24;
inline constexpr int kAdpcmMaxIndex = 88;

struct AdpcmState {
    int16_t index = 0;      // step index, 0..88
    int16_t predictor = 0;  // last reconstructed sample
};

// One decoder step; returns the new sample.
int16_t AdpcmDecodeSample(AdpcmState& state, int code);
// One encoder step; moves the state exactly as the decoder will. Returns the code.
int AdpcmEncodeSample(AdpcmState& state, int sample);

// Decodes the block's (blockLength - 4) code bytes into twice as many samples,
// seeding the state from the block header (an index above 88 counts as 88).
// Returns the bytes written to out: (blockLength - 4) * 4, or 0 for a block shorter
// than its header.
int AdpcmDecodeBlock(AdpcmState& state, const uint8_t* block, int16_t* out, int blockLength);
// Encodes (blockLength - 4) * 2 samples into one block. The header carries the first
// sample and the current index, and coding restarts from that sample, exactly where
// every decoder restarts. Returns the bytes of samples consumed: (blockLength - 4) * 4,
// or 0 for a block shorter than its header.
int AdpcmEncodeBlock(AdpcmState& state, uint8_t* outBlock, const int16_t* inSamples,
                     int blockLength);

}  // namespace tavik
