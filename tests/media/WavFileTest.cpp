#include "media/WavFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace tavik {
namespace {

class WavFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

    std::string PathOf(const char* name) const { return dir_ / name; }
    void WriteBytes(const std::string& path, const std::string& bytes) const {
        test::TempDir::WriteFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    std::string ReadBytes(const std::string& path) const {
        const std::vector<uint8_t> bytes = test::TempDir::ReadFile(path);
        return std::string(bytes.begin(), bytes.end());
    }

    test::TempDir dir_;
};

std::string Le16(int v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF)};
}
std::string Le32(uint32_t v) {
    return Le16(int(v & 0xFFFF)) + Le16(int(v >> 16));
}

std::string FormatChunk(int tag = 1, int channels = 1, uint32_t rate = 8000, int bits = 16) {
    return "fmt " + Le32(16) + Le16(tag) + Le16(channels) + Le32(rate) +
           Le32(rate * channels * bits / 8) + Le16(channels * bits / 8) + Le16(bits);
}

// A RIFF/WAVE file of the chunks given, its RIFF size counting exactly them.
std::string RiffWave(const std::string& chunks) {
    return "RIFF" + Le32(uint32_t(4 + chunks.size())) + "WAVE" + chunks;
}

// A WAV file assembled by hand, so reading is checked against the format itself.
std::string WavBytes(int tag, int channels, uint32_t rate, int bits, const std::string& data,
                     const std::string& extraChunk = "") {
    return RiffWave(FormatChunk(tag, channels, rate, bits) + extraChunk + "data" +
                    Le32(uint32_t(data.size())) + data);
}

TEST_F(WavFileTest, WrittenFileIsAStandardHeaderFollowedByTheSamples) {
    WavFile wav;
    std::string error;
    ASSERT_TRUE(wav.Create(PathOf("a.wav"), error)) << error;
    const int16_t samples[] = {1, -2, 32767, -32768};
    ASSERT_TRUE(wav.Append(samples, 2, error));
    ASSERT_TRUE(wav.Append(samples + 2, 2, error));
    wav.Close();
    const std::string data = Le16(1) + Le16(-2) + Le16(32767) + Le16(-32768);
    EXPECT_EQ(ReadBytes(PathOf("a.wav")), WavBytes(1, 1, 8000, 16, data));
}

TEST_F(WavFileTest, HeaderIsValidAfterEveryAppendWithoutClose) {
    WavFile wav;
    std::string error;
    ASSERT_TRUE(wav.Create(PathOf("live.wav"), error));
    const std::vector<int16_t> first(100, 7);
    ASSERT_TRUE(wav.Append(first.data(), first.size(), error));
    std::vector<int16_t> read;
    ASSERT_TRUE(WavFile::Read(PathOf("live.wav"), read, error)) << error;
    EXPECT_EQ(read, first);
    EXPECT_EQ(wav.SamplesWritten(), 100u);
}

TEST_F(WavFileTest, ReadSkipsOtherChunksIncludingOddPadding) {
    const std::string data = Le16(5) + Le16(-5);
    WriteBytes(PathOf("b.wav"),
               WavBytes(1, 1, 8000, 16, data, "LIST" + Le32(3) + "abc" + std::string(1, '\0')));
    std::vector<int16_t> samples;
    std::string error;
    ASSERT_TRUE(WavFile::Read(PathOf("b.wav"), samples, error)) << error;
    EXPECT_EQ(samples, (std::vector<int16_t>{5, -5}));
}

TEST_F(WavFileTest, DataChunkLongerThanTheFileYieldsTheSamplesThatAreThere) {
    std::string bytes = WavBytes(1, 1, 8000, 16, Le16(9) + Le16(10) + "x");
    bytes.replace(40, 4, Le32(1000000));
    WriteBytes(PathOf("cut.wav"), bytes);
    std::vector<int16_t> samples;
    std::string error;
    ASSERT_TRUE(WavFile::Read(PathOf("cut.wav"), samples, error)) << error;
    EXPECT_EQ(samples, (std::vector<int16_t>{9, 10}));
}

// A whole file whose data chunk is empty, or followed by another chunk, is read as it
// is: the reader's end-of-file after the data is not a cut header.
TEST_F(WavFileTest, WholeFilesWithEmptyDataOrChunksAfterTheDataAreRead) {
    struct Case {
        std::string bytes;
        std::vector<int16_t> samples;
    };
    std::string listAfterData = WavBytes(1, 1, 8000, 16, Le16(7)) + "LIST" + Le32(0);
    listAfterData.replace(4, 4, Le32(uint32_t(listAfterData.size() - 8)));
    const Case cases[] = {
        {WavBytes(1, 1, 8000, 16, ""), {}},
        {listAfterData, {7}},
    };
    for (const Case& c : cases) {
        WriteBytes(PathOf("whole.wav"), c.bytes);
        std::vector<int16_t> samples{1, 2};
        std::string error;
        ASSERT_TRUE(WavFile::Read(PathOf("whole.wav"), samples, error)) << error;
        EXPECT_EQ(samples, c.samples);
    }
}

