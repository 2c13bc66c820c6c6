/*
 * Checks the size limits and the move of PictureBuffer. A parametrised test first sizes a buffer
 * to 352 x 288, then resizes it to each case. It expects success only from 1 x 1 up to 720 x 576.
 * A refused size leaves the buffer empty at 0 x 0, not holding its old picture. A second test
 * expects a move to hand over the storage pointer and its bytes, leaving the source empty and
 * unable to resize.
 */
#include "media/PictureBuffer.h"

#include <gtest/gtest.h>

#include <utility>

namespace tavik {
namespace {

struct SizeCase {
    int width;
    int height;
    bool fits;
};

class PictureBufferSizes : public ::testing::TestWithParam<SizeCase> {};

// Decoders write whatever size a stream codes; the buffer takes only what its storage holds.
TEST_P(PictureBufferSizes, TakesPicturesUpToTheLargestADvrSends) {
    const SizeCase& c = GetParam();
    PictureBuffer picture;
    // This must succeed so that a failing case shows the refusal clears the earlier 352 x 288
    // picture rather than keeping it.
    ASSERT_TRUE(picture.Resize(352, 288));
    EXPECT_EQ(picture.Resize(c.width, c.height), c.fits);
    EXPECT_EQ(picture.width(), c.fits ? c.width : 0);
    EXPECT_EQ(picture.height(), c.fits ? c.height : 0);
    // Stride is three bytes per pixel of width in every case, so a refused size expects a stride
    // of 0.
    EXPECT_EQ(picture.stride(), picture.width() * 3);
    EXPECT_EQ(picture.empty(), !c.fits);
}

// Each limit is probed from both sides: 720 x 576 fits, while one more column or row fails, as do
// a zero width, a negative height and 1920 x 1080.
INSTANTIATE_TEST_SUITE_P(Sizes, PictureBufferSizes,
                         ::testing::Values(SizeCase{720, 576, true}, SizeCase{1, 1, true},
                                           SizeCase{352, 240, true}, SizeCase{721, 576, false},
                                           SizeCase{720, 577, false}, SizeCase{0, 288, false},
                                           SizeCase{352, -1, false}, SizeCase{1920, 1080, false}));

TEST(PictureBuffer, MovingHandsOverThePictureAndItsStorage) {
    PictureBuffer first;
    ASSERT_TRUE(first.Resize(16, 8));
    first.rows()[0] = 42;
    const uint8_t* rows = first.rows();

    PictureBuffer second(std::move(first));
    EXPECT_EQ(second.rows(), rows);
    EXPECT_EQ(second.width(), 16);
    EXPECT_EQ(second.rows()[0], 42);
    EXPECT_TRUE(first.empty());
    EXPECT_FALSE(first.Resize(16, 8)) << "a buffer moved from has no storage";
}

}  // namespace
}  // namespace tavik
