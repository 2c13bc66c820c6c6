// tavik-cli's link commands, run as programs against the simulator in this process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliSimTest.h"
#include "dvr-sim/DvrSimulator.h"
#include "support/Loopback.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::ProgramResult;
using test::TempDir;

class CliLinkTest : public test::CliSimTest {
protected:
    // Waits (bounded) until the simulator has served the program's connection to its
    // end: its login is logged and no viewer is left, so every frame the program sent
    // before it hung up is in the log.
    bool WaitUntilServed() {
        // Both conditions are needed: before the program has even connected the viewer list is
        // empty too, and only the logged login shows that the connection has come and gone.
        return test::WaitUntil([&] { return !LoggedOfType(1).empty() && dvr->Viewers().empty(); });
    }
};

TEST_F(CliLinkTest, ProbeShowsAnAcceptedLoginWithFourChannels) {
    const ProgramResult r = Run({"probe", StartDvr()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole of stdout is compared, so any extra line or change in order fails the test.
    EXPECT_EQ(r.out, "login: accepted\nchannels: 4\nmodel: 1\nstandard: 0\n");
}

TEST_F(CliLinkTest, ProbeReportsModelAndStandardOfTheFormatByte) {
    options.model = 8;
    options.standard = 1;
    // Twenty channels are configured, yet 16 is printed: the count comes back as 16 here, next to
    // the model and standard.
    options.channels = 20;
    const ProgramResult r = Run({"probe", StartDvr()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "login: accepted\nchannels: 16\nmodel: 8\nstandard: 1\n");
}

TEST_F(CliLinkTest, ProbeOfARefusingDvrFails) {
    options.loginResult = 3;
    const ProgramResult r = Run({"probe", StartDvr(), "--timeout", "3000"});
    EXPECT_EQ(r.exitCode, 1);
    // A refused login still prints its result on stdout before failing with exit code 1.
    EXPECT_EQ(r.out, "login: refused\n");
    EXPECT_NE(r.err.find("refused"), std::string::npos);
}

TEST_F(CliLinkTest, ProbeOfAClosedPortIsUnreachable) {
    uint16_t closedPort;
    {
        test::LoopbackListener gone;
        // The listener is destroyed at the end of the block, so nothing listens on the port when
        // probe tries it, and it fails with exit code 3.
        closedPort = gone.port();
    }
    const ProgramResult r = Run({"probe", "127.0.0.1:" + std::to_string(closedPort)});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("cannot reach"), std::string::npos);
}

TEST_F(CliLinkTest, ProbeWithoutAReplyTimesOut) {
    // The short 300 ms timeout keeps the test quick; no reply is exit code 1, unlike the 3 of an
    // address that can't be reached.
    test::LoopbackListener silent;  // accepts the connection, never answers
    const ProgramResult r =
        Run({"probe", "127.0.0.1:" + std::to_string(silent.port()), "--timeout", "300"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no login reply"), std::string::npos);
}

TEST_F(CliLinkTest, PtzRightLeavesExactlyPressAndStopInTheLog) {
    const ProgramResult r = Run({"ptz", StartDvr(), "right", "--hold", "100"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(WaitUntilServed());
    const std::vector<std::string> ptz = LoggedOfType(24);
    ASSERT_EQ(ptz.size(), 2u);
    // The press comes first and the stop second, and nothing else of this type is logged in
    // between.
    EXPECT_NE(ptz[0].find("\"payload\":\"00010101\""), std::string::npos) << ptz[0];
    EXPECT_NE(ptz[1].find("\"payload\":\"00630000\""), std::string::npos) << ptz[1];
}

TEST_F(CliLinkTest, PtzOnChannelThreeAddressesCameraIndexTwo) {
    const ProgramResult r = Run({"ptz", StartDvr(), "zoom-in", "--channel", "3", "--hold", "0"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(WaitUntilServed());
    const std::vector<std::string> ptz = LoggedOfType(24);
    ASSERT_EQ(ptz.size(), 2u);
    // Against the previous test the first payload byte goes from 00 to 02, so channel 3 gives
    // camera index 2; --hold 0 still sends both the press and the stop.
    EXPECT_NE(ptz[0].find("\"payload\":\"02010401\""), std::string::npos) << ptz[0];
    EXPECT_NE(ptz[1].find("\"payload\":\"02630000\""), std::string::npos) << ptz[1];
}

TEST_F(CliLinkTest, SelectSendsTheChannelAfterTheLogin) {
    const ProgramResult r = Run({"select", StartDvr(), "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(WaitUntilServed());
    const std::vector<std::string> selects = LoggedOfType(6);
    ASSERT_EQ(selects.size(), 2u);
    EXPECT_NE(selects[0].find("\"payload\":\"0100\""), std::string::npos) << selects[0];
    // The requested channel 3 is the second message of this type, after the first one sent with
    // the login.
    EXPECT_NE(selects[1].find("\"payload\":\"0300\""), std::string::npos) << selects[1];
}

TEST_F(CliLinkTest, FindAsksTheIpServerForTheMac) {
    options.ipServer = true;
    // Each lookup test uses its own loopback address because the port is fixed and can't tell
    // servers apart.
    options.ipServerAddress = "127.0.0.30";  // lookups always use port 12333
    StartDvr();
    const ProgramResult r = Run({"find", "--server", "127.0.0.30", "--mac", "0254564B0001"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("127.0.0.1:", 0), 0u) << r.out;
}

TEST_F(CliLinkTest, FindWithoutAServerIsUnreachable) {
    const ProgramResult r = Run({"find", "--server", "127.0.0.31", "--mac", "0254564B0001"});
    EXPECT_EQ(r.exitCode, 3);
}

TEST_F(CliLinkTest, ProbeOfADvrThatHangsUpBeforeTheReplySaysLinkLost) {
    test::LoopbackListener listener;
    std::thread dvr([&] {
        // Takes the call and the login request, then hangs up without a word.
        const test::ScopedFd viewer(listener.Accept(10000));
        // 34 bytes is the login request's size; once it is read the lambda returns and the
        // ScopedFd closes the connection, which is the hang-up.
        test::ReadFor(viewer.get(), 34, 10000);
    });
    const ProgramResult r =
        Run({"probe", "127.0.0.1:" + std::to_string(listener.port()), "--timeout", "60000"});
    // Joined after Run so that the thread has accepted, read and closed before the checks.
    dvr.join();
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("link lost"), std::string::npos) << r.err;
}

// A command that goes on using the link fails with "link lost" when the DVR hangs up
// after its login reply, rather than running on or reporting success.
struct HangUpCase {
    const char* name;
    std::vector<std::string> args;  // the address goes in after the command word
};

class CliHangUp : public CliLinkTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(CliHangUp, FailsSayingLinkLost) {
    options.faults.closeAfterFrames = 1;  // the login reply is the last frame
    std::vector<std::string> args = GetParam().args;
    // The simulator's address goes in right after the command word, as each case's args expects.
    args.insert(args.begin() + 1, StartDvr());
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("link lost"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliHangUp,
    ::testing::Values(HangUpCase{"PtzWhileHolding", {"ptz", "right", "--hold", "5000"}},
                      HangUpCase{"Listen", {"listen", "--seconds", "60", "--audio-out", "none"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadInput {
    std::vector<std::string> args;
    const char* message;
};

class CliLinkBadInput : public CliLinkTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(CliLinkBadInput, GetsAMessageAndExitCodeTwo) {
    const ProgramResult r = Run(GetParam().args);
    EXPECT_EQ(r.exitCode, 2);
    // A bad command line is refused before anything is printed on stdout.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// No name generator is given, so gtest names the cases by their index, 0 to 16.
INSTANTIATE_TEST_SUITE_P(
    Table, CliLinkBadInput,
    ::testing::Values(
        BadInput{{"find", "--server", "127.0.0.1", "--mac", "0254564B000"}, "12 hexadecimal"},
        BadInput{{"find", "--server", "127.0.0.1", "--mac", "0254564B00G1"}, "12 hexadecimal"},
        BadInput{{"find", "--mac", "0254564B0001"}, "--server"},
        BadInput{{"probe", "127.0.0.1:0"}, "port must be"},
        BadInput{{"probe", "127.0.0.1:65536"}, "port must be"},
        BadInput{{"probe", "127.0.0.1: 5400"}, "port must be"},
        BadInput{{"ptz", "127.0.0.1:5400", "left", "--hold", "+5"}, "--hold must be"},
        BadInput{{"probe", "127.0.0.1", "--timeout", "0"}, "--timeout must be"},
        BadInput{{"ptz", "127.0.0.1:5400", "spin"}, "unknown action"},
        BadInput{{"ptz", "127.0.0.1:5400", "left", "--channel", "17"}, "--channel must be"},
        BadInput{{"ptz", "127.0.0.1:5400", "left", "--channel", "0"}, "--channel must be"},
        BadInput{{"select", "127.0.0.1:5400", "0"}, "channel must be"},
        BadInput{{"select", "127.0.0.1:5400", "17"}, "channel must be"},
        BadInput{{"probe"}, "HOST"},
        BadInput{{"snapshot", "127.0.0.1:5400", "--out", "/nonexistent/folder"}, "existing folder"},
        BadInput{{"watch", "127.0.0.1:5400", "--seconds", "0"}, "--seconds must be"},
        BadInput{{"listen", "127.0.0.1:5400", "--seconds", "-1"}, "--seconds must be"}));

}  // namespace
}  // namespace tavik
