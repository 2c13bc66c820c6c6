// tavik-cli snapshot and watch, run as programs against the simulator.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CliSimTest.h"
#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "platform/TcpListener.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

using test::ProgramResult;
using test::ReadText;
using test::TempDir;
using Clock = std::chrono::steady_clock;

// Prepends the tavik-cli path as the program name and runs it with the test's temp folder as
// working directory, giving up after 30 s; tests that build their own simulator use this instead
// of the fixture's Run.
ProgramResult RunCli(std::vector<std::string> args, const TempDir& dir) {
    args.insert(args.begin(), TAVIK_CLI_PATH);
    return test::RunProgram(args, dir.path(), 30);
}

// Both fields stay 0 unless the decoder got through a valid header, so a missing or broken file
// fails the size checks instead of stopping the test.
struct JpegSize {
    int width = 0;
    int height = 0;
};

// Decodes the whole file with libjpeg; 0 x 0 when it is not a readable JPEG.
JpegSize DecodeJpeg(const std::string& path) {
    JpegSize size;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return size;
    }
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    // With require_image TRUE, anything that is not a JPEG image header leaves the size at 0 x 0.
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) {
        jpeg_start_decompress(&info);
        // One scanline of output_width times output_components bytes is reused for every row; all
        // rows are read so the whole file passes through the decoder, and the pixels are thrown
        // away.
        std::vector<uint8_t> row(static_cast<size_t>(info.output_width) * info.output_components);
        JSAMPROW rows[1] = {row.data()};
        while (info.output_scanline < info.output_height) {
            jpeg_read_scanlines(&info, rows, 1);
        }
        jpeg_finish_decompress(&info);
        // No scaling is requested, so the output size equals the image size reported here.
        size.width = static_cast<int>(info.image_width);
        size.height = static_cast<int>(info.image_height);
    }
    // Runs on both paths, including when the header was rejected, so libjpeg's state is released
    // before the file is closed.
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return size;
}

// The one path a snapshot printed, checked against the naming rule.
std::string PrintedPath(const ProgramResult& r, const std::string& folder) {
    std::smatch match;
    // regex_match has to cover the whole stdout, so the program must print exactly one line ending
    // in a newline, with a file name of "Dvr-" plus 14 digits and ".jpg"; '.' does not match a
    // newline, so extra lines fail.
    const std::regex line("^(.*/Dvr-[0-9]{14}\\.jpg)\n$");
    if (!std::regex_match(r.out, match, line)) {
        return "";
    }
    const std::string path = match[1];
    // A file written into any other folder gives "", which the callers' emptiness checks turn into
    // a failure.
    return std::filesystem::path(path).parent_path() == std::filesystem::path(folder) ? path : "";
}

std::string Address(sim::DvrSimulator& dvr) {
    // EXPECT_GT does not stop the test, so a failed start still returns an address and the CLI's
    // own error shows up next.
    const int port = dvr.Start();
    EXPECT_GT(port, 0);
    return "127.0.0.1:" + std::to_string(port);
}

// The first three fields go into the simulator's options, channel is what the CLI asks for, and
// width and height are the expected decoded size; in the table below, resolution code 2 expects
// 352 x 288, and code 0 expects 720 x 576, or 720 x 480 when standard is 1.
struct SnapshotCase {
    const char* name;
    int resolutionCode;
    uint8_t standard;
    uint8_t model;
    int channel;
    int width;
    int height;
};

class Snapshot : public ::testing::TestWithParam<SnapshotCase> {};

