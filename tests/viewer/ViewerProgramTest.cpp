// tavik-viewer run as a program, as a user or a desktop starts it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "platform/Version.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik::test {
namespace {

// Upper bound, in seconds, on each child run and on the wait for the viewer's exit after SIGTERM;
// a hung viewer fails the test instead of stalling it.
constexpr int kProgramLimitSeconds = 120;

class ViewerProgramTest : public ::testing::Test {
protected:
    // Each test starts the viewer on Qt's offscreen platform unless it unsets QT_QPA_PLATFORM
    // itself; the 1 overwrites any value inherited from the environment.
    void SetUp() override { setenv("QT_QPA_PLATFORM", "offscreen", 1); }

    ProgramResult Run(std::vector<std::string> args) {
        // Puts the viewer's path first, as the program name, and runs it in the test's own
        // temporary folder.
        args.insert(args.begin(), TAVIK_VIEWER_PATH);
        return RunProgram(args, dir.path(), kProgramLimitSeconds);
    }

    TempDir dir;
};

TEST_F(ViewerProgramTest, HelpAndVersionNeedNoDisplay) {
    // With all three display variables gone no platform can open a window, yet --help and
    // --version must still print and exit with 0.
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const ProgramResult help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: tavik-viewer"), std::string::npos);
    EXPECT_NE(help.out.find("--screen WxH"), std::string::npos);
    EXPECT_NE(help.out.find("--no-reconnect"), std::string::npos);
    EXPECT_NE(help.out.find("--wall [NAME]"), std::string::npos);
    EXPECT_NE(help.out.find("--low-latency"), std::string::npos);
    std::istringstream lines(help.out);
    // Every help line must fit an 80-column terminal; a longer line is printed with the failure.
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
    }
    const ProgramResult version = Run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("tavik-viewer ") + kVersion + "\n");
}

TEST_F(ViewerProgramTest, ABadOptionIsNamedAndEndsWithExitCode2) {
    // "480by800" has no 'x', so the parse fails; the message goes to stderr and the exit code is
    // 2.
    const ProgramResult result = Run({"--screen", "480by800"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--screen needs WIDTHxHEIGHT"), std::string::npos) << result.err;
}

TEST_F(ViewerProgramTest, AWallLayoutNotSavedIsNamedAndEndsWithExitCode2) {
    // The fresh home folder holds no wall layout at all, so the name "Nowhere" cannot be found and
    // the run ends like a bad option.
    const ProgramResult result = Run({"--home", dir.path(), "--wall", "Nowhere"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("no wall layout is saved as 'Nowhere'"), std::string::npos)
        << result.err;
}

TEST_F(ViewerProgramTest, WithoutADisplayItSaysSoInsteadOfAborting) {
    unsetenv("QT_QPA_PLATFORM");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // A run that needs a window ends with exit code 1 and a "no display" message on stderr.
    const ProgramResult result = Run({"--home", dir.path()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no display"), std::string::npos) << result.err;
}

TEST_F(ViewerProgramTest, TheDemoWithoutADisplaySavesAScreenshotOfLivePictures) {
    const std::string shot = dir / "demo.png";
    setenv("TMPDIR", dir.path().c_str(), 1);  // the demo's home folder goes there too
    const ProgramResult result = Run({"--demo", "--audio-out", "null", "--screenshot", shot});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("screenshot: " + shot), std::string::npos) << result.out;
    const QImage image(QString::fromStdString(shot));
    // No --screen is given, so the screenshot has the default 480x800 size.
    ASSERT_EQ(image.size(), QSize(480, 800));
    // The status line shows a picture's caption: white text on black from x = 5.
    int white = 0;
    // Counts bright pixels on row 97 (87 + 10) from x = 5 to 199; a single one with lightness
    // above 200 shows that caption text was drawn.
    for (int x = 5; x < 200; ++x) {
        white += image.pixelColor(x, 87 + 10).lightness() > 200 ? 1 : 0;
    }
    EXPECT_GT(white, 0);
    // The demo's home folder is the text after "home folder " (12 characters) up to the first
    // newline of the output; it is removed so nothing is left behind in TMPDIR.
    const std::string home =
        result.out.substr(result.out.find("home folder ") + 12,
                          result.out.find('\n') - result.out.find("home folder ") - 12);
    std::filesystem::remove_all(home);
}

TEST_F(ViewerProgramTest, SigtermClosesTheWindowInOrderAndSavesTheList) {
    const std::string home = dir / "home";
    SpawnedProgram viewer = SpawnProgram({TAVIK_VIEWER_PATH, "--home", home}, dir.path(), "viewer");
    ASSERT_GT(viewer.pid, 0);
    // The Picture folder is made at start-up, after the signals are taken over.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(home + "/Picture"); }));
    // SIGTERM is sent only after the Picture folder exists, so the viewer has already taken over
    // its signals.
    kill(viewer.pid, SIGTERM);
    int status = 0;
    // waitpid with WNOHANG is polled, so a viewer that never exits fails the wait instead of
    // blocking the test.
    ASSERT_TRUE(WaitUntil([&] { return waitpid(viewer.pid, &status, WNOHANG) == viewer.pid; },
                          kProgramLimitSeconds * 1000));
    // A clean exit with 0 and a setup.bin in the home folder show that the window closed in order;
    // stderr is printed on failure.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(viewer.errPath);
    EXPECT_TRUE(std::filesystem::exists(home + "/setup.bin"));
}

}  // namespace
}  // namespace tavik::test
