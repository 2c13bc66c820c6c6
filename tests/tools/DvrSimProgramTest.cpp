// tavik-dvr-sim run as a program: the first line it prints, a login against it, and a
// clean end on SIGTERM.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "SimTestViewer.h"
#include "support/TempDir.h"

namespace tavik::sim {
namespace {

// Starts the program with its stdout on a pipe; kills it if a test leaves it running.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv;
            std::string path = TAVIK_DVR_SIM_PATH;
            argv.push_back(path.data());
            for (auto& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~SimProcess() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            close(out_);
        }
    }
    // The first line of stdout, waiting at most timeoutMs.
    std::string FirstLine(int timeoutMs) {
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            char c;
            if (poll(&p, 1, timeoutMs) <= 0 || read(out_, &c, 1) != 1) {
                break;
            }
            line.push_back(c);
        }
        return line;
    }
    // Sends a signal and returns the exit status, or -1 if it did not end within 5 s.
    int SignalAndWait(int sig) {
        kill(pid_, sig);
        for (int i = 0; i < 500; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }
    // Waits for the program to end by itself; the exit status or -1 after 5 s.
    int Wait() { return SignalAndWait(0); }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
};

TEST(DvrSimProgram, PortZeroPrintsTheAddressServesALoginAndStopsOnSigterm) {
    test::TempDir dir;
    SimProcess sim({"--port", "0", "--log", dir / "log.jsonl"});
    const std::string line = sim.FirstLine(5000);
    unsigned port = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "listening on 127.0.0.1:%u\n", &port), 1) << line;

    test::TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(static_cast<uint16_t>(port)));
    EXPECT_EQ(viewer.LoginAndWait(), test::Bytes({1, 4, 0x10}));
    viewer.Send(MSG_PTZ, test::Bytes({0, 1, 1, 1}));
    viewer.Send(MSG_PTZ, test::Bytes({0, 99, 0, 0}));
    viewer.PumpFor(100);

    EXPECT_EQ(sim.SignalAndWait(SIGTERM), 0);
    std::ifstream log(dir / "log.jsonl");
    int lines = 0;
    for (std::string l; std::getline(log, l);) {
        ++lines;
    }
    EXPECT_EQ(lines, 3);
}

TEST(DvrSimProgram, StopsCleanlyOnSigint) {
    SimProcess sim({"--port", "0"});
    ASSERT_NE(sim.FirstLine(5000).find("listening on"), std::string::npos);
    EXPECT_EQ(sim.SignalAndWait(SIGINT), 0);
}

TEST(DvrSimProgram, BadOptionExitsWithTwo) {
    SimProcess sim({"--channels", "many"});
    EXPECT_EQ(sim.Wait(), 2);
}

}  // namespace
}  // namespace tavik::sim
