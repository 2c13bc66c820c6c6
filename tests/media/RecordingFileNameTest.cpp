/*
 * Checks how recordings are named and how a name is claimed. ForStamp turns a seven-byte stamp
 * into "Dvr-", fourteen digits and the given extension. Numbered puts "-n" before the extension of
 * the last path component, and n of 0 leaves the path as it is. Claim creates the file at once and
 * steps to the next free number when a name is taken. When the folder cannot hold the file, Claim
 * returns "" and writes an error naming the path and the system's reason.
 */
#include "media/RecordingFileName.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace tavik {
namespace {

using test::TempDir;

struct StampCase {
    const char* name;
    // Each byte becomes two digits: 20, 24, 3, 7, 9, 5, 1 gives 20240307090501.
    int8_t stamp[7];
    const char* extension;
    const char* expected;
};

class RecordingFileNameForStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(RecordingFileNameForStamp, IsDvrAndFourteenDigits) {
    EXPECT_EQ(RecordingFileName::ForStamp(GetParam().stamp, GetParam().extension),
              GetParam().expected);
}

// In the last case -1, 100 and -128 each become "00" while 3, 9, 5 and 1 keep their digits, so the
// name stays fourteen digits long.
INSTANTIATE_TEST_SUITE_P(
    Stamps, RecordingFileNameForStamp,
    ::testing::Values(
        StampCase{"Matroska", {20, 24, 3, 7, 9, 5, 1}, ".mkv", "Dvr-20240307090501.mkv"},
        StampCase{"Mp4", {20, 99, 12, 31, 23, 59, 59}, ".mp4", "Dvr-20991231235959.mp4"},
        // A DVR's garbage makes digits all the same, never a '-' or a '/'.
        StampCase{"OutOfRange", {-1, 100, 3, -128, 9, 5, 1}, ".mkv", "Dvr-00000300090501.mkv"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingFileName, NumbersGoBeforeTheExtensionOfTheFileOnly) {
    EXPECT_EQ(RecordingFileName::Numbered("/v/Dvr-1.mkv", 0), "/v/Dvr-1.mkv");
    EXPECT_EQ(RecordingFileName::Numbered("/v/Dvr-1.mkv", 2), "/v/Dvr-1-2.mkv");
    // A dot in a folder name is no extension, so the number goes at the very end.
    EXPECT_EQ(RecordingFileName::Numbered("/v.d/clip", 1), "/v.d/clip-1");
    // A name that only starts with a dot has no extension either.
    EXPECT_EQ(RecordingFileName::Numbered("/v/.clip", 1), "/v/.clip-1");
}

TEST(RecordingFileName, ATakenNameGetsTheNextFreeNumber) {
    TempDir dir;
    const std::string path = dir / "Dvr-20240307090501.mkv";
    std::string error;
    EXPECT_EQ(RecordingFileName::Claim(path, &error), path);
    EXPECT_TRUE(std::filesystem::exists(path)) << "claimed at once, so nobody else takes it";
    EXPECT_EQ(RecordingFileName::Claim(path, &error), dir / "Dvr-20240307090501-1.mkv");
    // A file already at -2 makes the next claim skip to -3, and the existing file is not
    // overwritten.
    TempDir::WriteFile(dir / "Dvr-20240307090501-2.mkv", {1});
    EXPECT_EQ(RecordingFileName::Claim(path, &error), dir / "Dvr-20240307090501-3.mkv");
    EXPECT_EQ(TempDir::ReadFile(dir / "Dvr-20240307090501-2.mkv").size(), 1u) << "left as it was";
}

TEST(RecordingFileName, AFolderThatCannotTakeTheFileSaysWhy) {
    TempDir dir;
    std::string error;
    EXPECT_EQ(RecordingFileName::Claim(dir / "missing/Dvr-1.mkv", &error), "");
    EXPECT_NE(error.find(dir / "missing/Dvr-1.mkv"), std::string::npos) << error;
    // The reason is the system's text for a missing folder.
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

}  // namespace
}  // namespace tavik
