// tavik-cli dvr, run as a user would run it, on a private --home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

extern char** environ;

namespace tavik {
namespace {

using test::TempDir;

struct CliResult {
    int exitCode = -1;  // -1 when it did not end in time or could not start
    std::string out;
    std::string err;
};

class DvrCommandTest : public ::testing::Test {
protected:
    // Runs tavik-cli with args and --home, waiting at most 30 s.
    CliResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), TAVIK_CLI_PATH);
        args.push_back("--home");
        args.push_back(dir / "home");
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        const std::string outPath = dir / "stdout";
        const std::string errPath = dir / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        CliResult result;
        if (spawned != 0) {
            return result;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::vector<uint8_t> out = TempDir::ReadFile(outPath);
        const std::vector<uint8_t> err = TempDir::ReadFile(errPath);
        result.out.assign(out.begin(), out.end());
        result.err.assign(err.begin(), err.end());
        return result;
    }

    TempDir dir;
};

TEST_F(DvrCommandTest, AddingHomeThreeTimesListsHomeHome01AndHome02) {
    std::string printed;
    for (int i = 0; i < 3; ++i) {
        const CliResult added = Run({"dvr", "add", "Home", "--ip", "127.0.0.1"});
        ASSERT_EQ(added.exitCode, 0) << added.err;
        printed += added.out;
    }
    EXPECT_EQ(printed, "Home\nHome_01\nHome_02\n") << "each add prints the name it got";

    const CliResult listed = Run({"dvr", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "Home\tStatic IP 127.0.0.1:5400\n"
              "Home_01\tStatic IP 127.0.0.1:5400\n"
              "Home_02\tStatic IP 127.0.0.1:5400\n");
}

TEST_F(DvrCommandTest, AMacEntryAndTheJsonListShowEveryField) {
    ASSERT_EQ(Run({"dvr", "add", "B\xC3\xBCro", "--ip", "127.0.0.2", "--port", "6000", "--password",
                   "pw", "--mac", "0011AABBCCDD", "--server", "127.0.0.3"})
                  .exitCode,
              0);

    const CliResult listed = Run({"dvr", "list", "--json"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "[\n  {\"name\": \"B\xC3\xBCro\", \"connectType\": 0, \"address\": \"127.0.0.2\", "
              "\"port\": 6000, \"mac\": \"0011AABBCCDD\", \"serverAddress\": \"127.0.0.3\", "
              "\"hasPassword\": true}\n]\n");
}

TEST_F(DvrCommandTest, RemoveTakesOneDvrAndRefusesUnknownNamesAndNew) {
    Run({"dvr", "add", "Home", "--ip", "127.0.0.1"});
    Run({"dvr", "add", "Office", "--ip", "127.0.0.1"});

    EXPECT_EQ(Run({"dvr", "remove", "Home"}).exitCode, 0);
    const CliResult unknown = Run({"dvr", "remove", "Home"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("no DVR named 'Home'"), std::string::npos) << unknown.err;
    EXPECT_EQ(Run({"dvr", "remove", "NEW"}).exitCode, 1);
    EXPECT_EQ(Run({"dvr", "list"}).out, "Office\tStatic IP 127.0.0.1:5400\n");
}

struct BadLine {
    const char* label;
    std::vector<std::string> args;
    const char* message;  // part of what stderr must say
};

class DvrCommandBadLine : public DvrCommandTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(DvrCommandBadLine, FailsWithAMessageAndChangesNothing) {
    const CliResult result = Run(GetParam().args);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(Run({"dvr", "list"}).out, "") << "no DVR was added";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DvrCommandBadLine,
    ::testing::Values(
        BadLine{"MissingName", {"dvr", "add", "--ip", "127.0.0.1"}, "needs the NAME"},
        BadLine{"MissingAddress", {"dvr", "add", "Home"}, "needs --ip"},
        BadLine{"PortAbove65535",
                {"dvr", "add", "Home", "--ip", "127.0.0.1", "--port", "70000"},
                "port must be a whole number from 1 to 65535"},
        BadLine{"PortNotANumber",
                {"dvr", "add", "Home", "--ip", "127.0.0.1", "--port", "80x"},
                "port must be a whole number"},
        BadLine{"MacTooShort",
                {"dvr", "add", "Home", "--ip", "127.0.0.1", "--mac", "0011AABBCC", "--server",
                 "127.0.0.1"},
                "MAC must be 12 hexadecimal digits"},
        BadLine{"MacNotHex",
                {"dvr", "add", "Home", "--ip", "127.0.0.1", "--mac", "0011AABBCCZZ", "--server",
                 "127.0.0.1"},
                "MAC must be 12 hexadecimal digits"},
        BadLine{"MacWithoutServer", {"dvr", "add", "Home", "--mac", "0011AABBCCDD"}, "--server"},
        BadLine{"NameTooLong",
                {"dvr", "add", std::string(100, 'n'), "--ip", "127.0.0.1"},
                "longer than 99"},
        BadLine{"RemoveWithoutName", {"dvr", "remove"}, "needs the NAME"},
        BadLine{"UnknownAction", {"dvr", "rename", "Home"}, "unknown dvr action"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(DvrCommandTest, AFileOfAnotherFormatIsNotReplaced) {
    std::filesystem::create_directories(dir / "home");
    const std::vector<uint8_t> foreign = {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 's', 't'};
    TempDir::WriteFile(dir / "home/setup.bin", foreign);

    const CliResult added = Run({"dvr", "add", "Home", "--ip", "127.0.0.1"});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_NE(added.err.find("not changed"), std::string::npos) << added.err;
    EXPECT_EQ(TempDir::ReadFile(dir / "home/setup.bin"), foreign);
}

}  // namespace
}  // namespace tavik
