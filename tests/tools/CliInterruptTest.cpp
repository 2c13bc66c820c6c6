// tavik-cli ended by Ctrl+C (SIGINT) or SIGTERM at every stage of every command that
// goes on the network, run as a program: each case sends the signal once the other side
// has provably seen the program at that stage, with limits so long that only the
// signal can end the command early.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliSimTest.h"
#include "dvr-sim/DefaultMedia.h"
#include "RecordedMedia.h"
#include "link/IpServerLookup.h"
#include "link/LinkFrame.h"
#include "media/WavFile.h"
#include "support/Loopback.h"
#include "support/RunProgram.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

// Generous for a busy machine, and still far below every limit the commands are given.
constexpr int kExitLimitMs = 15000;
constexpr int kMarkerLimitMs = 20000;

struct Ended {
    int exitCode = -1;  // -1 when it did not end by itself within the limit, or was killed
    double seconds = 0;
};

// Sends sig and waits, within kExitLimitMs, for the program to end.
Ended SignalAndWait(pid_t pid, int sig) {
    const auto start = std::chrono::steady_clock::now();
    kill(pid, sig);
    int status = 0;
    Ended ended;
    if (!test::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kExitLimitMs)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return ended;
    }
    ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ended.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

// True once a socket of this machine is connecting to port and has had no answer: the
// kernel lists it in SYN_SENT (state 02).
bool ConnectingTo(uint16_t port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    char remote[16];
    std::snprintf(remote, sizeof remote, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, peer, state;
        fields >> slot >> local >> peer >> state;
        if (peer.size() > 5 && peer.compare(peer.size() - 5, 5, remote) == 0 && state == "02") {
            return true;
        }
    }
    return false;
}

// A peer that takes the call, reads the request and never answers: a DVR that never
// replies to the login, or an IP server that never replies to the lookup. The request's
// arrival is the sign that the program waits for the answer.
class SilentPeer {
public:
    SilentPeer(const char* address, uint16_t port, size_t requestBytes)
        : listener_(address, port), thread_([this, requestBytes] {
              const test::ScopedFd caller(listener_.Accept(kMarkerLimitMs));
              if (test::ReadFor(caller.get(), requestBytes, kMarkerLimitMs).size() ==
                  requestBytes) {
                  asked_.store(true);
              }
              // Held until the program hangs up (or the test gives up on it).
              test::ReadFor(caller.get(), 1 << 20, 2 * kExitLimitMs);
          }) {}
    ~SilentPeer() { thread_.join(); }
    uint16_t port() const { return listener_.port(); }
    bool Asked() const { return asked_.load(); }

private:
    test::LoopbackListener listener_;
    std::atomic<bool> asked_{false};
    std::thread thread_;
};

enum class Stage { Connect, Login, Lookup };

// A command interrupted before it is under way.
struct EarlyCase {
    const char* name;
    std::vector<std::string> args;  // "PEER" stands for the peer's HOST:PORT, "DIR" for
                                    // the test's folder
    Stage stage;
    int signal;
    const char* address = "127.0.0.1";  // of the peer; a lookup's own, as its port is fixed
};

class CliInterruptedEarly : public test::CliSimTest,
                            public ::testing::WithParamInterface<EarlyCase> {};

TEST_P(CliInterruptedEarly, EndsAtOnceWithTheSignalsExitCode) {
    const EarlyCase& c = GetParam();
    // Only the peer of the stage is made.
    std::unique_ptr<test::FullListener> busy;
    std::unique_ptr<SilentPeer> silent;
    uint16_t port = 0;
    switch (c.stage) {
        case Stage::Connect:
            busy = std::make_unique<test::FullListener>(c.address);
            ASSERT_TRUE(busy->full());
            port = busy->port();
            break;
        case Stage::Login:
            // The login request: a 12-byte header and 22 bytes of payload.
            silent = std::make_unique<SilentPeer>(c.address, 0, 34);
            port = silent->port();
            break;
        case Stage::Lookup:
            silent = std::make_unique<SilentPeer>(c.address, IP_SERVER_PORT, kIpServerMessageBytes);
            break;
    }
    std::vector<std::string> argv = {TAVIK_CLI_PATH, "--audio-out", "none"};
    for (const std::string& a : c.args) {
        if (a == "PEER") {
            argv.push_back(c.stage == Stage::Lookup
                               ? std::string(c.address)
                               : std::string(c.address) + ":" + std::to_string(port));
        } else {
            argv.push_back(a == "DIR" ? dir.path() : a);
        }
    }
    const test::SpawnedProgram p = test::SpawnProgram(argv, dir.path(), "cli");
    ASSERT_GT(p.pid, 0);
    const bool seen = test::WaitUntil([&] { return busy ? ConnectingTo(port) : silent->Asked(); },
                                      kMarkerLimitMs);
    if (!seen) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, nullptr, 0);
        FAIL() << "the peer never saw the program: " << test::ReadText(p.errPath);
    }

    const Ended ended = SignalAndWait(p.pid, c.signal);
    const std::string err = test::ReadText(p.errPath);
    EXPECT_EQ(ended.exitCode, 128 + c.signal) << err;
    EXPECT_EQ(err, "tavik-cli: interrupted\n") << "no failure is reported besides";
    RecordProperty("seconds", std::to_string(ended.seconds));
}

