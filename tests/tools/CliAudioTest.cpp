// tavik-cli listen and talk, run as programs against the simulator in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dvr-sim/AdpcmToneSource.h"
#include "CliSimTest.h"
#include "dvr-sim/DvrSimulator.h"
#include "ToneAnalysis.h"
#include "dvr-sim/WavTalkSink.h"
#include "media/WavFile.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

using test::ProgramResult;
using test::TempDir;

// A WAV header for a format other than the one the program takes.
std::vector<uint8_t> WavOfFormat(uint16_t channels, uint32_t rate, uint16_t bits,
                                 uint32_t dataBytes = 1600) {
    // Builds a canonical 44-byte header (a RIFF chunk, a 16-byte fmt chunk with format tag 1 for
    // PCM, then a data chunk) followed by dataBytes of zeros, so each refusal case differs from an
    // accepted file only in the field under test.
    std::vector<uint8_t> f;
    // Appends the low `bytes` bytes of v, least significant first, as WAV's little-endian fields
    // need: put(16, 4) appends 10 00 00 00.
    auto put = [&f](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            f.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    f.insert(f.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk's header and
    // body (8 + 16) and the data chunk's header (8) make 36, so the default 1600 data bytes give
    // 1636.
    put(36 + dataBytes, 4);
    f.insert(f.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    // Byte rate, then block align: 16000 Hz mono 16-bit gives 32000 bytes a second and 2 bytes a
    // frame.
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    f.insert(f.end(), {'d', 'a', 't', 'a'});
    put(dataBytes, 4);
    // The sound is all silence; with dataBytes 0 the data chunk is empty, which is the "Empty"
    // case below.
    f.resize(f.size() + dataBytes, 0);
    return f;
}

class CliAudioTest : public test::CliSimTest {
protected:
    void SetUp() override {
        CliSimTest::SetUp();
        // Every audio request gets a tone source, whatever format it asks for, so listen always
        // hears a tone the test can look for.
        options.media.audio = [](const sim::MediaFormat&) {
            return std::make_unique<sim::AdpcmToneSource>();
        };
        std::string error;
        // The talk-back sink writes what the simulator receives into talkPath, which ReadWav reads
        // after a talk run.
        options.media.talk = sim::WavTalkSink::MakeFactory(talkPath, error);
        ASSERT_TRUE(options.media.talk) << error;
    }

    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros only work in functions
    // that return void.
    static std::vector<int16_t> ReadWav(const std::string& path) {
        std::vector<int16_t> samples;
        std::string error;
        EXPECT_TRUE(WavFile::Read(path, samples, error)) << error;
        return samples;
    }

    // Whether the simulator logged any frame of the type.
    bool Logged(int type) { return !LoggedOfType(type).empty(); }

    // Built from the base fixture's dir, which exists by now since base-class members are
    // constructed before this one.
    std::string talkPath = dir / "talk.wav";
};

TEST_F(CliAudioTest, ListenWritesAboutThreeSecondsOfTheSimulatorsTone) {
    const std::string target = StartDvr();
    const std::string wav = dir / "a.wav";
    const ProgramResult r =
        Run({"listen", target, "--seconds", "3", "--wav", wav, "--audio-out", "null"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The program names the WAV it wrote on stdout.
    EXPECT_NE(r.out.find("a.wav"), std::string::npos) << r.out;

    const std::vector<int16_t> sound = ReadWav(wav);
    // The player holds back its last block and starts once two are queued.
    EXPECT_GE(sound.size(), 12000u);
    EXPECT_LE(sound.size(), 24000u);
    const double tone = sim::AdpcmToneSource::ToneFrequency(1);
    EXPECT_EQ(test::DominantFrequency(sound, 0, sound.size()), tone);
    // The tone must stand at least 20 dB above everything else in the recording, from sample 24
    // on.
    EXPECT_GE(test::ToneSnrDb(sound, 24, sound.size(), tone), 20.0);
    EXPECT_TRUE(Logged(30));  // listening switched on and off again
}

TEST_F(CliAudioTest, ListenWithoutADeviceStillWritesTheWav) {
    const std::string target = StartDvr();
    const std::string wav = dir / "a.wav";
    const ProgramResult r =
        Run({"--audio-out", "none", "listen", target, "--seconds", "2", "--wav", wav});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only a lower bound: what matters is that a file was written at all without an output device.
    EXPECT_GE(ReadWav(wav).size(), 3840u);
}

TEST_F(CliAudioTest, TalkPutsTheFilesSoundIntoTheSimulatorsTalkBackWav) {
    const std::string target = StartDvr();
    const std::string in = dir / "b.wav";
    // Two tones in turn, so the comparison also checks the order of the sound.
    std::vector<int16_t> spoken = test::Tone(440, 8000);
    const std::vector<int16_t> second = test::Tone(900, 4000, 5000);
    spoken.insert(spoken.end(), second.begin(), second.end());
    {
        WavFile file;
        std::string error;
        ASSERT_TRUE(file.Create(in, error)) << error;
        ASSERT_TRUE(file.Append(spoken.data(), spoken.size(), error)) << error;
    }
    const ProgramResult r = Run({"talk", target, "--wav", in});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Sixteen messages, the first at once and each further one 96 ms later at the
    // earliest: no faster than the file plays.
    EXPECT_GE(r.seconds, 15 * 0.096);

    const std::vector<int16_t> heard = ReadWav(talkPath);
    // Sent in whole 96 ms buffers, the last one filled with silence.
    EXPECT_GE(heard.size(), spoken.size());
    // 768 samples is one 96 ms buffer at 8000 samples a second, the rate talk accepts, so the
    // padding stays below one whole buffer.
    EXPECT_LT(heard.size(), spoken.size() + 768);
    EXPECT_GE(test::AlignedSnrDb(spoken, heard, 0), 15.0);
}

TEST_F(CliAudioTest, TalkToADvrThatHangsUpAfterTheLoginSaysLinkLost) {
    // With the link closed after the login reply, talk fails on its first use of the link rather
    // than at the login.
    options.faults.closeAfterFrames = 1;  // the login reply is the last frame
    const std::string target = StartDvr();
    const std::string in = dir / "b.wav";
    {
        WavFile file;
        std::string error;
        ASSERT_TRUE(file.Create(in, error)) << error;
        const std::vector<int16_t> spoken = test::Tone(440, 16000);
        ASSERT_TRUE(file.Append(spoken.data(), spoken.size(), error)) << error;
    }
    const ProgramResult r = Run({"talk", target, "--wav", in});
    // Exit code 1 is the failure of a command that got under way; a bad command line gives 2, as
    // the last test shows.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("link lost"), std::string::npos) << r.err;
}

// name also becomes the case's test name; says is a piece of text that the refusal on stderr must
// contain.
struct RefusedCase {
    const char* name;
    std::vector<uint8_t> file;
    const char* says;
};

// One MPEG audio frame: a sound file, but not one the talk-back takes.
std::vector<uint8_t> Mp3Frame() {
    // Zero-filled past a four-byte header, so the file starts with neither "RIFF" nor "WAVE".
    std::vector<uint8_t> frame(417, 0);
    const uint8_t header[] = {0xFF, 0xFB, 0x90, 0x64};
    std::copy(std::begin(header), std::end(header), frame.begin());
    return frame;
}

class TalkRefuses : public CliAudioTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(TalkRefuses, FileThatIsNotEightKilohertzMono16BitWithAClearMessage) {
    const std::string target = StartDvr();
    const std::string in = dir / "in.wav";
    TempDir::WriteFile(in, GetParam().file);
    const ProgramResult r = Run({"talk", target, "--wav", in});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
    // Exactly one newline means the refusal is the whole of stderr, with no further failure
    // printed after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "only the refusal: " << r.err;
    EXPECT_FALSE(Logged(29));  // nothing was switched on
}

INSTANTIATE_TEST_SUITE_P(
    CliAudio, TalkRefuses,
    ::testing::Values(RefusedCase{"SixteenKilohertz", WavOfFormat(1, 16000, 16), "16000 Hz"},
                      RefusedCase{"Stereo", WavOfFormat(2, 8000, 16), "2 channel"},
                      RefusedCase{"EightBit", WavOfFormat(1, 8000, 8), "8-bit"},
                      RefusedCase{"NotAWav", {'h', 'e', 'l', 'l', 'o'}, "not a RIFF/WAVE"},
                      RefusedCase{"Mp3", Mp3Frame(), "not a RIFF/WAVE"},
                      RefusedCase{"Empty", WavOfFormat(1, 8000, 16, 0), "no sound"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(CliAudioTest, TalkWithoutAWavOrWithAMissingOneFails) {
    const std::string target = StartDvr();
    // A missing --wav is a command-line error, exit code 2, found before any file is opened.
    EXPECT_EQ(Run({"talk", target}).exitCode, 2);
    const ProgramResult r = Run({"talk", target, "--wav", dir / "missing.wav"});
    EXPECT_NE(r.exitCode, 0);
    // A --wav that does not exist fails with its path in the message.
    EXPECT_NE(r.err.find("missing.wav"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace tavik
