/*
 * Tests the 4-bit ADPCM coder, first one sample at a time against known codes. Then it tests
 * blocks of kAdpcmBlockBytes: a four-byte header (little-endian 16-bit predictor, index byte, zero
 * byte), then two codes per byte, low nibble first. The encoder must move its predictor and index
 * exactly as the decoder does. Each block decodes from its own header, while the encoder's index
 * runs on from block to block. Tones sent through block by block must come back at 20 dB or
 * better.
 */
#include "media/Adpcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace tavik {
namespace {

// before is written as {index, predictor}; sample and index are what the state must hold
// afterwards.
struct DecodeCase {
    const char* name;
    AdpcmState before;
    int code;
    int16_t sample;
    int16_t index;
};

class DecodeSample : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSample, GivesTheSampleAndMovesTheIndex) {
    const DecodeCase& c = GetParam();
    AdpcmState state = c.before;
    EXPECT_EQ(AdpcmDecodeSample(state, c.code), c.sample);
    EXPECT_EQ(state.predictor, c.sample);
    EXPECT_EQ(state.index, c.index);
}

// From index 0 the step is 7, so code 7 adds 0 + 7 + 3 + 1 = 11 and the index rises by 8; code 15
// subtracts the same. Results clamp to the 16-bit range at index 88, and 0x17 decodes as code 7.
INSTANTIATE_TEST_SUITE_P(
    Vectors, DecodeSample,
    ::testing::Values(DecodeCase{"Code7FromRest", {0, 0}, 7, 11, 8},
                      DecodeCase{"Code15FromRest", {0, 0}, 15, -11, 8},
                      DecodeCase{"Code0FromRestKeepsIndexZero", {0, 0}, 0, 0, 0},
                      DecodeCase{"Code7AtTopIsLimited", {88, 32760}, 7, 32767, 88},
                      DecodeCase{"Code15AtBottomIsLimited", {88, -32760}, 15, -32768, 88},
                      DecodeCase{"OnlyTheLowNibbleCounts", {0, 0}, 0x17, 11, 8}),
    [](const auto& info) { return info.param.name; });

struct EncodeCase {
    const char* name;
    AdpcmState before;
    int sample;
    int code;
};

class EncodeSample : public ::testing::TestWithParam<EncodeCase> {};

// The encoder must leave its state just as a decoder fed the returned code would, so the two never
// drift apart.
TEST_P(EncodeSample, GivesTheCodeAndMovesTheStateAsTheDecoderWill) {
    const EncodeCase& c = GetParam();
    AdpcmState encoder = c.before;
    AdpcmState decoder = c.before;
    EXPECT_EQ(AdpcmEncodeSample(encoder, c.sample), c.code);
    AdpcmDecodeSample(decoder, c.code);
    EXPECT_EQ(encoder.predictor, decoder.predictor);
    EXPECT_EQ(encoder.index, decoder.index);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, EncodeSample,
    ::testing::Values(EncodeCase{"Eleven", {0, 0}, 11, 7},
                      EncodeCase{"MinusEleven", {0, 0}, -11, 15},
                      EncodeCase{"Silence", {0, 0}, 0, 0},
                      // The magnitude 65535 is compared in full, not in 16 bits.
                      EncodeCase{"FullRangeJumpDown", {88, 32767}, -32768, 15},
                      EncodeCase{"FullRangeJumpUp", {88, -32768}, 32767, 7}),
    [](const auto& info) { return info.param.name; });

// Every code byte is codeByte. The predictor is stored low byte first through a 16-bit cast, so
// negative values keep their two's complement bytes.
std::vector<uint8_t> Block(int16_t predictor, uint8_t index, uint8_t codeByte) {
    std::vector<uint8_t> block(kAdpcmBlockBytes, codeByte);
    block[0] = static_cast<uint8_t>(predictor & 0xFF);
    block[1] = static_cast<uint8_t>(static_cast<uint16_t>(predictor) >> 8);
    block[2] = index;
    block[3] = 0;
    return block;
}

