// tavik-dvr-sim run as a program: the first line it prints, a login against it, and a
// clean end on SIGTERM.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "SimTestViewer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik::sim {
namespace {

int CountLines(const std::string& path) {
    std::ifstream in(path);
    int lines = 0;
    for (std::string l; std::getline(in, l);) {
        ++lines;
    }
    return lines;
}

// The program started with its output captured in dir; killed if a test leaves it running.
class SimProcess {
public:
    SimProcess(std::vector<std::string> args, const test::TempDir& dir) {
        args.insert(args.begin(), TAVIK_DVR_SIM_PATH);
        program_ = test::SpawnProgram(std::move(args), dir.path(), "sim");
    }
    ~SimProcess() {
        if (program_.pid > 0 && !reaped_) {
            kill(program_.pid, SIGKILL);
            waitpid(program_.pid, nullptr, 0);
        }
    }
    // The first line of stdout, waiting at most the wait limit; "" when none came.
    std::string FirstLine() const {
        std::string line;
        test::WaitUntil([&] {
            const std::string out = test::ReadText(program_.outPath);
            const size_t end = out.find('\n');
            line = end != std::string::npos ? out.substr(0, end + 1) : "";
            return !line.empty();
        });
        return line;
    }
    // Sends a signal (0: none) and returns the exit status, or -1 if the program did not
    // start or did not end within the wait limit.
    int SignalAndWait(int sig) {
        if (program_.pid <= 0) {
            return -1;
        }
        kill(program_.pid, sig);
        int status = 0;
        reaped_ = test::WaitUntil(
            [&] { return waitpid(program_.pid, &status, WNOHANG) == program_.pid; });
        if (!reaped_) {
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& OutPath() const { return program_.outPath; }
    // Waits for the program to end by itself; the exit status or -1 after the wait limit.
    int Wait() { return SignalAndWait(0); }

private:
    test::SpawnedProgram program_;
    bool reaped_ = false;
};

TEST(DvrSimProgram, PortZeroPrintsTheAddressServesALoginAndStopsOnSigterm) {
    test::TempDir dir;
    SimProcess sim({"--port", "0", "--log", dir / "log.jsonl"}, dir);
    const std::string line = sim.FirstLine();
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "listening on 127.0.0.1:%u\n", &port), 1) << line;

    test::TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(static_cast<uint16_t>(port)));
    EXPECT_EQ(viewer.LoginAndWait(), test::Bytes({1, 4, 0x10}));
    viewer.Send(MSG_PTZ, test::Bytes({0, 1, 1, 1}));
    viewer.Send(MSG_PTZ, test::Bytes({0, 99, 0, 0}));
    // Each line is flushed as it is written: once all three are there, the frames have
    // been served, and stopping must keep them.
    ASSERT_TRUE(test::WaitUntil([&] { return CountLines(dir / "log.jsonl") == 3; }));

    EXPECT_EQ(sim.SignalAndWait(SIGTERM), 0);
    EXPECT_EQ(CountLines(dir / "log.jsonl"), 3);
}

TEST(DvrSimProgram, SaysWhatItsVideoCostWhenItStops) {
    test::TempDir dir;
    SimProcess sim({"--port", "0"}, dir);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(sim.FirstLine().c_str(), "listening on 127.0.0.1:%u\n", &port), 1);
    test::TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(static_cast<uint16_t>(port)));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Pictures(1) >= 2; }));
    EXPECT_EQ(sim.SignalAndWait(SIGTERM), 0);
    const std::string out = test::ReadText(sim.OutPath());
    unsigned long long made = 0, encoded = 0, sent = 0;
    const size_t line = out.find("video: ");
    ASSERT_NE(line, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + line,
                          "video: %llu encoders made, %llu pictures encoded, %llu sent", &made,
                          &encoded, &sent),
              3)
        << out;
    EXPECT_EQ(made, 1u);
    EXPECT_GE(encoded, 2u);
    EXPECT_GE(sent, 2u);
}

TEST(DvrSimProgram, StopsCleanlyOnSigint) {
    test::TempDir dir;
    SimProcess sim({"--port", "0"}, dir);
    ASSERT_NE(sim.FirstLine().find("listening on"), std::string::npos);
    EXPECT_EQ(sim.SignalAndWait(SIGINT), 0);
}

TEST(DvrSimProgram, BadOptionExitsWithTwo) {
    test::TempDir dir;
    SimProcess sim({"--channels", "many"}, dir);
    EXPECT_EQ(sim.Wait(), 2);
}

}  // namespace
}  // namespace tavik::sim
