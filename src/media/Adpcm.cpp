/*
 * IMA ADPCM coding. A decode step scales the current step size by the code's three magnitude bits,
 * applies the sign bit, clamps the predictor and moves the step index. An encode step picks those
 * bits against the same step, then runs the decoder so the encoder's state tracks what a decoder
 * rebuilds. The block functions read or write the 4-byte header and handle two codes per byte, low
 * nibble first.
 */
#include "media/Adpcm.h"

#include <algorithm>

namespace tavik {

namespace {

// 89 step sizes, one for each index 0..88.
constexpr int16_t kStepTable[kAdpcmMaxIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Codes with magnitude 0..3 lower the index by 1, and 4..7 raise it by 2, 4, 6 or 8; the sign bit
// does not matter, so the two halves match.
constexpr int16_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

int16_t AdpcmDecodeSample(AdpcmState& state, int code) {
    code &= 0x0F;
    const int step = kStepTable[state.index];
    // With step 16 and code 5: diff = 2 + 4 (bit 0) + 16 (bit 2) = 22, positive, and the index
    // rises by 4.
    int diff = step >> 3;
    if (code & 1) {
        diff += step >> 2;
    }
    if (code & 2) {
        diff += step >> 1;
    }
    if (code & 4) {
        diff += step;
    }
    if (code & 8) {
        diff = -diff;
    }
    // The sum is computed in int, so clamping catches overflow before narrowing back to int16.
    state.predictor = static_cast<int16_t>(std::clamp(state.predictor + diff, -32768, 32767));
    state.index =
        static_cast<int16_t>(std::clamp(state.index + kIndexTable[code], 0, kAdpcmMaxIndex));
    return state.predictor;
}

int AdpcmEncodeSample(AdpcmState& state, int sample) {
    const int step = kStepTable[state.index];
    // A full-range jump (32767 to -32768) has magnitude 65535: kept in an int.
    int diff = sample - state.predictor;
    int code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    // Bits are chosen greedily: with step 16, predictor 0 and sample 22, diff 22 sets bit 2
    // (leaving 6), 6 is under 8 so bit 1 stays clear, and 6 reaches 4 so bit 0 is set, giving code
    // 5, which decodes to 22.
    if (diff >= step) {
        code |= 4;
        diff -= step;
    }
    const int half = step >> 1;
    if (diff >= half) {
        code |= 2;
        diff -= half;
    }
    if (diff >= half >> 1) {
        code |= 1;
    }
    // The encoder keeps the reconstructed predictor, not the input sample, so its error does not
    // drift away from the decoder's.
    AdpcmDecodeSample(state, code);
    return code;
}

int AdpcmDecodeBlock(AdpcmState& state, const uint8_t* block, int16_t* out, int blockLength) {
    if (blockLength < kAdpcmBlockHeaderBytes) {
        return 0;
    }
    // Little-endian header sample; the int16 cast turns values above 32767 negative.
    state.predictor = static_cast<int16_t>(block[0] | block[1] << 8);
    // A damaged index byte must not reach past the step table.
    state.index = static_cast<int16_t>(std::min<int>(block[2], kAdpcmMaxIndex));
    for (int i = kAdpcmBlockHeaderBytes; i < blockLength; ++i) {
        *out++ = AdpcmDecodeSample(state, block[i] & 0x0F);
        *out++ = AdpcmDecodeSample(state, block[i] >> 4);
    }
    // Each code byte yields two 2-byte samples: a 16-byte block gives 12 * 4 = 48 bytes.
    return (blockLength - kAdpcmBlockHeaderBytes) * 4;
}

int AdpcmEncodeBlock(AdpcmState& state, uint8_t* outBlock, const int16_t* inSamples,
                     int blockLength) {
    if (blockLength < kAdpcmBlockHeaderBytes) {
        return 0;
    }
    const uint16_t first = static_cast<uint16_t>(inSamples[0]);
    outBlock[0] = static_cast<uint8_t>(first & 0xFF);
    outBlock[1] = static_cast<uint8_t>(first >> 8);
    // The index carried over from the previous block's coding, which a decoder adopts as its
    // starting index.
    outBlock[2] = static_cast<uint8_t>(state.index);
    outBlock[3] = 0;
    // Decoders restart from the header sample; coding from anywhere else would put
    // the whole block off by the difference.
    state.predictor = inSamples[0];
    for (int i = kAdpcmBlockHeaderBytes; i < blockLength; ++i) {
        const int lo = AdpcmEncodeSample(state, *inSamples++);
        const int hi = AdpcmEncodeSample(state, *inSamples++);
        outBlock[i] = static_cast<uint8_t>(lo | hi << 4);
    }
    return (blockLength - kAdpcmBlockHeaderBytes) * 4;
}

}  // namespace tavik
