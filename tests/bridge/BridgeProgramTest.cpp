// tavik-bridge as a user runs it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/LibavRtspClient.h"
#include "platform/Version.h"
#include "support/Loopback.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik::bridge {
namespace {

using test::RunProgram;
using test::TempDir;
using test::WaitUntil;

// Each program run is stopped after kRunLimitSeconds; kWaitMs bounds each wait for output, for a
// picture or for the program's exit.
constexpr int kRunLimitSeconds = 60;
constexpr int kWaitMs = 30000;

// The program is built with the same sanitizers as this test; its leak check at the end
// needs what this process has by default (SanitizerOptions.cpp).
void PassSanitizerOptions() {
    // Appends fast_unwind_on_malloc=0 unless ASAN_OPTIONS already names that key, and keeps what
    // was there, so "detect_leaks=1" becomes "detect_leaks=1:fast_unwind_on_malloc=0". setenv
    // overwrites the variable, so programs started afterwards inherit it.
    const char* given = std::getenv("ASAN_OPTIONS");
    std::string options = given != nullptr ? given : "";
    if (options.find("fast_unwind_on_malloc") == std::string::npos) {
        options += (options.empty() ? "" : ":") + std::string("fast_unwind_on_malloc=0");
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    }
}

struct BadRun {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* errorHas;
};

class BadInput : public ::testing::TestWithParam<BadRun> {};

TEST_P(BadInput, EndsWithAReasonAndANonZeroExit) {
    PassSanitizerOptions();
    TempDir dir;
    // Four junk bytes as setup.bin, so the case that passes --home DIR meets a file it cannot read
    // as a setup.
    TempDir::WriteFile(dir / "setup.bin", {'j', 'u', 'n', 'k'});
    std::vector<std::string> argv{TAVIK_BRIDGE_PATH};
    for (std::string arg : GetParam().args) {
        // The literal argument "DIR" becomes the temporary folder's path; the program also runs
        // with that folder as its working directory.
        argv.push_back(arg == "DIR" ? dir.path() : arg);
    }
    const test::ProgramResult result = RunProgram(argv, dir.path(), kRunLimitSeconds);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
    EXPECT_NE(result.err.find(GetParam().errorHas), std::string::npos) << result.err;
}

// Command-line mistakes end with exit code 2; a setup.bin that cannot be read ends with 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(BadRun{"UnknownOption", {"--frobnicate"}, 2, "unknown option --frobnicate"},
                      BadRun{"MissingValue", {"--listen"}, 2, "--listen needs a value"},
                      BadRun{"BadPort", {"--listen", "127.0.0.1:70000"}, 2, "--listen wants"},
                      BadRun{"UnreadablePasswordFile",
                             {"--user", "bob", "--password-file", "/nonexistent/pw"},
                             2,
                             "cannot read the password file"},
                      BadRun{"DamagedSetupBin", {"--home", "DIR"}, 1, "damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

// As every program answers them: one line of name and version, and a help that starts
// with its usage line and fits 80 columns (which help2man turns into the man page).
TEST(BridgeProgram, VersionAndHelpAnswerAsEveryProgramDoes) {
    TempDir dir;
    const test::ProgramResult version =
        RunProgram({TAVIK_BRIDGE_PATH, "--version"}, dir.path(), kRunLimitSeconds);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, std::string("tavik-bridge ") + kVersion + "\n");
    const test::ProgramResult help =
        RunProgram({TAVIK_BRIDGE_PATH, "--help"}, dir.path(), kRunLimitSeconds);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    // rfind from position 0 checks that the help starts with this text.
    EXPECT_EQ(help.out.rfind("Usage: tavik-bridge ", 0), 0u) << help.out;
    std::istringstream lines(help.out);
    // Every line of the help must fit, not only the usage line.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(BridgeProgram, AnAddressInUseEndsWithAReason) {
    PassSanitizerOptions();
    TempDir dir;
    // The listener holds a loopback port first, so the bridge's own listen on that address fails,
    // and it must end with 1 and name the address.
    test::LoopbackListener taken;
    ASSERT_TRUE(taken.ok());
    const std::string address = "127.0.0.1:" + std::to_string(taken.port());
    const test::ProgramResult result = RunProgram(
        {TAVIK_BRIDGE_PATH, "--demo", "--listen", address}, dir.path(), kRunLimitSeconds);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("cannot listen on " + address), std::string::npos) << result.err;
}

TEST(BridgeProgram, ListPrintsEveryUrlAndEnds) {
    PassSanitizerOptions();
    TempDir dir;
    // A home folder with no setup.bin yields an empty list and a zero exit.
    const test::ProgramResult empty = RunProgram(
        {TAVIK_BRIDGE_PATH, "--home", dir.path(), "--list"}, dir.path(), kRunLimitSeconds);
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(empty.out, "");

    const test::ProgramResult demo =
        RunProgram({TAVIK_BRIDGE_PATH, "--demo", "--list", "--listen", "127.0.0.1:9000"},
                   dir.path(), kRunLimitSeconds);
    EXPECT_EQ(demo.exitCode, 0) << demo.err;
    // The URLs are built from the --listen address, and the demo DVR is reachable both by name and
    // by number, with the channel after the last slash; channel 4 must be listed too.
    EXPECT_NE(demo.out.find("rtsp://127.0.0.1:9000/Demo-DVR/1\nrtsp://127.0.0.1:9000/1/1\n"),
              std::string::npos)
        << demo.out;
    EXPECT_NE(demo.out.find("rtsp://127.0.0.1:9000/1/4\n"), std::string::npos) << demo.out;
}

TEST(BridgeProgram, TheDemoIsServedUntilSigtermEndsItCleanly) {
    PassSanitizerOptions();
    TempDir dir;
    const test::SpawnedProgram bridge =
        test::SpawnProgram({TAVIK_BRIDGE_PATH, "--demo", "--listen", "127.0.0.1:0", "--verbose"},
                           dir.path(), "bridge");
    ASSERT_GT(bridge.pid, 0);
    std::string url;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string out = test::ReadText(bridge.outPath);
            const size_t end = out.find('\n');
            url = end == std::string::npos ? "" : out.substr(0, end);
            return !url.empty();
        },
        kWaitMs));
    EXPECT_EQ(url.rfind("rtsp://127.0.0.1:", 0), 0u) << url;
    {
        test::LibavRtspClient client;
        ASSERT_EQ(client.Open(url, kWaitMs), 0) << url;
        test::LibavRtspClient::Picture picture;
        EXPECT_TRUE(client.NextPicture(&picture, kWaitMs));
        // A client still connected is closed with the rest.
        ASSERT_EQ(kill(bridge.pid, SIGTERM), 0);
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the bridge has exited, and only then
        // fills status.
        ASSERT_TRUE(WaitUntil([&] { return waitpid(bridge.pid, &status, WNOHANG) == bridge.pid; },
                              kWaitMs));
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << test::ReadText(bridge.errPath);
    }
    // With --verbose, the bridge's error output names the connection; it is read after the exit,
    // when the file is complete.
    EXPECT_NE(test::ReadText(bridge.errPath).find("client 1 came"), std::string::npos);
}

}  // namespace
}  // namespace tavik::bridge