TEST(AdpcmDecodeBlock, AllZeroBlockGivesTwentyFourZeroSamples) {
    AdpcmState state{40, 1234};  // re-seeded from the header
    int16_t out[kAdpcmBlockSamples];
    // The 0x55 fill shows each of the 24 samples is written; 48 is their size in bytes.
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(AdpcmDecodeBlock(state, Block(0, 0, 0).data(), out, kAdpcmBlockBytes), 48);
    for (int16_t s : out) {
        EXPECT_EQ(s, 0);
    }
}

TEST(AdpcmDecodeBlock, StartsFromTheHeaderAndTakesLowNibbleFirst) {
    AdpcmState state;
    auto block = Block(-1000, 0, 0x00);
    block[4] = 0xF7;  // code 7 then code 15
    int16_t out[kAdpcmBlockSamples];
    AdpcmDecodeBlock(state, block.data(), out, kAdpcmBlockBytes);
    // The header predictor is not output itself; out[0] is already the first code applied to it.
    EXPECT_EQ(out[0], -1000 + 11);
    // Index 8 after code 7: step 16, code 15 subtracts 2 + 4 + 8 + 16.
    EXPECT_EQ(out[1], -1000 + 11 - 30);
}

TEST(AdpcmDecodeBlock, IndexByteAbove88DecodesAsIndex88) {
    AdpcmState damaged;
    AdpcmState limited;
    int16_t fromDamaged[kAdpcmBlockSamples];
    int16_t fromLimited[kAdpcmBlockSamples];
    // 0x19 gives codes 9 and 1 in every byte. An index byte of 200 must be limited to 88 before
    // the first step, so both blocks decode alike.
    AdpcmDecodeBlock(damaged, Block(0, 200, 0x19).data(), fromDamaged, kAdpcmBlockBytes);
    AdpcmDecodeBlock(limited, Block(0, 88, 0x19).data(), fromLimited, kAdpcmBlockBytes);
    EXPECT_EQ(std::memcmp(fromDamaged, fromLimited, sizeof fromDamaged), 0);
}

TEST(AdpcmDecodeBlock, LengthGivesFourOutputBytesPerCodeByte) {
    AdpcmState state;
    int16_t out[2];
    // Length 5 is the header plus one code byte, giving two samples or four bytes. Length 3 is
    // shorter than the header and decodes nothing.
    EXPECT_EQ(AdpcmDecodeBlock(state, Block(0, 0, 0).data(), out, 5), 4);
    EXPECT_EQ(AdpcmDecodeBlock(state, Block(0, 0, 0).data(), out, 3), 0);
}

TEST(AdpcmEncodeBlock, HeaderCarriesFirstSampleAndCurrentIndexAndCodingStartsThere) {
    AdpcmState encoder;
    std::vector<int16_t> samples(kAdpcmBlockSamples, 1000);
    uint8_t block[kAdpcmBlockBytes];
    EXPECT_EQ(AdpcmEncodeBlock(encoder, block, samples.data(), kAdpcmBlockBytes), 48);
    // 1000 is 0x03E8, stored low byte first, followed by the fresh index 0 and the zero byte.
    const uint8_t header[4] = {0xE8, 0x03, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(block, header, 4), 0);
    // Coding restarts from the header sample, so a steady 1000 costs nothing.
    for (int i = 4; i < kAdpcmBlockBytes; ++i) {
        EXPECT_EQ(block[i], 0) << i;
    }
    AdpcmState decoder;
    int16_t out[kAdpcmBlockSamples];
    AdpcmDecodeBlock(decoder, block, out, kAdpcmBlockBytes);
    for (int16_t s : out) {
        EXPECT_EQ(s, 1000);
    }
}