INSTANTIATE_TEST_SUITE_P(
    Stages, CliInterruptedEarly,
    ::testing::Values(
        EarlyCase{"ProbeConnecting", {"probe", "PEER"}, Stage::Connect, SIGINT},
        EarlyCase{"WatchConnecting", {"watch", "PEER"}, Stage::Connect, SIGTERM},
        EarlyCase{"RecordConnecting", {"record", "PEER", "--out", "DIR"}, Stage::Connect, SIGINT},
        EarlyCase{"ProbeWaitingForTheLogin",
                  {"probe", "PEER", "--timeout", "60000"},
                  Stage::Login,
                  SIGTERM},
        EarlyCase{"SelectWaitingForTheLogin",
                  {"select", "PEER", "2", "--timeout", "60000"},
                  Stage::Login,
                  SIGINT},
        EarlyCase{"PtzWaitingForTheLogin",
                  {"ptz", "PEER", "left", "--timeout", "60000"},
                  Stage::Login,
                  SIGINT},
        EarlyCase{"SnapshotWaitingForTheLogin",
                  {"snapshot", "PEER", "--out", "DIR", "--timeout", "60000"},
                  Stage::Login,
                  SIGTERM},
        EarlyCase{"WatchWaitingForTheLogin",
                  {"watch", "PEER", "--reconnect", "--timeout", "60000"},
                  Stage::Login,
                  SIGINT},
        EarlyCase{"ListenWaitingForTheLogin",
                  {"listen", "PEER", "--timeout", "60000"},
                  Stage::Login,
                  SIGINT},
        EarlyCase{"RecordWaitingForTheLogin",
                  {"record", "PEER", "--out", "DIR", "--timeout", "60000"},
                  Stage::Login,
                  SIGTERM},
        EarlyCase{"FindWaitingForTheIpServer",
                  {"find", "--server", "PEER", "--mac", "0254564B0001"},
                  Stage::Lookup,
                  SIGINT,
                  "127.0.12.1"},
        EarlyCase{"FindWaitingForTheIpServerTerminated",
                  {"find", "--server", "PEER", "--mac", "0254564B0001"},
                  Stage::Lookup,
                  SIGTERM,
                  "127.0.12.2"}),
    [](const auto& info) { return std::string(info.param.name); });

uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

class CliInterruptedUnderWay;

// A command interrupted while it streams, talks or holds a camera control.
struct UnderWayCase {
    const char* name;
    std::vector<std::string> args;  // "DVR" stands for the simulator, "DIR" for the
                                    // test's folder
    int signal;
    int exitCode;
    // The sign, on the simulator's side or in what the program wrote, that it is under way.
    std::function<bool(CliInterruptedUnderWay&)> underWay;
    // What must hold once it ended: out is what it printed.
    std::function<void(CliInterruptedUnderWay&, const std::string& out)> check;
};

class CliInterruptedUnderWay : public test::CliSimTest,
                               public ::testing::WithParamInterface<UnderWayCase> {
public:
    using CliSimTest::dir;
    using CliSimTest::LoggedOfType;

    void SetUp() override {
        CliSimTest::SetUp();
        options.media = sim::MakeDefaultMedia(options);
    }

    // The simulator's one viewer, once logged in.
    std::optional<sim::ViewerStatus> Viewer() {
        const auto viewers = dvr->Viewers();
        if (viewers.size() != 1 || !viewers[0].loggedIn) {
            return std::nullopt;
        }
        return viewers[0];
    }

    // Waits until the simulator has served the program's connection to its end, so every
    // frame the program sent before it hung up is in the log.
    bool Served() {
        return test::WaitUntil([&] { return dvr->Viewers().empty(); }, kMarkerLimitMs);
    }

    std::string Path(const char* name) { return dir / name; }
};

