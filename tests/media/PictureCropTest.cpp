// The part of a picture a display converts: any rectangle asked for becomes one inside
// the picture, with even corners and sides, or the whole picture.
#include "media/PictureCrop.h"

#include <gtest/gtest.h>

#include <climits>

namespace tavik {
namespace {

struct CropCase {
    const char* name;
    PictureCrop wanted;
    PictureCrop fitted;  // of a 352 x 288 picture
};

void PrintTo(const CropCase& c, std::ostream* out) {
    *out << c.name;
}

class FitCropTest : public ::testing::TestWithParam<CropCase> {};

TEST_P(FitCropTest, LiesInsideThePictureOnEvenPixels) {
    const CropCase& c = GetParam();
    const PictureCrop got = FitCrop(c.wanted, 352, 288);
    EXPECT_EQ(got, c.fitted) << got.x << "," << got.y << " " << got.width << "x" << got.height;
}

INSTANTIATE_TEST_SUITE_P(
    Crops, FitCropTest,
    ::testing::Values(
        CropCase{"NoneIsTheWholePicture", {}, {0, 0, 352, 288}},
        CropCase{"AnEvenRectangleInsideStays", {44, 36, 176, 144}, {44, 36, 176, 144}},
        CropCase{"OddCornersAndSidesGoDownToEven", {45, 37, 177, 145}, {44, 36, 178, 146}},
        CropCase{"PastTheRightAndBottomIsCut", {300, 250, 100, 100}, {300, 250, 52, 38}},
        CropCase{"LeftOfThePictureStartsAtItsEdge", {-20, -10, 60, 40}, {0, 0, 40, 30}},
        CropCase{"WhollyOutsideIsTheWholePicture", {400, 300, 50, 50}, {0, 0, 352, 288}},
        CropCase{"ASinglePixelBecomesTwoByTwo", {10, 10, 1, 1}, {10, 10, 2, 2}},
        CropCase{"NegativeSizeIsTheWholePicture", {10, 10, -5, 20}, {0, 0, 352, 288}},
        CropCase{"HugeSidesDoNotOverflow", {10, 20, INT_MAX, INT_MAX}, {10, 20, 342, 268}},
        CropCase{"FromFarLeftOfIt", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 352, 288}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavik
