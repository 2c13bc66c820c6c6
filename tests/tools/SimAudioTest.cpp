// The simulator's audio ends: the tone it sends as live audio and the WAV file its
// talk-back goes into.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dvr-sim/AdpcmToneSource.h"
#include "dvr-sim/DvrSimArgs.h"
#include "ToneAnalysis.h"
#include "dvr-sim/WavTalkSink.h"
#include "media/Adpcm.h"
#include "media/WavFile.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

using sim::AdpcmToneSource;
using sim::WavTalkSink;
using test::TempDir;

// Bytes in one audio payload, as the source delivers it.
constexpr int kPayload = sim::AudioSource::kPayloadBytes;

// Decodes count payloads of source for channel, as a viewer's player would.
std::vector<int16_t> DecodedPayloads(AdpcmToneSource& source, int channel, int count) {
    // Each payload is decoded block by block, with the samples appended in order.
    std::vector<int16_t> out;
    uint8_t payload[kPayload];
    for (int p = 0; p < count; ++p) {
        // EXPECT lets a short payload be reported while decoding still covers the whole buffer.
        EXPECT_EQ(source.NextPayload(channel, payload), kPayload);
        for (int offset = 0; offset < kPayload; offset += kAdpcmBlockBytes) {
            int16_t block[kAdpcmBlockSamples];
            // A fresh state for every block: each block is decoded on its own, not from the
            // previous block's state.
            AdpcmState state;
            AdpcmDecodeBlock(state, payload + offset, block, kAdpcmBlockBytes);
            out.insert(out.end(), block, block + kAdpcmBlockSamples);
        }
    }
    return out;
}

// count samples coded as talk-back blocks from a fresh encoder.
std::vector<uint8_t> Encoded(const std::vector<int16_t>& samples) {
    // Sized in whole blocks. 768 samples give 512 bytes, as the sink tests assert.
    std::vector<uint8_t> out(samples.size() / kAdpcmBlockSamples * kAdpcmBlockBytes);
    // One encoder state carries across all blocks of the message.
    AdpcmState state;
    for (size_t b = 0; b * kAdpcmBlockSamples < samples.size(); ++b) {
        AdpcmEncodeBlock(state, out.data() + b * kAdpcmBlockBytes,
                         samples.data() + b * kAdpcmBlockSamples, kAdpcmBlockBytes);
    }
    return out;
}

// Inverse of Encoded with one state across the blocks. Trailing bytes short of a block are
// ignored.
std::vector<int16_t> Decoded(const std::vector<uint8_t>& blocks) {
    std::vector<int16_t> out(blocks.size() / kAdpcmBlockBytes * kAdpcmBlockSamples);
    AdpcmState state;
    for (size_t b = 0; b < blocks.size() / kAdpcmBlockBytes; ++b) {
        AdpcmDecodeBlock(state, blocks.data() + b * kAdpcmBlockBytes,
                         out.data() + b * kAdpcmBlockSamples, kAdpcmBlockBytes);
    }
    return out;
}

struct ToneCase {
    int channel;
    double frequency;
};

class ToneByChannel : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneByChannel, PayloadsDecodeToTheChannelsTone) {
    AdpcmToneSource source;
    // Listening is switched on before any payload is taken, as in every source test here.
    source.ListenChanged(true);
    const std::vector<int16_t> sound = DecodedPayloads(source, GetParam().channel, 3);
    // Three payloads must decode to exactly three payloads' worth of samples.
    ASSERT_EQ(sound.size(), 3u * AdpcmToneSource::kPayloadSamples);
    EXPECT_EQ(AdpcmToneSource::ToneFrequency(GetParam().channel), GetParam().frequency);
    // DominantFrequency steps from 100 Hz in 10 Hz steps, and those whole numbers are exact in
    // double, so comparing with EXPECT_EQ holds.
    EXPECT_EQ(test::DominantFrequency(sound, 0, sound.size()), GetParam().frequency);
    // Past the encoder's first block, where its step size is still growing. 4-bit
    // ADPCM follows the highest tones (1,900 Hz, four samples a period) less closely.
    EXPECT_GE(test::ToneSnrDb(sound, kAdpcmBlockSamples, sound.size(), GetParam().frequency),
              GetParam().frequency < 1000 ? 20.0 : 15.0);
}

// Channel 0 is expected to give the same 400 Hz tone as channel 1.
INSTANTIATE_TEST_SUITE_P(AdpcmToneSource, ToneByChannel,
                         ::testing::Values(ToneCase{1, 400}, ToneCase{2, 500}, ToneCase{4, 700},
                                           ToneCase{16, 1900}, ToneCase{0, 400}));

TEST(AdpcmToneSource, ToneRunsOnWithoutABreakFromPayloadToPayload) {
    AdpcmToneSource source;
    source.ListenChanged(true);
    const std::vector<int16_t> sound = DecodedPayloads(source, 1, 4);
    std::vector<int16_t> expected(sound.size());
    for (size_t n = 0; n < expected.size(); ++n) {
        expected[n] = AdpcmToneSource::ToneSample(1, n);
    }
    // A shift of 0 allows no offset: the tone must carry straight on with sample index n across
    // payload boundaries, so a restart at a boundary would lower the SNR.
    EXPECT_GE(test::AlignedSnrDb(expected, sound, 0), 20.0);
}