TEST_P(CliInterruptedUnderWay, EndsTidily) {
    const UnderWayCase& c = GetParam();
    {
        // Long enough that only the signal ends the talk-back.
        WavFile wav;
        std::string error;
        const std::vector<int16_t> silence(20 * WavFile::kRate, 0);
        ASSERT_TRUE(wav.Create(Path("long.wav"), error)) << error;
        ASSERT_TRUE(wav.Append(silence.data(), silence.size(), error)) << error;
    }
    const std::string target = StartDvr();
    std::vector<std::string> argv = {TAVIK_CLI_PATH, "--audio-out", "none"};
    for (const std::string& a : c.args) {
        if (a == "DVR") {
            argv.push_back(target);
        } else if (a.rfind("DIR", 0) == 0) {
            argv.push_back(dir.path() + a.substr(3));
        } else {
            argv.push_back(a);
        }
    }
    const test::SpawnedProgram p = test::SpawnProgram(argv, dir.path(), "cli");
    ASSERT_GT(p.pid, 0);
    if (!test::WaitUntil([&] { return c.underWay(*this); }, kMarkerLimitMs)) {
        kill(p.pid, SIGKILL);
        waitpid(p.pid, nullptr, 0);
        FAIL() << "never under way: " << test::ReadText(p.errPath);
    }

    const Ended ended = SignalAndWait(p.pid, c.signal);
    EXPECT_EQ(ended.exitCode, c.exitCode) << test::ReadText(p.errPath);
    c.check(*this, test::ReadText(p.outPath));
    RecordProperty("seconds", std::to_string(ended.seconds));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliInterruptedUnderWay,
    ::testing::Values(
        // The commands that run for a while end on a signal as when their time is up.
        UnderWayCase{"WatchPrintsItsTotal",
                     {"watch", "DVR", "--seconds", "600"},
                     SIGINT,
                     0,
                     [](CliInterruptedUnderWay& t) {
                         return test::ReadText(t.dir / "cli.out").find("at ") != std::string::npos;
                     },
                     [](CliInterruptedUnderWay&, const std::string& out) {
                         EXPECT_NE(out.find("total "), std::string::npos) << out;
                     }},
        UnderWayCase{"WatchThroughLossesPrintsItsTotal",
                     {"watch", "DVR", "--seconds", "600", "--reconnect"},
                     SIGTERM,
                     0,
                     [](CliInterruptedUnderWay& t) {
                         return test::ReadText(t.dir / "cli.out").find("at ") != std::string::npos;
                     },
                     [](CliInterruptedUnderWay&, const std::string& out) {
                         EXPECT_NE(out.find("total "), std::string::npos) << out;
                     }},
        UnderWayCase{"ListenClosesItsWav",
                     {"listen", "DVR", "--seconds", "600", "--wav", "DIR/heard.wav"},
                     SIGINT,
                     0,
                     [](CliInterruptedUnderWay& t) {
                         const auto viewer = t.Viewer();
                         return viewer && viewer->listening;
                     },
                     [](CliInterruptedUnderWay& t, const std::string& out) {
                         EXPECT_NE(out.find("wrote "), std::string::npos) << out;
                         std::vector<int16_t> heard;
                         std::string error;
                         EXPECT_TRUE(WavFile::Read(t.Path("heard.wav"), heard, error)) << error;
                     }},
        UnderWayCase{"RecordClosesItsFileProperly",
                     {"record", "DVR", "--out", "DIR/rec.mkv"},
                     SIGTERM,
                     0,
                     // About half a second of CIF.
                     [](CliInterruptedUnderWay& t) { return SizeOf(t.Path("rec.mkv")) > 50000; },
                     [](CliInterruptedUnderWay& t, const std::string& out) {
                         EXPECT_NE(out.find("rec.mkv: "), std::string::npos) << out;
                         const test::RecordedMedia media = test::ReadRecording(t.Path("rec.mkv"));
                         ASSERT_TRUE(media.opened);
                         EXPECT_TRUE(media.durationKnown) << "the index was written";
                         EXPECT_GT(media.decoded, 0);
                         EXPECT_EQ(media.decoded, static_cast<int>(media.pictures.size()));
                     }},
        // The others undo what they began and say they were interrupted.
        UnderWayCase{"TalkSwitchesTalkBackOff",
                     {"talk", "DVR", "--wav", "DIR/long.wav"},
                     SIGINT,
                     128 + SIGINT,
                     [](CliInterruptedUnderWay& t) {
                         const auto viewer = t.Viewer();
                         return viewer && viewer->talkPayloads > 0;
                     },
                     [](CliInterruptedUnderWay& t, const std::string&) {
                         ASSERT_TRUE(t.Served());
                         const std::vector<std::string> control = t.LoggedOfType(MSG_TALK_CONTROL);
                         ASSERT_EQ(control.size(), 2u) << "on, then off";
                     }},
        UnderWayCase{"PtzReleasesTheCamera",
                     {"ptz", "DVR", "right", "--hold", "60000"},
                     SIGTERM,
                     128 + SIGTERM,
                     [](CliInterruptedUnderWay& t) { return !t.LoggedOfType(MSG_PTZ).empty(); },
                     [](CliInterruptedUnderWay& t, const std::string&) {
                         ASSERT_TRUE(t.Served());
                         const std::vector<std::string> ptz = t.LoggedOfType(MSG_PTZ);
                         ASSERT_EQ(ptz.size(), 2u);
                         EXPECT_NE(ptz[1].find("\"payload\":\"00630000\""), std::string::npos)
                             << ptz[1];
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
