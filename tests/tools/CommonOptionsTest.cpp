// What every command-line program answers the same way: --version with one line of its name
// and the build's version, --help with a text that starts with its usage line and fits a
// terminal of 80 columns, as help2man and a reader expect; likewise tavik-cli's commands.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/Version.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

struct Program {
    const char* name;
    const char* path;
};

class CommonOptionsTest : public ::testing::TestWithParam<Program> {
protected:
    test::ProgramResult Run(const char* option) {
        return test::RunProgram({GetParam().path, option}, dir.path(), 30);
    }

    test::TempDir dir;
};

TEST_P(CommonOptionsTest, VersionPrintsTheNameAndTheVersionOnOneLine) {
    const test::ProgramResult result = Run("--version");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, std::string(GetParam().name) + " " + kVersion + "\n");
    EXPECT_EQ(result.err, "");
}

TEST_P(CommonOptionsTest, HelpStartsWithTheUsageLineAndFitsEightyColumns) {
    const test::ProgramResult result = Run("--help");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out.rfind(std::string("Usage: ") + GetParam().name + " ", 0), 0u)
        << result.out;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    EXPECT_NE(result.out.find("--version"), std::string::npos);
}

// Each command's own help, as "tavik-cli COMMAND --help" shows it, for every command the
// overall help lists.
TEST(CliCommandHelpTest, EveryCommandsHelpStartsWithItsUsageAndFitsEightyColumns) {
    test::TempDir dir;
    const test::ProgramResult overall =
        test::RunProgram({TAVIK_CLI_PATH, "--help"}, dir.path(), 30);
    ASSERT_EQ(overall.exitCode, 0) << overall.err;
    std::istringstream lines(overall.out.substr(overall.out.find("\nCommands")));
    std::vector<std::string> commands;
    for (std::string line; std::getline(lines, line) && (commands.empty() || !line.empty());) {
        if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ') {
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    EXPECT_GE(commands.size(), 10u) << overall.out;
    for (const std::string& command : commands) {
        const test::ProgramResult help =
            test::RunProgram({TAVIK_CLI_PATH, command, "--help"}, dir.path(), 30);
        EXPECT_EQ(help.exitCode, 0) << command << ": " << help.err;
        EXPECT_EQ(help.out.rfind("Usage: tavik-cli " + command + " ", 0), 0u) << help.out;
        std::istringstream helpLines(help.out);
        for (std::string line; std::getline(helpLines, line);) {
            EXPECT_LE(line.size(), 80u) << command << ": " << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CommonOptionsTest,
                         ::testing::Values(Program{"tavik-cli", TAVIK_CLI_PATH},
                                           Program{"tavik-dvr-sim", TAVIK_DVR_SIM_PATH}),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             std::string name = info.param.name;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace tavik
