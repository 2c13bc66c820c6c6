/*
 * Tests ParseViewerOptions, which turns the argument words into a ViewerOptions and returns Ok,
 * Help, Version or Error, filling the error string on Error. The tests check the defaults, each
 * option in both the "--opt value" and "--opt=value" spellings, and the optional layout name of
 * --wall. They also check refusals, where the error text only has to contain a given fragment. The
 * parameterized suites take each case's test name from its name field.
 */
#include "viewer/ViewerOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavik::viewer {
namespace {

// Passes straight through to ParseViewerOptions, so each test reads as one call with the same
// three arguments.
ParseResult Parse(const std::vector<std::string>& args, ViewerOptions* options,
                  std::string* error) {
    return ParseViewerOptions(args, options, error);
}

TEST(ViewerOptionsTest, DefaultsWithoutArguments) {
    ViewerOptions o;
    std::string error;
    // With no arguments the parse still succeeds; the 480x800 default is the same size the harness
    // opens its window with.
    ASSERT_EQ(Parse({}, &o, &error), ParseResult::Ok);
    EXPECT_EQ(o.screenWidth, 480);
    EXPECT_EQ(o.screenHeight, 800);
    EXPECT_TRUE(o.home.empty());
    EXPECT_FALSE(o.demo);
    EXPECT_FALSE(o.verbose);
    EXPECT_TRUE(o.reconnect);
}

TEST(ViewerOptionsTest, EveryOptionInBothSpellings) {
    ViewerOptions o;
    std::string error;
    // The spellings are mixed on purpose: --home, --audio-out and --screenshot take the next word,
    // while --screen and --audio-in use '='. --screenshot is accepted here only because --demo is
    // also given and --wall is not.
    ASSERT_EQ(
        Parse({"--home", "/tmp/h", "--screen=240x320", "--audio-out", "null", "--audio-in=none",
               "--demo", "--verbose", "--screenshot", "shot.png", "--no-reconnect"},
              &o, &error),
        ParseResult::Ok)
        << error;
    EXPECT_EQ(o.home, "/tmp/h");
    EXPECT_EQ(o.screenWidth, 240);
    EXPECT_EQ(o.screenHeight, 320);
    EXPECT_EQ(o.audioOut, "null");
    EXPECT_EQ(o.audioIn, "none");
    EXPECT_TRUE(o.demo);
    EXPECT_TRUE(o.verbose);
    EXPECT_EQ(o.screenshot, "shot.png");
    EXPECT_FALSE(o.reconnect);
}

struct WallCase {
    const char* name;
    std::vector<std::string> args;
    const char* layout;
};

class WallOptionTest : public ::testing::TestWithParam<WallCase> {};

// --wall takes a layout's name as its next word or after "=", or none.
TEST_P(WallOptionTest, OpensTheWallWithTheLayoutNamed) {
    const WallCase& c = GetParam();
    ViewerOptions o;
    std::string error;
    ASSERT_EQ(Parse(c.args, &o, &error), ParseResult::Ok) << error;
    EXPECT_TRUE(o.wall);
    EXPECT_EQ(o.wallLayout, c.layout);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, WallOptionTest,
    ::testing::Values(WallCase{"Alone", {"--wall"}, ""},
                      WallCase{"BeforeAnotherOption", {"--wall", "--demo"}, ""},
                      WallCase{"WithName", {"--wall", "Front door"}, "Front door"},
                      WallCase{"WithNameAfterEquals", {"--demo", "--wall=Lobby"}, "Lobby"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ViewerOptionsTest, LowLatencyIsAnOptionOfTheWindow) {
    ViewerOptions o;
    std::string error;
    ASSERT_EQ(Parse({}, &o, &error), ParseResult::Ok);
    EXPECT_FALSE(o.lowLatency);
    // The same ViewerOptions is parsed into a second time; the second parse is what sets
    // lowLatency to true.
    ASSERT_EQ(Parse({"--low-latency"}, &o, &error), ParseResult::Ok);
    EXPECT_TRUE(o.lowLatency);
}

TEST(ViewerOptionsTest, HelpAndVersionWinOverWhatFollows) {
    ViewerOptions o;
    std::string error;
    // --help ends the parse before the unknown --bogus is seen, so Help comes back rather than
    // Error.
    EXPECT_EQ(Parse({"--help", "--bogus"}, &o, &error), ParseResult::Help);
    EXPECT_EQ(Parse({"--version"}, &o, &error), ParseResult::Version);
}

struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;  // part of the error text
};

class BadViewerOptionsTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadViewerOptionsTest, IsRefusedWithAClearMessage) {
    ViewerOptions o;
    std::string error;
    EXPECT_EQ(Parse(GetParam().args, &o, &error), ParseResult::Error);
    // Only a substring of the error is checked, so the message may carry more text; the whole
    // error is printed when the fragment is missing.
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// For --screen, a value without 'x' or with a leading '-' gets the WIDTHxHEIGHT message, a
// non-number is quoted back, and each side must lie from 120 to 8192, so both 100 and 99999 fail.
// An empty value after '=' counts as missing. --screenshot needs --demo and is refused together
// with --wall.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadViewerOptionsTest,
    ::testing::Values(
        BadCase{"Unknown", {"--fullscreen"}, "unknown option '--fullscreen'"},
        BadCase{"Positional", {"dvr"}, "unknown option 'dvr'"},
        BadCase{"HomeWithoutFolder", {"--home"}, "--home needs a folder"},
        BadCase{"EmptyHome", {"--home="}, "--home needs a folder"},
        BadCase{"ScreenWithoutX", {"--screen", "480"}, "WIDTHxHEIGHT"},
        BadCase{"ScreenNotANumber", {"--screen", "ax800"}, "not 'ax800'"},
        BadCase{"ScreenNegative", {"--screen", "-480x800"}, "WIDTHxHEIGHT"},
        BadCase{"ScreenTooSmall", {"--screen", "100x800"}, "120 to 8192"},
        BadCase{"ScreenTooLarge", {"--screen", "480x99999"}, "120 to 8192"},
        BadCase{"FlagWithValue", {"--demo=yes"}, "--demo takes no value"},
        BadCase{"NoReconnectWithValue", {"--no-reconnect=1"}, "--no-reconnect takes no value"},
        BadCase{"AudioOutEmpty", {"--audio-out", ""}, "needs a device name"},
        BadCase{"ScreenshotWithoutDemo", {"--screenshot", "a.png"}, "only with --demo"},
        BadCase{"WallWithEmptyName", {"--wall="}, "--wall= needs a layout's name"},
        BadCase{"ScreenshotOfTheWall",
                {"--demo", "--wall", "--screenshot", "a.png"},
                "not with --wall"},
        BadCase{"LowLatencyWithValue", {"--low-latency=1"}, "--low-latency takes no value"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavik::viewer
