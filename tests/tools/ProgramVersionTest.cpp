// Every command-line program answers --version with one line: its name and the build's version.
#include <gtest/gtest.h>

#include <string>

#include "platform/Version.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

// Each case pairs the name the program must print with the path of its built executable.
struct Program {
    const char* name;
    const char* path;
};

class ProgramVersionTest : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramVersionTest, PrintsItsNameAndTheVersionOnOneLine) {
    test::TempDir dir;
    const test::ProgramResult result =
        test::RunProgram({GetParam().path, "--version"}, dir.path(), 30);
    // The program's error output goes into the failure message, so a nonzero exit shows why.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Exactly one line is expected, for example "tavik-cli " followed by kVersion and a newline,
    // with nothing before or after.
    EXPECT_EQ(result.out, std::string(GetParam().name) + " " + kVersion + "\n");
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramVersionTest,
                         ::testing::Values(Program{"tavik-cli", TAVIK_CLI_PATH},
                                           Program{"tavik-dvr-sim", TAVIK_DVR_SIM_PATH}),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             std::string name = info.param.name;
                             // Test names may not hold hyphens, so "tavik-dvr-sim" becomes
                             // "tavikdvrsim".
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
}  // namespace tavik
