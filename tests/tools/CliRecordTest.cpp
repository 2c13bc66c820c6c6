// tavik-cli record, run as a program against the simulator in this process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CliSimTest.h"
#include "dvr-sim/DefaultMedia.h"
#include "RecordedMedia.h"
#include "link/LinkFrame.h"
#include "support/RunProgram.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::ProgramResult;
using test::ReadRecording;
using test::RecordedMedia;

// One line of what the command printed: "PATH: N frames, S.SS s".
struct PrintedFile {
    std::string path;
    uint64_t frames = 0;
    double seconds = 0;
};

std::vector<PrintedFile> PrintedFiles(const std::string& out) {
    std::vector<PrintedFile> files;
    const std::regex line("(.+): ([0-9]+) frames, ([0-9]+\\.[0-9]{2}) s");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
        files.push_back({(*it)[1], std::stoull((*it)[2]), std::stod((*it)[3])});
    }
    return files;
}

uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Waits at most 30 s for the program to end; its exit code, or -1.
int WaitForExit(pid_t pid) {
    int status = 0;
    const bool ended =
        test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 30000);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CliRecordTest : public test::CliSimTest {
protected:
    void SetUp() override {
        CliSimTest::SetUp();
        options.media = sim::MakeDefaultMedia(options);
    }

    // Starts tavik-cli record on the simulator without waiting for it.
    test::SpawnedProgram SpawnRecord(const std::string& out) {
        return test::SpawnProgram(
            {TAVIK_CLI_PATH, "--audio-out", "none", "record", StartDvr(), "--out", out}, dir.path(),
            "record");
    }
};