// Files that libsndfile alone would misread, or that hold more than the format and the
// sound, are read as their chunks say.
TEST_F(WavFileTest, FilesAreReadAsTheirChunksSay) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int16_t> samples;
    };
    std::string oddFormat = FormatChunk() + "x" + std::string(1, '\0');
    oddFormat.replace(4, 4, Le32(17));
    // A LIST chunk that fits the file, but whose second entry's size wraps libsndfile's
    // bound check round to a jump back to the first entry: it would parse it for ever.
    const std::string entries = "abcd" + Le32(0) + "efgh" + Le32(0xFFFFFFEF);
    const std::string list = "LIST" + Le32(uint32_t(entries.size())) + entries;
    // libsndfile reads a smpl chunk's 36 bytes of fields whatever its size says, and
    // would go on at byte 28 of the next chunk's body, there to find that LIST chunk.
    const std::string listInABody = std::string(28, '\0') + list;
    const std::string data = "data" + Le32(4) + Le16(1) + Le16(2);
    const Case cases[] = {
        {"odd format chunk and its pad byte",
         RiffWave(oddFormat + "data" + Le32(2) + Le16(5)),
         {5}},
        {"an appended tag after the RIFF chunk",
         WavBytes(1, 1, 8000, 16, Le16(7)) + "TAG" + std::string(125, 'x'),
         {7}},
        {"a LIST entry whose size wraps", RiffWave(FormatChunk() + list + data), {1, 2}},
        {"a smpl chunk shorter than its fields",
         RiffWave(FormatChunk() + "smpl" + Le32(0) + "junk" + Le32(uint32_t(listInABody.size())) +
                  listInABody + data),
         {1, 2}},
    };
    for (const Case& c : cases) {
        WriteBytes(PathOf("chunks.wav"), c.bytes);
        std::vector<int16_t> samples;
        std::string error;
        EXPECT_TRUE(WavFile::Read(PathOf("chunks.wav"), samples, error)) << c.what << ": " << error;
        EXPECT_EQ(samples, c.samples) << c.what;
    }
}

std::string Be16(int v) {
    return {char((v >> 8) & 0xFF), char(v & 0xFF)};
}
std::string Be32(uint32_t v) {
    return Be16(int(v >> 16)) + Be16(int(v & 0xFFFF));
}

// An AIFF file of 8 kHz mono 16-bit sound: the right sound in the wrong kind of file.
std::string AiffBytes(const std::string& bigEndianSamples) {
    const std::string rate8000 = std::string("\x40\x0B\xFA", 3) + std::string(7, '\0');
    const std::string comm = "COMM" + Be32(18) + Be16(1) +
                             Be32(uint32_t(bigEndianSamples.size() / 2)) + Be16(16) + rate8000;
    const std::string ssnd =
        "SSND" + Be32(uint32_t(8 + bigEndianSamples.size())) + Be32(0) + Be32(0) + bigEndianSamples;
    return "FORM" + Be32(uint32_t(4 + comm.size() + ssnd.size())) + "AIFF" + comm + ssnd;
}

struct BadFile {
    const char* name;
    std::string bytes;
    const char* message;  // part of the error text
};