TEST(AdpcmEncodeBlock, SilenceFromAFreshStateIsAnAllZeroBlock) {
    AdpcmState encoder;
    const std::vector<int16_t> silence(kAdpcmBlockSamples, 0);
    uint8_t block[kAdpcmBlockBytes];
    // The 0xAA fill shows every byte of the block, header included, is written as zero.
    std::memset(block, 0xAA, sizeof block);
    AdpcmEncodeBlock(encoder, block, silence.data(), kAdpcmBlockBytes);
    for (uint8_t b : block) {
        EXPECT_EQ(b, 0);
    }
}

TEST(AdpcmEncodeBlock, IndexRunsOnFromBlockToBlock) {
    AdpcmState encoder;
    std::vector<int16_t> ramp(2 * kAdpcmBlockSamples);
    for (size_t i = 0; i < ramp.size(); ++i) {
        // Rises 500 per sample, up to 47 * 500 = 23500, which fits in 16 bits.
        ramp[i] = static_cast<int16_t>(i * 500);
    }
    uint8_t first[kAdpcmBlockBytes];
    uint8_t second[kAdpcmBlockBytes];
    AdpcmEncodeBlock(encoder, first, ramp.data(), kAdpcmBlockBytes);
    const int16_t indexAfterFirst = encoder.index;
    AdpcmEncodeBlock(encoder, second, ramp.data() + kAdpcmBlockSamples, kAdpcmBlockBytes);
    EXPECT_GT(indexAfterFirst, 0);
    EXPECT_EQ(second[2], indexAfterFirst);
    // The second header carries sample 24, whose value is 24 * 500 = 12000, and keeps the index
    // the first block reached.
    EXPECT_EQ(second[0] | second[1] << 8, kAdpcmBlockSamples * 500);
}

// Signal-to-noise ratio in dB of a tone sent through encoder and decoder block by
// block, each block decoded on its own as a receiver does. The first block, where
// the step size is still climbing from its smallest value, is left out.
double RoundTripSnr(double frequency, double amplitude) {
    constexpr int kRate = 8000;
    // 8000 / 24 gives 333 blocks, 7992 samples.
    constexpr int kBlocks = kRate / kAdpcmBlockSamples;  // about one second
    std::vector<int16_t> in(kBlocks * kAdpcmBlockSamples);
    for (size_t i = 0; i < in.size(); ++i) {
        in[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency * i / kRate)));
    }
    AdpcmState encoder;
    std::vector<int16_t> out(in.size());
    for (int b = 0; b < kBlocks; ++b) {
        uint8_t block[kAdpcmBlockBytes];
        AdpcmEncodeBlock(encoder, block, in.data() + b * kAdpcmBlockSamples, kAdpcmBlockBytes);
        // A fresh decoder for each block shows the block decodes from its header alone.
        AdpcmState decoder;
        AdpcmDecodeBlock(decoder, block, out.data() + b * kAdpcmBlockSamples, kAdpcmBlockBytes);
    }
    double signal = 0;
    double noise = 0;
    for (size_t i = kAdpcmBlockSamples; i < in.size(); ++i) {
        signal += double(in[i]) * in[i];
        noise += (double(in[i]) - out[i]) * (double(in[i]) - out[i]);
    }
    // A perfect round trip gives zero noise and an infinite ratio, which still passes.
    return 10 * std::log10(signal / noise);
}

struct Tone {
    double frequency;
    double amplitude;
};

class ToneRoundTrip : public ::testing::TestWithParam<Tone> {};

TEST_P(ToneRoundTrip, ComesBackAtTwentyDbOrBetter) {
    const double snr = RoundTripSnr(GetParam().frequency, GetParam().amplitude);
    // Puts the measured ratio in the test report as snr_db.
    RecordProperty("snr_db", std::to_string(snr));
    EXPECT_GE(snr, 20.0) << GetParam().frequency << " Hz";
}

// Quiet, loud and near-full-scale tones; an amplitude of 30000 stays within 16 bits.
INSTANTIATE_TEST_SUITE_P(Tones, ToneRoundTrip,
                         ::testing::Values(Tone{440, 8000}, Tone{1000, 8000}, Tone{1000, 30000},
                                           Tone{300, 1000}));

}  // namespace
}  // namespace tavik