TEST(AdpcmToneSource, ListeningOnAgainRestartsTheToneFromItsFirstSample) {
    AdpcmToneSource source;
    source.ListenChanged(true);
    uint8_t first[kPayload];
    uint8_t later[kPayload];
    ASSERT_EQ(source.NextPayload(1, first), kPayload);
    ASSERT_EQ(source.NextPayload(1, later), kPayload);
    source.ListenChanged(false);
    source.ListenChanged(true);
    // `later` is reused. After off then on, the next payload must match the very first one byte
    // for byte.
    ASSERT_EQ(source.NextPayload(1, later), kPayload);
    EXPECT_EQ(std::vector<uint8_t>(later, later + kPayload),
              std::vector<uint8_t>(first, first + kPayload));
}

class WavTalkSinkTest : public ::testing::Test {
protected:
    std::vector<int16_t> Written() {
        std::vector<int16_t> samples;
        std::string error;
        // On a failed read, the error is reported and the samples come back empty.
        EXPECT_TRUE(WavFile::Read(path, samples, error)) << error;
        return samples;
    }

    TempDir dir;
    // dir is declared before path, so it is constructed first and path can be built from it.
    std::string path = dir / "talk.wav";
};

TEST_F(WavTalkSinkTest, SinksOfOneFactoryAppendEveryMessageInOrderToOneFile) {
    std::string error;
    const WavTalkSink::Factory factory = WavTalkSink::MakeFactory(path, error);
    ASSERT_TRUE(factory) << error;
    const std::vector<uint8_t> first = Encoded(test::Tone(440, 768));
    const std::vector<uint8_t> second = Encoded(test::Tone(1000, 768, 3000));
    ASSERT_EQ(first.size(), 512u);
    // Two sinks from one factory must write to the same file, in call order.
    auto a = factory({});
    auto b = factory({});
    a->TalkAudio(first.data(), static_cast<int>(first.size()));
    b->TalkAudio(second.data(), static_cast<int>(second.size()));

    // Each message is decoded from a fresh state, then the results are concatenated.
    std::vector<int16_t> expected = Decoded(first);
    const std::vector<int16_t> then = Decoded(second);
    expected.insert(expected.end(), then.begin(), then.end());
    EXPECT_EQ(Written(), expected);
}

TEST_F(WavTalkSinkTest, PartialTrailingBlockIsDroppedAndTooShortMessagesAddNothing) {
    std::string error;
    auto sink = WavTalkSink::MakeFactory(path, error)({});
    std::vector<uint8_t> message = Encoded(test::Tone(440, 768));
    // Seven extra 0x77 bytes form a partial trailing block, which must be dropped.
    message.resize(message.size() + 7, 0x77);
    sink->TalkAudio(message.data(), static_cast<int>(message.size()));
    // One byte short of a block adds nothing, and neither does a null payload. That leaves only
    // the 768 samples of the first call.
    sink->TalkAudio(message.data(), kAdpcmBlockBytes - 1);
    sink->TalkAudio(nullptr, 512);
    EXPECT_EQ(Written().size(), 768u);
}

TEST_F(WavTalkSinkTest, SessionsTalkingAtOnceLoseNoSamples) {
    std::string error;
    const WavTalkSink::Factory factory = WavTalkSink::MakeFactory(path, error);
    const std::vector<uint8_t> message = Encoded(test::Tone(440, 768));
    constexpr int kSessions = 4;
    constexpr int kMessages = 50;
    std::vector<std::thread> sessions;
    for (int s = 0; s < kSessions; ++s) {
        // The threads capture factory and message by reference; both outlive the threads because
        // every thread is joined below.
        sessions.emplace_back([&factory, &message] {
            auto sink = factory({});
            for (int m = 0; m < kMessages; ++m) {
                sink->TalkAudio(message.data(), static_cast<int>(message.size()));
            }
        });
    }
    for (std::thread& t : sessions) {
        t.join();
    }
    // 4 sessions × 50 messages × 768 samples = 153,600 samples.
    EXPECT_EQ(Written().size(), static_cast<size_t>(kSessions * kMessages * 768));
}

TEST(DvrSimArgs, TalkWavNamesTheTalkBackFile) {
    sim::DvrSimCommandLine c;
    std::string error;
    EXPECT_TRUE(c.talkWavPath.empty());
    ASSERT_TRUE(sim::ParseDvrSimArgs({"--talk-wav", "talk.wav"}, &c, &error)) << error;
    EXPECT_EQ(c.talkWavPath, "talk.wav");
    sim::DvrSimCommandLine bad;
    // A fresh command line for the failing parse. An empty value after "=" is rejected with this
    // exact message.
    EXPECT_FALSE(sim::ParseDvrSimArgs({"--talk-wav="}, &bad, &error));
    EXPECT_EQ(error, "--talk-wav needs a file name");
}

TEST_F(WavTalkSinkTest, UnwritablePathGivesNoFactoryAndAMessage) {
    std::string error;
    // The missing subdirectory is never created, so opening the file fails and the error must name
    // the path.
    EXPECT_FALSE(WavTalkSink::MakeFactory(dir / "missing/talk.wav", error));
    EXPECT_NE(error.find("missing/talk.wav"), std::string::npos) << error;
}

}  // namespace
}  // namespace tavik
