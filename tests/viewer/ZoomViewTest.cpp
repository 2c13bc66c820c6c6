// The digital zoom's arithmetic: a point zoomed at stays put, the factor stays within
// 1 .. 8, the part on show never leaves the picture, and the whole picture comes back.
#include "viewer/ZoomView.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavik::viewer {
namespace {

// Every expected rectangle below is worked out from this 352 by 288 picture, so changing either
// size means reworking each case's numbers.
constexpr int kWidth = 352;
constexpr int kHeight = 288;

// One zoom scenario: act runs on a fresh view whose picture is already set, and factor and visible
// are the state it must end in, with visible in picture pixels.
struct ZoomCase {
    const char* name;
    std::function<void(ZoomView&)> act;
    double factor;
    ZoomView::Rect visible;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes; gtest finds
// it because it sits in the same namespace as ZoomCase.
void PrintTo(const ZoomCase& c, std::ostream* out) {
    *out << c.name;
}

class ZoomViewTest : public ::testing::TestWithParam<ZoomCase> {};

TEST_P(ZoomViewTest, ShowsThePartExpected) {
    const ZoomCase& c = GetParam();
    // A new view per case, so no case inherits another's zoom.
    ZoomView zoom;
    zoom.SetPicture(kWidth, kHeight);
    c.act(zoom);
    EXPECT_DOUBLE_EQ(zoom.factor(), c.factor);
    const ZoomView::Rect v = zoom.Visible();
    // The visible part comes from divisions by the factor, so each edge is compared within a
    // tolerance rather than exactly.
    EXPECT_NEAR(v.x, c.visible.x, 1e-9);
    EXPECT_NEAR(v.y, c.visible.y, 1e-9);
    EXPECT_NEAR(v.width, c.visible.width, 1e-9);
    EXPECT_NEAR(v.height, c.visible.height, 1e-9);
}

// The part on show is the picture divided by the factor, and ZoomAt keeps the given picture point
// at the same fraction across it: at the corner with 4, 352 / 4 = 88 wide and 352 - 88 = 264, so
// the corner stays the part's corner.
INSTANTIATE_TEST_SUITE_P(
    Zooms, ZoomViewTest,
    ::testing::Values(
        ZoomCase{"AtFirstTheWholePicture", [](ZoomView&) {}, 1, {0, 0, kWidth, kHeight}},
        // (88, 72) lies a quarter in from the left and the top, before and after.
        ZoomCase{"TwiceAtAPointKeepsItWhereItWas",
                 [](ZoomView& z) { z.ZoomAt(2, 88, 72); },
                 2,
                 {44, 36, 176, 144}},
        ZoomCase{"TwiceAtTheCentre", [](ZoomView& z) { z.ZoomAtCentre(2); }, 2, {88, 72, 176, 144}},
        ZoomCase{"AtACornerTheCornerStays",
                 [](ZoomView& z) { z.ZoomAt(4, 352, 288); },
                 4,
                 {264, 216, 88, 72}},
        ZoomCase{"InAgainAtAPointInsideTheZoomedPart",
                 [](ZoomView& z) {
                     // Factors multiply, so 2 then 2 gives 4 and an 88 by 72 part; 66 is (66 - 44)
                     // / 176 = 1/8 across the first part, and it stays there: 66 - 88 / 8 = 55 and
                     // 54 - 72 / 8 = 45.
                     z.ZoomAt(2, 88, 72);
                     z.ZoomAt(2, 66, 54);  // an eighth in from the part's left and top
                 },
                 4,
                 {55, 45, 88, 72}},
        ZoomCase{
            "NeverBeyondEight", [](ZoomView& z) { z.ZoomAtCentre(100); }, 8, {154, 126, 44, 36}},
        ZoomCase{"NeverBelowOne",
                 [](ZoomView& z) {
                     // 4 times 0.01 gives 0.04, which is raised to 1, and at 1 the whole picture
                     // is on show whatever point was given.
                     z.ZoomAtCentre(4);
                     z.ZoomAt(0.01, 10, 10);
                 },
                 1,
                 {0, 0, kWidth, kHeight}},
        ZoomCase{"OutAgainNearAnEdgeStaysInsideThePicture",
                 [](ZoomView& z) {
                     // At 4 the part starts at 10 - 10 / 4 = 7.5; at 2, keeping 20 at (20 - 7.5) /
                     // 88 across a 176-wide part puts its left at 20 - 25 = -5, which is moved up
                     // to 0.
                     z.ZoomAt(4, 10, 10);
                     z.ZoomAt(0.5, 20, 20);
                 },
                 2,
                 {0, 0, 176, 144}},
        ZoomCase{"PanMovesThePart",
                 [](ZoomView& z) {
                     // From the centred part at (88, 72), the corner moves by exactly the amounts
                     // given here: 88 - 30 = 58 and 72 + 20 = 92.
                     z.ZoomAtCentre(2);
                     z.Pan(-30, 20);
                 },
                 2,
                 {58, 92, 176, 144}},
        ZoomCase{"PanStopsAtThePicturesEdges",
                 [](ZoomView& z) {
                     // The corner stops at 352 - 176 = 176 on the right and at 0 at the top.
                     z.ZoomAtCentre(2);
                     z.Pan(1000, -1000);
                 },
                 2,
                 {176, 0, 176, 144}},
        ZoomCase{"PanDoesNothingUnzoomed",
                 [](ZoomView& z) { z.Pan(40, 40); },
                 1,
                 {0, 0, kWidth, kHeight}},
        ZoomCase{"ResetShowsTheWholePicture",
                 [](ZoomView& z) {
                     // Reset returns to factor 1 from any zoom.
                     z.ZoomAt(5, 30, 200);
                     z.Reset();
                 },
                 1,
                 {0, 0, kWidth, kHeight}},
        ZoomCase{"ANewPictureSizeShowsTheWholeNewPicture",
                 [](ZoomView& z) {
                     // A new picture size drops the zoom.
                     z.ZoomAtCentre(3);
                     z.SetPicture(720, 576);
                 },
                 1,
                 {0, 0, 720, 576}},
        ZoomCase{"TheSameSizeAgainKeepsTheZoom",
                 [](ZoomView& z) {
                     // Setting the same size again changes nothing, unlike a new size.
                     z.ZoomAtCentre(2);
                     z.SetPicture(kWidth, kHeight);
                 },
                 2,
                 {88, 72, 176, 144}}),
    [](const auto& info) { return info.param.name; });

TEST(ZoomViewCropTest, TheConverterGetsEvenWholePixelsOfThePartOnShow) {
    ZoomView zoom;
    // Before any picture is set, the crop is all zeros.
    EXPECT_EQ(zoom.Crop(), (PictureCrop{0, 0, 0, 0}));
    zoom.SetPicture(kWidth, kHeight);
    EXPECT_EQ(zoom.Crop(), (PictureCrop{0, 0, kWidth, kHeight}));
    zoom.ZoomAt(2, 88, 72);
    EXPECT_EQ(zoom.Crop(), (PictureCrop{44, 36, 176, 144}));
    // 117.33 .. 234.67 wide: both edges to the nearest even pixel.
    zoom.Reset();
    zoom.ZoomAtCentre(3);
    // At 3 the part is 117.33 wide from 117.33 to 234.67; the edges round to 118 and 234, giving
    // 116 wide, while 288 / 3 = 96 puts the vertical edges at 96 and 192, already even.
    EXPECT_EQ(zoom.Crop(), (PictureCrop{118, 96, 116, 96}));
}

}  // namespace
}  // namespace tavik::viewer