class WavFileRefuses : public WavFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(WavFileRefuses, WithAClearMessage) {
    WriteBytes(PathOf("bad.wav"), GetParam().bytes);
    std::vector<int16_t> samples{1};
    std::string error;
    EXPECT_FALSE(WavFile::Read(PathOf("bad.wav"), samples, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_TRUE(samples.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WavFileRefuses,
    ::testing::Values(
        BadFile{"Stereo", WavBytes(1, 2, 8000, 16, "abcd"), "2 channel(s)"},
        BadFile{"Rate44100", WavBytes(1, 1, 44100, 16, "ab"), "44100 Hz"},
        BadFile{"EightBit", WavBytes(1, 1, 8000, 8, "ab"), "8-bit"},
        BadFile{"FloatSamples", WavBytes(3, 1, 8000, 16, "ab"), "format tag 3"},
        BadFile{"NotRiff", "hello world, not a wav", "not a RIFF/WAVE"},
        BadFile{"Aiff", AiffBytes(Be16(5) + Be16(-5)), "not a RIFF/WAVE"},
        BadFile{"Empty", "", "not a RIFF/WAVE"},
        BadFile{"NoDataChunk", "RIFF" + Le32(4) + "WAVE", "no format chunk"},
        BadFile{"ShortFormatChunk", "RIFF" + Le32(14) + "WAVE" + "fmt " + Le32(2) + "ab",
                "too short"},
        // The odd chunk's pad byte is missing: the file ends one byte early.
        BadFile{"OddChunkCutBeforeItsPadByte",
                "RIFF" + Le32(45) + "WAVE" + "fmt " + Le32(16) + Le16(1) + Le16(1) + Le32(8000) +
                    Le32(16000) + Le16(2) + Le16(16) + "LIST" + Le32(1) + "a",
                "no data chunk"},
        // The data chunk's header ends after its name and one byte of its size.
        BadFile{"DataChunkHeaderCutShort", WavBytes(1, 1, 8000, 16, "").substr(0, 12 + 24 + 5),
                "no data chunk"},
        BadFile{"EndsAfterTheFormatChunk", WavBytes(1, 1, 8000, 16, "").substr(0, 12 + 24),
                "no data chunk"},
        // libsndfile would parse such a LIST chunk for ever.
        BadFile{"ListChunkRunsPastTheEnd",
                RiffWave(FormatChunk() + "LIST" + Le32(0xFF000003) + std::string(40, '\xFF') +
                         "data" + Le32(2) + "ab"),
                "the LIST chunk runs past the end of the file"},
        BadFile{"ChunkAfterTheDataRunsPastTheEnd",
                RiffWave(FormatChunk() + "data" + Le32(2) + "ab" + "LIST" + Le32(1000) + "x"),
                "the LIST chunk runs past the end of the file"},
        BadFile{"FormatChunkRunsPastTheEnd", RiffWave(FormatChunk().substr(0, 8 + 4)),
                "the fmt chunk runs past the end of the file"},
        BadFile{"ChunkWithoutANameRunsPastTheEnd",
                RiffWave(FormatChunk() + std::string("\0\1\2\3", 4) + Le32(1000)),
                "the chunk at byte 36 runs past the end of the file"},
        // The RIFF chunk ends 4 bytes into the LIST chunk's body.
        BadFile{"ChunkRunsPastTheEndOfTheRiffChunk",
                "RIFF" + Le32(4 + 24 + 8 + 4) + "WAVE" + FormatChunk() + "LIST" + Le32(8) +
                    "abcdefgh" + "data" + Le32(2) + "ab",
                "the LIST chunk runs past the end of the RIFF chunk"},
        BadFile{"RiffSizeTooSmallForTheWaveTag",
                "RIFF" + Le32(2) + "WAVE" + FormatChunk() + "data" + Le32(2) + "ab",
                "RIFF size 2"}),
    [](const auto& info) { return info.param.name; });

TEST_F(WavFileTest, EndlessDeviceIsRefusedAfterItsFirstBytes) {
    std::vector<int16_t> samples;
    std::string error;
    EXPECT_FALSE(WavFile::Read("/dev/zero", samples, error));
    EXPECT_NE(error.find("not a RIFF/WAVE"), std::string::npos) << error;
}

// A pipe, as in `tavik-cli talk --wav /dev/stdin`, named by a path Read can open.
class PipeSource {
public:
    PipeSource() { EXPECT_EQ(pipe(fds_), 0); }
    ~PipeSource() {
        CloseWriteEnd();
        close(fds_[0]);
    }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fds_[0]); }
    void Write(const std::string& bytes) {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void CloseWriteEnd() {
        if (fds_[1] >= 0) {
            close(fds_[1]);
            fds_[1] = -1;
        }
    }

private:
    int fds_[2] = {-1, -1};
};

// Read stops at the end of the RIFF chunk: a writer that keeps the pipe open after the
// file does not hold it up.
TEST_F(WavFileTest, PipeIsReadUpToTheEndOfItsRiffChunk) {
    PipeSource pipe;
    pipe.Write(WavBytes(1, 1, 8000, 16, Le16(5) + Le16(-5)) + "more than the file");
    std::vector<int16_t> samples;
    std::string error;
    ASSERT_TRUE(WavFile::Read(pipe.Path(), samples, error)) << error;
    EXPECT_EQ(samples, (std::vector<int16_t>{5, -5}));
}

TEST_F(WavFileTest, PipeWithAChunkPastItsEndIsRefused) {
    PipeSource pipe;
    pipe.Write(RiffWave(FormatChunk() + "LIST" + Le32(0xFF000003) + std::string(40, '\xFF')));
    pipe.CloseWriteEnd();
    std::vector<int16_t> samples;
    std::string error;
    EXPECT_FALSE(WavFile::Read(pipe.Path(), samples, error));
    EXPECT_NE(error.find("the LIST chunk runs past the end of the file"), std::string::npos)
        << error;
}

TEST_F(WavFileTest, MissingFileNamesThePath) {
    std::vector<int16_t> samples;
    std::string error;
    EXPECT_FALSE(WavFile::Read(PathOf("missing.wav"), samples, error));
    EXPECT_NE(error.find("missing.wav"), std::string::npos);
}

TEST_F(WavFileTest, FolderIsRefusedWithTheSystemsReason) {
    std::vector<int16_t> samples;
    std::string error;
    EXPECT_FALSE(WavFile::Read(PathOf(""), samples, error));
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

TEST_F(WavFileTest, CreateInAMissingFolderAndAppendWithoutCreateFail) {
    WavFile wav;
    std::string error;
    EXPECT_FALSE(wav.Create(PathOf("no-such-folder/out.wav"), error));
    EXPECT_NE(error.find("no-such-folder/out.wav"), std::string::npos) << error;
    const int16_t sample = 0;
    EXPECT_FALSE(wav.Append(&sample, 1, error));
    EXPECT_FALSE(wav.IsOpen());
}

}  // namespace
}  // namespace tavik