TEST_P(Snapshot, WritesTheChannelsPictureAtItsSize) {
    const SnapshotCase& c = GetParam();
    TempDir dir;
    sim::DvrSimOptions options;
    options.resolutionCode = c.resolutionCode;
    options.standard = c.standard;
    options.model = c.model;
    // The media is made only after the size, standard and model are set, because MakeDefaultMedia
    // reads those options.
    options.media = sim::MakeDefaultMedia(options);
    sim::DvrSimulator dvr(options);
    // Address(dvr) is evaluated as an argument, so the simulator is listening before the CLI
    // starts.
    const ProgramResult r = RunCli(
        {"snapshot", Address(dvr), "--channel", std::to_string(c.channel), "--out", dir.path()},
        dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string path = PrintedPath(r, dir.path());
    ASSERT_FALSE(path.empty()) << r.out;
    const JpegSize size = DecodeJpeg(path);
    EXPECT_EQ(size.width, c.width);
    EXPECT_EQ(size.height, c.height);
}

// The lambda turns each case's name into the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Streams, Snapshot,
                         ::testing::Values(SnapshotCase{"Cif", 2, 0, 1, 1, 352, 288},
                                           SnapshotCase{"D1", 0, 0, 1, 2, 720, 576},
                                           SnapshotCase{"Model8", 2, 0, 8, 1, 352, 288},
                                           SnapshotCase{"D1Model8", 0, 0, 8, 4, 720, 576},
                                           SnapshotCase{"D1Ntsc", 0, 1, 1, 3, 720, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SnapshotHome, GoesToThePictureFolderOfHome) {
    TempDir dir;
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    sim::DvrSimulator dvr(options);
    // No --out is given, so the picture must land in the Picture folder under --home.
    const ProgramResult r = RunCli({"snapshot", Address(dvr), "--home", dir.path()}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(PrintedPath(r, dir / "Picture").empty()) << r.out;
}

// The program as a user starts it: real video by default, D1 on request.
TEST(SnapshotProgram, TheSimulatorProgramStreamsTheSizeAskedFor) {
    TempDir dir;
    // Port 0 lets the system choose a free port, and the simulator prints the address it got to
    // its stdout file.
    const test::SpawnedProgram sim = test::SpawnProgram(
        {TAVIK_DVR_SIM_PATH, "--port", "0", "--size", "d1", "--model", "8"}, dir.path(), "sim");
    ASSERT_GT(sim.pid, 0);
    std::smatch match;
    std::string out;
    const std::regex listening("listening on (127\\.0\\.0\\.1:[0-9]+)\n");
    // The stdout file is re-read every 10 ms for up to 10 s; match points into out, which is not
    // assigned again after the loop, so match[1] can still be read below.
    const auto start = Clock::now();
    while (!std::regex_search(out = ReadText(sim.outPath), match, listening) &&
           Clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string address = match.empty() ? "" : match[1].str();
    ProgramResult r;
    // If no address was found, r keeps its default value and the assertions below report the
    // failure.
    if (!address.empty()) {
        r = RunCli({"snapshot", address, "--out", dir.path()}, dir);
    }
    // The simulator is stopped and reaped before any ASSERT can return from the test, so a failure
    // does not leave the process running.
    kill(sim.pid, SIGTERM);
    int status = 0;
    waitpid(sim.pid, &status, 0);
    ASSERT_FALSE(address.empty()) << out;
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // If no path was printed, DecodeJpeg("") gives 0 x 0 and both size checks fail.
    const JpegSize size = DecodeJpeg(PrintedPath(r, dir.path()));
    EXPECT_EQ(size.width, 720);
    EXPECT_EQ(size.height, 576);
}

TEST(Watch, ReportsEverySecondAndASummaryThatAddsUp) {
    TempDir dir;
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    sim::DvrSimulator dvr(options);
    const ProgramResult r = RunCli({"watch", Address(dvr), "--seconds", "2"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::regex period("^at ([0-9.]+) s: received [0-9]+ decoded [0-9]+ dropped [0-9]+ ");
    const std::regex total(
        "^total [0-9.]+ s: received ([0-9]+) decoded ([0-9]+) dropped ([0-9]+) "
        "not-decoded ([0-9]+) +[0-9]+ kbit/s +key every ([0-9]+|-) +decode "
        "mean [0-9.]+ ms worst [0-9.]+ ms$");
    std::vector<double> periodTimes;  // when each period line was printed
    std::smatch match;
    std::string line;
    // Only lines that end in a newline are split off; after the loop, line holds the last complete
    // one, which must be the summary.
    for (size_t from = 0, end; (end = r.out.find('\n', from)) != std::string::npos;
         from = end + 1) {
        line = r.out.substr(from, end - from);
        if (std::regex_search(line, match, period)) {
            periodTimes.push_back(std::stod(match[1]));
        }
    }
    EXPECT_GE(periodTimes.size(), 2u) << r.out;
    // greater_equal finds the first neighbour pair that is not strictly increasing; for example
    // 1.0, 2.0 passes, while 1.0, 1.0 or 2.0, 1.0 fails.
    EXPECT_EQ(std::adjacent_find(periodTimes.begin(), periodTimes.end(), std::greater_equal<>()),
              periodTimes.end())
        << "each line says when it was printed, counted from the start\n"
        << r.out;
    std::smatch summary;
    // Matching against the last line means the summary has to come after every period line.
    ASSERT_TRUE(std::regex_match(line, summary, total)) << r.out;
    // A display loop that falls behind may see frames dropped: what must hold then is
    // that pictures came, that whatever was taken was decoded, and that no more was
    // taken than came plus the eight the queue may have held at the start.
    const int received = std::stoi(summary[1]);
    const int decoded = std::stoi(summary[2]);
    EXPECT_GT(received, 0);
    EXPECT_GT(decoded, 0);
    EXPECT_EQ(summary[4], "0") << "not decoded";
    // For example, with 50 received, up to 58 decoded still passes.
    EXPECT_LE(decoded, received + 8);
    // Drops only shorten the run between two key frames taken.
    if (summary[5] != "-") {
        EXPECT_GE(std::stoi(summary[5]), 1);
        EXPECT_LE(std::stoi(summary[5]), 10) << "the simulator's key-frame interval";
    }
}

TEST(Watch, SaysLinkLostAndFailsAsSoonAsTheDvrHangsUp) {
    TempDir dir;
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    // With 600 s asked for, only the hang-up can end the run within RunProgram's 30 s.
    options.faults.closeAfterFrames = 100;  // a few frames of video, then the line goes dead
    sim::DvrSimulator dvr(options);
    const ProgramResult r = RunCli({"watch", Address(dvr), "--seconds", "600"}, dir);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("link lost"), std::string::npos) << r.err;
}

// watch --reconnect against a simulator that hangs up after a while, on every link.
class WatchReconnect : public test::CliSimTest {
protected:
    // The base SetUp runs first so the frame log path is set before the media is made from the
    // options.
    void SetUp() override {
        CliSimTest::SetUp();
        options.media = sim::MakeDefaultMedia(options);
    }

    // The "at" lines printed so far, each with its decoded count.
    std::vector<int> DecodedPerLine(const std::string& out) {
        // The static regex is compiled once and captures each period line's decoded count.
        static const std::regex line("^at [0-9.]+ s: received [0-9]+ decoded ([0-9]+) ");
        std::vector<int> decoded;
        // Only lines that end in a newline are parsed, so a line the running program is still
        // writing is not read half-way.
        for (size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos;
             from = end + 1) {
            std::smatch match;
            const std::string text = out.substr(from, end - from);
            if (std::regex_search(text, match, line)) {
                decoded.push_back(std::stoi(match[1]));
            }
        }
        return decoded;
    }
};

TEST_F(WatchReconnect, KeepsWatchingThroughHangUpsOnTheSameChannel) {
    // The fault applies to every link, so each new connection also hangs up after 300 frames.
    options.faults.closeAfterFrames = 300;  // a second or so of video on each link
    const std::string address = StartDvr();
    // The CLI is spawned rather than run so its output files can be read while it is still
    // running; with 600 s it only stops when killed.
    const test::SpawnedProgram watch = test::SpawnProgram(
        {TAVIK_CLI_PATH, "watch", address, "--channel", "2", "--seconds", "600", "--reconnect"},
        dir.path(), "watch");
    ASSERT_GT(watch.pid, 0);
    // Polls the condition every 10 ms and returns false after 30 s.
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto start = Clock::now();
        while (!done()) {
            if (Clock::now() - start > std::chrono::seconds(30)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    const bool reconnected =
        waitFor([&] { return ReadText(watch.errPath).find("reconnected") != std::string::npos; });
    // Lines printed from here on are printed on a link made again; every one after the
    // first of them counts only what that link and later ones brought.
    const size_t linesBefore = DecodedPerLine(ReadText(watch.outPath)).size();
    const bool picturesBack =
        reconnected && waitFor([&] {
            const std::vector<int> decoded = DecodedPerLine(ReadText(watch.outPath));
            // Skips the lines counted before the reconnect and the first one after it, which may
            // still include the old link; std::min keeps the offset inside the vector, for example
            // 3 lines before and 4 read starts at index 4, the end, so nothing counts yet.
            return std::any_of(decoded.begin() + std::min(decoded.size(), linesBefore + 1),
                               decoded.end(), [](int n) { return n > 0; });
        });
    // The watcher is killed and reaped before the assertions, so stderr is complete when it is
    // read and no process is left behind.
    kill(watch.pid, SIGKILL);
    int status = 0;
    waitpid(watch.pid, &status, 0);
    const std::string err = ReadText(watch.errPath);
    ASSERT_TRUE(reconnected) << err;
    EXPECT_NE(err.find("link lost: the DVR hung up or the connection failed; retry in 1 s"),
              std::string::npos)
        << err;
    EXPECT_TRUE(picturesBack) << ReadText(watch.outPath);
    // The second link logged in and chose the watched channel again.
    const std::vector<std::string> logins = LoggedOfType(1);
    ASSERT_GE(logins.size(), 2u);
    EXPECT_NE(logins[1].find("\"viewer\":2,"), std::string::npos) << logins[1];
    bool reselected = false;
    for (const std::string& line : LoggedOfType(6)) {
        // The |= keeps the flag once any single type 6 line with viewer 2 and the expected payload
        // is found.
        reselected |= line.find("\"viewer\":2,") != std::string::npos &&
                      line.find("\"payload\":\"0200\"") != std::string::npos;
    }
    EXPECT_TRUE(reselected);
}

TEST_F(WatchReconnect, EndsAsWithoutItWhenNothingIsLost) {
    const ProgramResult r = Run({"watch", StartDvr(), "--seconds", "2", "--reconnect"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The summary must be the final line and must follow earlier output; '.' stops at a newline,
    // so it has to be one line.
    const std::regex total("\ntotal [0-9.]+ s: received [0-9]+ decoded ([0-9]+) .*\n$");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r.out, match, total)) << r.out;
    EXPECT_GT(std::stoi(match[1]), 0);
    // A single logged login shows that --reconnect made no new link when nothing was lost.
    EXPECT_EQ(LoggedOfType(1).size(), 1u);
}

// Each way a picture can fail to come ends with a message and a failure exit within
// the timeout.
struct NoPictureCase {
    const char* name;
    const char* message;
    int exitCode;
};

class SnapshotWithoutPicture : public ::testing::TestWithParam<NoPictureCase> {};

TEST_P(SnapshotWithoutPicture, FailsClearlyWithinTheTimeout) {
    const NoPictureCase& c = GetParam();
    TempDir dir;
    std::unique_ptr<sim::DvrSimulator> dvr;
    // Only the first two cases use this listener; the others start a simulator.
    TcpListener silent;
    std::string address;
    const std::string name = c.name;
    if (name == "NothingListening") {
        ASSERT_TRUE(silent.Listen("127.0.0.1", 0, 1));
        address = "127.0.0.1:" + std::to_string(silent.port());
        // Listening and closing again leaves an address that was free a moment ago, so the
        // connection is expected to be refused.
        silent.Close();  // the port was free a moment ago and nobody listens there now
    } else if (name == "NoLoginReply") {
        // The listener never calls accept or replies, so the CLI connects but waits for a login
        // reply that never comes.
        ASSERT_TRUE(silent.Listen("127.0.0.1", 0, 1));  // accepts, never answers
        address = "127.0.0.1:" + std::to_string(silent.port());
    } else if (name == "HangUpAfterTheLoginReply") {
        sim::DvrSimOptions options;
        options.media = sim::MakeDefaultMedia(options);
        // The link is closed after one frame, so the CLI gets a login reply and then loses the
        // link.
        options.faults.closeAfterFrames = 1;
        dvr = std::make_unique<sim::DvrSimulator>(options);
        address = Address(*dvr);
    } else {
        // Default options carry no media, so the simulator answers the login but sends no
        // pictures.
        dvr = std::make_unique<sim::DvrSimulator>(sim::DvrSimOptions{});  // logs in, no video
        address = Address(*dvr);
    }
    const ProgramResult r =
        RunCli({"snapshot", address, "--out", dir.path(), "--timeout", "1500"}, dir);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // The limit is well under RunProgram's 30 s, so the CLI's own --timeout must end each case.
    EXPECT_LT(r.seconds, 10.0);
    // No file with a .jpg extension may be left in the folder, not even a partly written one.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_NE(entry.path().extension(), ".jpg") << "no picture file: " << entry.path();
    }
}

// An unreachable DVR is expected to exit with 3, and every other case with 1.
INSTANTIATE_TEST_SUITE_P(
    Failures, SnapshotWithoutPicture,
    ::testing::Values(NoPictureCase{"NothingListening", "cannot reach the DVR", 3},
                      NoPictureCase{"NoLoginReply", "no login reply", 1},
                      NoPictureCase{"HangUpAfterTheLoginReply", "link lost", 1},
                      NoPictureCase{"NoVideo", "no picture of channel 1", 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
