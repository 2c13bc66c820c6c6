// tavik-cli dvr, run as a user would run it, on a private --home.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/RunProgram.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

using test::ProgramResult;
using test::TempDir;

class DvrCommandTest : public ::testing::Test {
protected:
    // Runs tavik-cli with args and --home, waiting at most 30 s.
    ProgramResult Run(std::vector<std::string> args) {
        // --home is appended after the caller's args, so every command reads and writes the DVR
        // list under the test's own folder.
        args.insert(args.begin(), TAVIK_CLI_PATH);
        args.push_back("--home");
        args.push_back(dir / "home");
        return test::RunProgram(args, dir.path(), 30);
    }

    TempDir dir;
};

// Adding an existing name gets a suffix; a DVR with no --port is listed with 5400.
TEST_F(DvrCommandTest, AddingHomeThreeTimesListsHomeHome01AndHome02) {
    std::string printed;
    for (int i = 0; i < 3; ++i) {
        const ProgramResult added = Run({"dvr", "add", "Home", "--ip", "127.0.0.1"});
        ASSERT_EQ(added.exitCode, 0) << added.err;
        printed += added.out;
    }
    EXPECT_EQ(printed, "Home\nHome_01\nHome_02\n") << "each add prints the name it got";

    const ProgramResult listed = Run({"dvr", "list"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "Home\tStatic IP 127.0.0.1:5400\n"
              "Home_01\tStatic IP 127.0.0.1:5400\n"
              "Home_02\tStatic IP 127.0.0.1:5400\n");
}

TEST_F(DvrCommandTest, AMacEntryAndTheJsonListShowEveryField) {
    // The name holds non-ASCII UTF-8 bytes, which the JSON list must give back byte for byte.
    ASSERT_EQ(Run({"dvr", "add", "B\xC3\xBCro", "--ip", "127.0.0.2", "--port", "6000", "--password",
                   "pw", "--mac", "0011AABBCCDD", "--server", "127.0.0.3"})
                  .exitCode,
              0);

    const ProgramResult listed = Run({"dvr", "list", "--json"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    // The password is never printed; only hasPassword shows that one was set.
    EXPECT_EQ(listed.out,
              "[\n  {\"name\": \"B\xC3\xBCro\", \"connectType\": 0, \"address\": \"127.0.0.2\", "
              "\"port\": 6000, \"mac\": \"0011AABBCCDD\", \"serverAddress\": \"127.0.0.3\", "
              "\"hasPassword\": true}\n]\n");
}

TEST_F(DvrCommandTest, RemoveTakesOneDvrAndRefusesUnknownNamesAndNew) {
    Run({"dvr", "add", "Home", "--ip", "127.0.0.1"});
    Run({"dvr", "add", "Office", "--ip", "127.0.0.1"});

    EXPECT_EQ(Run({"dvr", "remove", "Home"}).exitCode, 0);
    // Home was already removed, so a second removal must fail with exit code 1.
    const ProgramResult unknown = Run({"dvr", "remove", "Home"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("no DVR named 'Home'"), std::string::npos) << unknown.err;
    // NEW is refused even though no DVR with that name was added.
    EXPECT_EQ(Run({"dvr", "remove", "NEW"}).exitCode, 1);
    EXPECT_EQ(Run({"dvr", "list"}).out, "Office\tStatic IP 127.0.0.1:5400\n");
}

// message only has to appear somewhere in stderr; exitCode defaults to 2 for a bad command line.
struct BadLine {
    const char* label;
    std::vector<std::string> args;
    const char* message;  // part of what stderr must say
    int exitCode = 2;     // a bad command line
};

// Inheriting the fixture gives every table row the same private --home through Run.
class DvrCommandBadLine : public DvrCommandTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(DvrCommandBadLine, FailsWithAMessageAndChangesNothing) {
    const ProgramResult result = Run(GetParam().args);
    EXPECT_EQ(result.exitCode, GetParam().exitCode);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    // The home starts empty, so any listed line means the bad command still added a DVR.
    EXPECT_EQ(Run({"dvr", "list"}).out, "") << "no DVR was added";
}

// The table covers missing and empty values, including "--server=" written with an equals sign, a
// port with a leading blank, a port of 70000, a MAC that is too short or not hex, a MAC without
// --server, and a 100-character name.
INSTANTIATE_TEST_SUITE_P(
    Table, DvrCommandBadLine,
    ::testing::Values(
        BadLine{"MissingName", {"dvr", "add", "--ip", "127.0.0.1"}, "needs the NAME"},
        BadLine{"MissingAddress", {"dvr", "add", "Home"}, "needs --ip"},
        BadLine{"EmptyAddress", {"dvr", "add", "Home", "--ip", ""}, "--ip needs an address"},
        BadLine{"EmptyServer",
                {"dvr", "add", "Home", "--mac", "0011AABBCCDD", "--server="},
                "--server needs an address"},
        BadLine{"PortWithBlank",
                {"dvr", "add", "Home", "--ip", "127.0.0.1", "--port", " 5400"},
                "port must be a whole number"},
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
    // A setup.bin holding other bytes stands where the DVR list would be kept.
    TempDir::WriteFile(dir / "home/setup.bin", foreign);

    const ProgramResult added = Run({"dvr", "add", "Home", "--ip", "127.0.0.1"});
    EXPECT_EQ(added.exitCode, 1);
    EXPECT_NE(added.err.find("not changed"), std::string::npos) << added.err;
    // The file must still hold exactly the bytes written above.
    EXPECT_EQ(TempDir::ReadFile(dir / "home/setup.bin"), foreign);

    const ProgramResult listed = Run({"dvr", "list"});
    // An unreadable list must fail with exit code 1 rather than print nothing and succeed.
    EXPECT_EQ(listed.exitCode, 1) << "not shown as an empty list";
    EXPECT_EQ(listed.out, "");
    EXPECT_NE(listed.err.find("not a DVR list"), std::string::npos) << listed.err;
}

TEST_F(DvrCommandTest, HelpShowsEveryFormOfTheCommand) {
    const ProgramResult help = Run({"dvr", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Each string must appear somewhere in the help text.
    for (const char* part : {"dvr list [--json]", "--port P", "--password X",
                             "--mac HEX12 --server ADDR", "dvr remove NAME", "--home DIR"}) {
        EXPECT_NE(help.out.find(part), std::string::npos) << part << " in\n" << help.out;
    }
}

}  // namespace
}  // namespace tavik