TEST_F(CliRecordTest, RecordsTheSecondsAskedWithTheSoundAndPrintsTheFile) {
    const std::string folder = dir / "videos";
    std::filesystem::create_directory(folder);
    const std::string dvr = StartDvr();
    const auto started = std::chrono::steady_clock::now();
    const ProgramResult r =
        Run({"--audio-out", "none", "record", dvr, "--seconds", "3", "--out", folder, "--listen"});
    const std::chrono::duration<double> ran = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // It recorded for the three seconds: a busy machine only makes that longer.
    EXPECT_GE(ran.count(), 3.0);
    const std::vector<PrintedFile> files = PrintedFiles(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    const PrintedFile& file = files[0];
    EXPECT_EQ(std::filesystem::path(file.path).parent_path(), std::filesystem::path(folder));
    EXPECT_TRUE(std::regex_match(std::filesystem::path(file.path).filename().string(),
                                 std::regex("Dvr-[0-9]{14}\\.mkv")))
        << file.path;
    // From the first key frame to the end of the three seconds. A busy machine may hold
    // the first key frame back, or send the pictures late and make the file longer.
    EXPECT_GE(file.seconds, 1.5);

    const RecordedMedia media = ReadRecording(file.path);
    ASSERT_TRUE(media.opened);
    EXPECT_TRUE(media.durationKnown);
    EXPECT_EQ(media.videoStreams, 1);
    EXPECT_EQ(media.width, 352);
    EXPECT_EQ(media.height, 288);
    EXPECT_EQ(media.pictures.size(), file.frames);
    EXPECT_EQ(media.decoded, static_cast<int>(file.frames));
    // The printed length runs from the first picture to the end of the last, which shows
    // for a while but no longer than the interval before it (a picture shows about as
    // long as the shorter of its last two intervals; the file gives it the track's
    // default frame length instead), to within the two decimals printed.
    ASSERT_GE(media.pictureStarts.size(), 2u);
    const double last = media.pictureStarts.back();
    const double lastInterval = last - media.pictureStarts[media.pictureStarts.size() - 2];
    const double toLast = last - media.pictureStarts.front();
    EXPECT_GT(file.seconds, toLast - 0.006);
    EXPECT_LE(file.seconds, toLast + lastInterval + 0.006);
    EXPECT_EQ(media.soundStreams, 1);
    EXPECT_EQ(media.soundCodec, AV_CODEC_ID_AAC);
    EXPECT_NEAR(media.soundSeconds, media.videoSeconds, 0.5);
}

TEST_F(CliRecordTest, AFileNamedMp4IsAFragmentedMp4OfThatName) {
    const std::string path = dir / "clip.mp4";
    const ProgramResult r = Run({"record", StartDvr(), "--seconds", "1", "--out", path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<PrintedFile> files = PrintedFiles(r.out);
    ASSERT_EQ(files.size(), 1u) << r.out;
    EXPECT_EQ(files[0].path, path);
    const RecordedMedia media = ReadRecording(path);
    ASSERT_TRUE(media.opened);
    EXPECT_NE(media.format.find("mp4"), std::string::npos) << media.format;
    EXPECT_EQ(media.videoStreams, 1);
    EXPECT_EQ(media.soundStreams, 0);
    EXPECT_EQ(media.decoded, static_cast<int>(files[0].frames));
}

TEST_F(CliRecordTest, CtrlCEndsTheRecordingWithTheFileClosedProperly) {
    const std::string path = dir / "interrupted.mkv";
    const test::SpawnedProgram p = SpawnRecord(path);
    ASSERT_GT(p.pid, 0);
    // About a second of CIF.
    EXPECT_TRUE(test::WaitUntil([&] { return SizeOf(path) > 100000; }, 20000));
    kill(p.pid, SIGINT);
    ASSERT_EQ(WaitForExit(p.pid), 0) << test::ReadText(p.errPath);
    const std::vector<PrintedFile> files = PrintedFiles(test::ReadText(p.outPath));
    ASSERT_EQ(files.size(), 1u);
    const RecordedMedia media = ReadRecording(path);
    ASSERT_TRUE(media.opened);
    EXPECT_TRUE(media.durationKnown) << "the index was written";
    EXPECT_EQ(media.pictures.size(), files[0].frames);
    EXPECT_EQ(media.decoded, static_cast<int>(files[0].frames));
}

TEST_F(CliRecordTest, AKilledRecordingStillPlaysUpToNearTheKill) {
    const std::string path = dir / "killed.mkv";
    const test::SpawnedProgram p = SpawnRecord(path);
    ASSERT_GT(p.pid, 0);
    // About two seconds of CIF.
    EXPECT_TRUE(test::WaitUntil([&] { return SizeOf(path) > 200000; }, 20000));
    kill(p.pid, SIGKILL);
    WaitForExit(p.pid);
    const RecordedMedia media = ReadRecording(path);
    ASSERT_TRUE(media.opened);
    EXPECT_FALSE(media.durationKnown) << "no index: the process never closed the file";
    // Lost is at most the cluster being gathered, a second.
    EXPECT_GE(media.decoded, 25);
    EXPECT_EQ(media.decoded, static_cast<int>(media.pictures.size()));
}

TEST_F(CliRecordTest, ATargetThatHangsEndsTheProgramWithTheReasonInsteadOfAHang) {
    // A FIFO nobody reads stands for a mount that hangs: the recorder's writer cannot even
    // open it, and the program ends with its writer still stuck there.
    const std::string path = dir / "hung.mkv";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const ProgramResult r = Run({"record", StartDvr(), "--seconds", "1", "--out", path});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("still being written"), std::string::npos) << r.err;
}

struct RefusedLine {
    const char* name;
    std::vector<std::string> args;  // after HOST:PORT; "DIR" stands for the test's folder
    const char* message;
};

class CliRecordRefuses : public CliRecordTest, public ::testing::WithParamInterface<RefusedLine> {};

TEST_P(CliRecordRefuses, BeforeConnecting) {
    std::vector<std::string> args = {"record", StartDvr()};
    for (std::string a : GetParam().args) {
        if (a.rfind("DIR", 0) == 0) {
            a = dir.path() + a.substr(3);
        }
        args.push_back(a);
    }
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    EXPECT_TRUE(LoggedOfType(MSG_LOGIN).empty()) << "no login was sent";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CliRecordRefuses,
    ::testing::Values(
        RefusedLine{"MissingFolder", {"--out", "DIR/missing/a.mkv"}, "No such file or directory"},
        RefusedLine{"NotAVideoName", {"--out", "DIR/a.avi"}, ".mkv or .mp4"},
        RefusedLine{"PcmInMp4", {"--out", "DIR/a.mp4", "--listen", "--pcm"}, "Matroska"},
        RefusedLine{"PcmWithoutSound", {"--out", "DIR", "--pcm"}, "--listen"},
        RefusedLine{"ZeroSeconds", {"--out", "DIR", "--seconds", "0"}, "--seconds"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
