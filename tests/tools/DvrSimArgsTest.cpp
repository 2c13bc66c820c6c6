/*
 * Checks ParseDvrSimArgs, which turns an argument list into a DvrSimCommandLine: the simulator's
 * DvrSimOptions plus the verbose, version and help flags. Problems come back as a false return
 * with a message in the error string. The tests cover the defaults for an empty list, both the
 * "--name value" and "--name=value" spellings, every option reaching its field, --version parsed
 * beside other options, and a table of refused inputs. Each refused input must fail and its
 * message must contain a given fragment.
 */
#include "dvr-sim/DvrSimArgs.h"

#include <gtest/gtest.h>

namespace tavik::sim {
namespace {

// An empty argument list must succeed and leave every field at its default.
TEST(DvrSimArgs, DefaultsAreTheStandardDvr) {
    DvrSimCommandLine c;
    std::string error;
    ASSERT_TRUE(ParseDvrSimArgs({}, &c, &error));
    EXPECT_EQ(c.options.port, 5400);
    EXPECT_EQ(c.options.address, "127.0.0.1");
    EXPECT_EQ(c.options.channels, 4);
    EXPECT_EQ(c.options.loginResult, 1);
    // Compare the LoginReplyTest cases: model 1 with standard 0 gives 0x10, and model 8 with
    // standard 1 gives 0x81.
    EXPECT_EQ(c.options.FormatByte(), 0x10);
    EXPECT_FALSE(c.options.ipServer);
    EXPECT_EQ(c.options.resolutionCode, 2) << "352 x 288";
}

// The same command line is parsed twice. The second parse must overwrite resolutionCode (0 back to
// 2), so parsing sets fields rather than only filling empty ones.
TEST(DvrSimArgs, SizeChoosesTheResolutionCode) {
    DvrSimCommandLine c;
    std::string error;
    ASSERT_TRUE(ParseDvrSimArgs({"--size", "d1"}, &c, &error)) << error;
    EXPECT_EQ(c.options.resolutionCode, 0);
    ASSERT_TRUE(ParseDvrSimArgs({"--size=cif"}, &c, &error)) << error;
    EXPECT_EQ(c.options.resolutionCode, 2);
}

// Every option appears once, mostly with values away from its default, so a value routed to the
// wrong field shows up.
TEST(DvrSimArgs, EveryOptionReachesTheOptions) {
    DvrSimCommandLine c;
    std::string error;
    // Port 0 is accepted; the program tests pass it so that the simulator prints the port it
    // actually listens on.
    ASSERT_TRUE(ParseDvrSimArgs({"--port",
                                 "0",
                                 "--log=/tmp/x.jsonl",
                                 "--channels",
                                 "20",
                                 "--login-result",
                                 "-1",
                                 "--model",
                                 "8",
                                 "--standard",
                                 "ntsc",
                                 "--fps",
                                 "10",
                                 "--audio-clock-skew",
                                 "-1000",
                                 "--ip-server",
                                 "--mac",
                                 "001a2B3c4D5e",
                                 "--ip-server-address",
                                 "127.0.0.9",
                                 "--address",
                                 "127.1.2.3",
                                 "--garbage",
                                 "2",
                                 "--bad-crc-every",
                                 "5",
                                 "--oversized-every",
                                 "7",
                                 "--media-before-login",
                                 "--close-after",
                                 "9",
                                 "--stall-after",
                                 "11",
                                 "--verbose"},
                                &c, &error))
        << error;
    const DvrSimOptions& o = c.options;
    EXPECT_EQ(o.port, 0);
    EXPECT_EQ(o.logPath, "/tmp/x.jsonl");
    EXPECT_EQ(o.channels, 20);
    EXPECT_EQ(o.loginResult, -1);
    // Model 8 with the ntsc standard must give format byte 0x81, where the defaults give 0x10.
    EXPECT_EQ(o.FormatByte(), 0x81);
    EXPECT_EQ(o.fps, 10);
    EXPECT_EQ(o.audioClockSkewPpm, -1000);
    EXPECT_TRUE(o.ipServer);
    // The MAC text mixes upper and lower case hex digits. Each pair of digits becomes one byte, in
    // order: "1a" gives 0x1A and "2B" gives 0x2B.
    EXPECT_EQ(o.mac, (std::array<uint8_t, 6>{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(o.ipServerAddress, "127.0.0.9");
    EXPECT_EQ(o.address, "127.1.2.3");
    EXPECT_EQ(o.faults.garbageBytes, 2);
    EXPECT_EQ(o.faults.badCrcEvery, 5);
    EXPECT_EQ(o.faults.oversizedEvery, 7);
    EXPECT_TRUE(o.faults.mediaBeforeLogin);
    EXPECT_EQ(o.faults.closeAfterFrames, 9);
    EXPECT_EQ(o.faults.stallAfterFrames, 11);
    EXPECT_TRUE(c.verbose);
}

// --version only sets a flag; it neither stops the parse nor clears help.
TEST(DvrSimArgs, VersionIsAFlagBesideTheOtherOptions) {
    DvrSimCommandLine c;
    std::string error;
    ASSERT_TRUE(ParseDvrSimArgs({"--version"}, &c, &error)) << error;
    EXPECT_TRUE(c.version);
    EXPECT_FALSE(c.help);

    DvrSimCommandLine both;
    // Options before and after --version are still applied.
    ASSERT_TRUE(ParseDvrSimArgs({"--port", "0", "--version", "--verbose"}, &both, &error)) << error;
    EXPECT_TRUE(both.version);
    EXPECT_EQ(both.options.port, 0);
    EXPECT_TRUE(both.verbose);
}

// One refused command line, and a fragment its error message must contain.
struct BadCase {
    std::vector<std::string> args;
    std::string messagePart;
};

class DvrSimBadArgs : public ::testing::TestWithParam<BadCase> {};

// The returned error is checked only for the fragment, so the rest of the wording may change.
TEST_P(DvrSimBadArgs, AreRefusedWithAClearMessage) {
    DvrSimCommandLine c;
    std::string error;
    EXPECT_FALSE(ParseDvrSimArgs(GetParam().args, &c, &error));
    // The error text is printed on failure so a wrong message can be read straight from the
    // output.
    EXPECT_NE(error.find(GetParam().messagePart), std::string::npos) << error;
}

// The two ranges spelled out are port 0 to 65535 and audio skew -100000 to 100000. Elsewhere the
// limits are only probed from outside: 20 channels pass but 128 fail, model 8 passes but 16 fails,
// and a skip interval of 0 fails. Addresses other than loopback are refused, as is a value given
// to a flag. An unknown option is named whether it is followed by a value, by another flag or by
// nothing, and a bare word is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, DvrSimBadArgs,
    ::testing::Values(BadCase{{"--port", "65536"}, "--port wants a whole number from 0 to 65535"},
                      BadCase{{"--port", "12ab"}, "not '12ab'"},
                      BadCase{{"--port"}, "--port needs a value"},
                      BadCase{{"--channels", "128"}, "--channels"},
                      BadCase{{"--login-result", "200"}, "--login-result"},
                      BadCase{{"--model", "16"}, "--model"},
                      BadCase{{"--standard", "secam"}, "pal or ntsc"},
                      BadCase{{"--size", "4cif"}, "--size wants cif or d1, not '4cif'"},
                      BadCase{{"--mac", "00112233445"}, "12 hexadecimal digits"},
                      BadCase{{"--mac", "00112233445G"}, "12 hexadecimal digits"},
                      BadCase{{"--address", "0.0.0.0"}, "loopback"},
                      BadCase{{"--ip-server-address", "192.168.1.10"}, "loopback"},
                      BadCase{{"--garbage", "1025"}, "--garbage"},
                      BadCase{{"--audio-clock-skew", "100001"},
                              "--audio-clock-skew wants a whole number from -100000 to 100000"},
                      BadCase{{"--bad-crc-every", "0"}, "--bad-crc-every"},
                      BadCase{{"--ip-server=yes"}, "takes no value"},
                      BadCase{{"--frobnicate", "1"}, "unknown option --frobnicate"},
                      BadCase{{"--frobnicate"}, "unknown option --frobnicate"},
                      BadCase{{"--frobnicate", "--verbose"}, "unknown option --frobnicate"},
                      BadCase{{"--version=2"}, "--version takes no value"},
                      BadCase{{"5400"}, "unexpected argument '5400'"}));

}  // namespace
}  // namespace tavik::sim
