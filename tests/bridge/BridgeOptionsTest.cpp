// tavik-bridge's command line as ParseBridgeArgs reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/BridgeOptions.h"
#include "support/TempDir.h"

namespace tavik::bridge {
namespace {

// Builds an argv as main receives it, the program name first and then pointers into the strings of
// args; args is held by value, so those pointers stay valid for the whole ParseBridgeArgs call.
bool Parse(std::vector<std::string> args, BridgeOptions* options, std::string* error) {
    std::vector<const char*> argv{"tavik-bridge"};
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    return ParseBridgeArgs(static_cast<int>(argv.size()), argv.data(), options, error);
}

TEST(BridgeOptions, NoOptionsServeTheUsualListOnLoopbackPort8554) {
    BridgeOptions options;
    std::string error;
    ASSERT_TRUE(Parse({}, &options, &error)) << error;
    EXPECT_EQ(options.listenAddress, "127.0.0.1");
    EXPECT_EQ(options.listenPort, 8554);
    EXPECT_TRUE(options.home.empty());
    EXPECT_TRUE(options.user.empty());
    EXPECT_EQ(options.graceMs, 10000u);
    // All four switches must be off when none is given.
    EXPECT_FALSE(options.list || options.demo || options.verbose || options.help);
}

TEST(BridgeOptions, EveryOptionIsTaken) {
    test::TempDir dir;
    // The file holds "hunter2", a newline and then more text, so the test shows that the password
    // is the first line only, with neither its newline nor what follows.
    test::TempDir::WriteFile(dir / "pw", {'h', 'u', 'n', 't', 'e', 'r', '2', '\n', 'x'});
    BridgeOptions options;
    std::string error;
    ASSERT_TRUE(
        Parse({"--home", "/srv/dvr", "--list", "--demo", "--listen", "127.0.0.5:0", "--user", "bob",
               "--password-file", dir / "pw", "--grace-ms", "250", "--verbose"},
              &options, &error))
        << error;
    EXPECT_EQ(options.home, "/srv/dvr");
    EXPECT_TRUE(options.list && options.demo && options.verbose);
    EXPECT_EQ(options.listenAddress, "127.0.0.5");
    EXPECT_EQ(options.listenPort, 0);
    EXPECT_EQ(options.user, "bob");
    EXPECT_EQ(options.password, "hunter2");  // the first line, without its end
    EXPECT_EQ(options.graceMs, 250u);
}

// One refused command line: a name that also names the test case, the arguments, and a piece of
// text the error must contain.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    const char* errorHas;
};

class BadCommandLine : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadCommandLine, IsRefusedWithAReason) {
    test::TempDir dir;
    test::TempDir::WriteFile(dir / "empty", {});
    test::TempDir::WriteFile(dir / "pw", {'p', 'w'});
    std::vector<std::string> args;
    // An argument starting with "DIR/" becomes a path in the temporary folder, so a case can name
    // the "empty" and "pw" files written above, or "missing", which is never written.
    for (std::string arg : GetParam().args) {
        if (arg.rfind("DIR/", 0) == 0) {
            arg = dir / arg.substr(4);
        }
        args.push_back(arg);
    }
    BridgeOptions options;
    std::string error;
    EXPECT_FALSE(Parse(args, &options, &error));
    // Only part of the message is checked, so the rest of its wording may change without breaking
    // these cases.
    EXPECT_NE(error.find(GetParam().errorHas), std::string::npos) << error;
}

// The --listen cases bound the port to 0..65535 (65536 and -1 fail), and they need a numeric
// address with a port ("localhost" fails). --user and --password-file must come together, and a
// user name may not hold ':'.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCommandLine,
    ::testing::Values(BadCase{"UnknownOption", {"--port", "1"}, "unknown option --port"},
                      BadCase{"MissingHome", {"--home"}, "--home needs a value"},
                      BadCase{"EmptyHome", {"--home", ""}, "--home needs a folder"},
                      BadCase{"MissingListen", {"--listen"}, "--listen needs a value"},
                      BadCase{"PortTooLarge", {"--listen", "127.0.0.1:65536"}, "--listen wants"},
                      BadCase{"PortNotANumber", {"--listen", "127.0.0.1:http"}, "--listen wants"},
                      BadCase{"NoPort", {"--listen", "127.0.0.1"}, "--listen wants"},
                      BadCase{"HostName", {"--listen", "localhost:8554"}, "--listen wants"},
                      BadCase{"NegativePort", {"--listen", "127.0.0.1:-1"}, "--listen wants"},
                      BadCase{"GraceNotANumber", {"--grace-ms", "soon"}, "--grace-ms wants"},
                      BadCase{"GraceTooLong", {"--grace-ms", "99999999999"}, "--grace-ms wants"},
                      BadCase{"UserWithoutPassword", {"--user", "bob"}, "go together"},
                      BadCase{"PasswordWithoutUser", {"--password-file", "DIR/pw"}, "go together"},
                      BadCase{"UserWithColon", {"--user", "bo:b"}, "without ':'"},
                      BadCase{"UnreadablePasswordFile",
                              {"--user", "bob", "--password-file", "DIR/missing"},
                              "cannot read the password file"},
                      BadCase{"EmptyPasswordFile",
                              {"--user", "bob", "--password-file", "DIR/empty"},
                              "holds no password"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each option must begin a line, after a newline and a two-space indent, and not merely appear
// somewhere in the text.
TEST(BridgeOptions, HelpListsEveryOptionOnALineOfItsOwn) {
    const std::string help = BridgeHelpText();
    for (const char* option :
         {"--home DIR", "--list", "--demo", "--listen ADDR:PORT", "--user NAME",
          "--password-file FILE", "--grace-ms MS", "--verbose", "--help", "--version"}) {
        EXPECT_NE(help.find(std::string("\n  ") + option), std::string::npos) << option;
    }
}

TEST(BridgeOptions, OnlyAddressesIn127Slash8AreLoopback) {
    EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackAddress("127.255.0.9"));
    EXPECT_FALSE(IsLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(IsLoopbackAddress("192.168.1.10"));
    EXPECT_FALSE(IsLoopbackAddress("128.0.0.1"));
    EXPECT_FALSE(IsLoopbackAddress("nonsense"));
}

}  // namespace
}  // namespace tavik::bridge
