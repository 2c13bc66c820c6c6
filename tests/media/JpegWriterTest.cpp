/*
 * Checks that WriteJpeg stores a BGR picture as a JPEG file and that a failure at any stage leaves
 * no file behind. Also checks that SnapshotFileName builds a file name from a picture's time
 * stamp. ReadJpeg decodes a written file back to RGB with libjpeg, and ExpectBlueFile compares a
 * sample of its pixels with pure blue, with room for lossy compression. Picture builds the BGR
 * input, and FileSizeLimit lowers the process file size limit for its lifetime so that writes fail
 * part way.
 */
#include "media/JpegWriter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "media/SnapshotFileName.h"
#include "support/TempDir.h"

namespace tavik {
namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Returns an empty result when the file cannot be opened, which ExpectBlueFile then rejects
// through its size and empty checks.
Decoded ReadJpeg(const std::string& path) {
    Decoded out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return out;
    }
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Asks libjpeg for RGB output whatever the file's colour space, so each pixel is three bytes.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        // Each scanline is decoded straight into its own row of the output buffer.
        JSAMPROW row = out.rgb.data() + static_cast<size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return out;
}

// The file is a width x height picture that is blue all over: red and green near 0, blue
// near 255 (every 997th pixel is looked at).
void ExpectBlueFile(const std::string& path, int width, int height) {
    const Decoded file = ReadJpeg(path);
    EXPECT_EQ(file.width, width);
    EXPECT_EQ(file.height, height);
    ASSERT_FALSE(file.rgb.empty());
    // A step of 3 × 997 bytes keeps each index on the first byte of a pixel.
    for (size_t i = 0; i < file.rgb.size(); i += 3 * 997) {
        EXPECT_LT(file.rgb[i], 8) << i;
        EXPECT_LT(file.rgb[i + 1], 8) << i;
        EXPECT_GT(file.rgb[i + 2], 247) << i;
    }
}

std::vector<uint8_t> Picture(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    // The bytes of each pixel go blue, green, red, so Picture(w, h, 0xFF, 0, 0) is pure blue.
    for (size_t i = 0; i < bgr.size(); i += 3) {
        bgr[i] = b;
        bgr[i + 1] = g;
        bgr[i + 2] = r;
    }
    return bgr;
}

TEST(WriteJpeg, PureBluePictureIsBlueInTheFileAndLeftAsItWas) {
    test::TempDir dir;
    const std::string path = dir / "blue.jpg";
    const std::vector<uint8_t> blue = Picture(352, 240, 0xFF, 0, 0);
    // WriteJpeg gets a copy, and comparing it afterwards shows that the writer left its input
    // unchanged.
    std::vector<uint8_t> shown = blue;
    ASSERT_TRUE(WriteJpeg(path.c_str(), shown.data(), 352, 240, shown.size()));
    EXPECT_EQ(shown, blue);

    ExpectBlueFile(path, 352, 240);
}

// A buffer reused for a smaller picture is written at that picture's size.
TEST(WriteJpeg, PictureBufferIsWrittenAtTheSizeOfItsPicture) {
    test::TempDir dir;
    PictureBuffer picture;
    ASSERT_TRUE(picture.Resize(720, 576));
    // The larger picture is filled with grey, and if any of those bytes reached the file the pixel
    // checks would fail.
    std::fill(picture.rows(), picture.rows() + picture.bytes(), 0x40);
    ASSERT_TRUE(picture.Resize(352, 240));
    const std::vector<uint8_t> blue = Picture(352, 240, 0xFF, 0, 0);
    std::copy(blue.begin(), blue.end(), picture.rows());
    const std::string path = dir / "blue.jpg";
    ASSERT_TRUE(WriteJpeg(path.c_str(), picture));

    ExpectBlueFile(path, 352, 240);

    const std::string none = dir / "none.jpg";
    // A default PictureBuffer holds no picture, so the writer must refuse it and create no file.
    EXPECT_FALSE(WriteJpeg(none.c_str(), PictureBuffer{}));
    EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(WriteJpeg, MissingOrShortPictureWritesNothing) {
    test::TempDir dir;
    const std::string path = dir / "none.jpg";
    const std::vector<uint8_t> picture = Picture(16, 16, 1, 2, 3);
    // Null data, a buffer one byte short of 16 × 16 × 3, and zero width are each refused before
    // any file appears.
    EXPECT_FALSE(WriteJpeg(path.c_str(), nullptr, 16, 16, picture.size()));
    EXPECT_FALSE(WriteJpeg(path.c_str(), picture.data(), 16, 16, picture.size() - 1));
    EXPECT_FALSE(WriteJpeg(path.c_str(), picture.data(), 0, 16, picture.size()));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WriteJpeg, FileThatCannotBeCreatedIsAFailure) {
    test::TempDir dir;
    const std::vector<uint8_t> picture = Picture(16, 16, 1, 2, 3);
    const std::string path = dir / "missing-folder/a.jpg";
    EXPECT_FALSE(WriteJpeg(path.c_str(), picture.data(), 16, 16, picture.size()));
}

TEST(WriteJpeg, WriteErrorOnAFullDeviceIsAFailureAndTheDeviceStays) {
    const std::vector<uint8_t> picture = Picture(352, 288, 10, 200, 30);
    // Every write to /dev/full fails for lack of space, and the device itself must still exist
    // afterwards.
    EXPECT_FALSE(WriteJpeg("/dev/full", picture.data(), 352, 288, picture.size()));
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

// A file size limit makes the writes fail part way, as a full disk would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ is ignored so that passing the limit makes the write fail with an error instead
        // of ending the process.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // Restores the limit and then the handler, the reverse of the order they were set in.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST(WriteJpeg, WriteErrorPartWayLeavesNoFile) {
    test::TempDir dir;
    const std::string path = dir / "partial.jpg";
    std::vector<uint8_t> noise(720 * 576 * 3);
    // A fixed linear congruential generator gives noise that compresses poorly, so the file must
    // grow past the 8,192-byte limit.
    uint32_t x = 12345;
    for (uint8_t& byte : noise) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(x >> 24);
    }
    bool written = true;
    {
        FileSizeLimit limit(8192);
        written = WriteJpeg(path.c_str(), noise.data(), 720, 576, noise.size());
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SnapshotFileName, StampOfFirstJanuary2009MidnightNamesTheFile) {
    PictureInfo picture;
    // The bytes are read as the two halves of the year, then month, day, hour, minute and second.
    // The eighth byte does not appear in the name.
    const int8_t stamp[8] = {20, 9, 1, 1, 0, 0, 0, 0};
    std::copy(stamp, stamp + 8, picture.dateTime);
    EXPECT_EQ(SnapshotFileName("/home/u/Picture", picture),
              "/home/u/Picture/Dvr-20090101000000.jpg");
}

TEST(SnapshotFileName, EveryFieldHasTwoDigits) {
    PictureInfo picture;
    // Single-digit fields such as 1, 8 and 9 are written with a leading zero.
    const int8_t stamp[8] = {20, 11, 1, 12, 8, 9, 10, 0};
    std::copy(stamp, stamp + 8, picture.dateTime);
    EXPECT_EQ(SnapshotFileName("Picture", picture), "Picture/Dvr-20110112080910.jpg");
}

}  // namespace
}  // namespace tavik
