// Where the video area puts a picture that keeps its shape: as large as fits, in the middle,
// a whole number of 8-pixel blocks wide and an even number of lines high (what the display
// thread converts fastest), its shape kept within a pixel.
#include "viewer/VideoArea.h"

#include <gtest/gtest.h>

#include <QImage>

namespace tavik::viewer {
namespace {

struct FitCase {
    const char* name;
    QSize area;
    QSize picture;
    QRect expected;
};

void PrintTo(const FitCase& c, std::ostream* out) {
    *out << c.name;
}

class VideoAreaFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(VideoAreaFitTest, PutsThePictureWhereExpected) {
    const FitCase& c = GetParam();
    VideoArea area(nullptr);
    area.SetFullScreen(true);
    area.resize(c.area);
    const QImage picture(c.picture, QImage::Format_RGB32);
    PostedPicture posted;
    posted.pictureWidth = c.picture.width();
    posted.pictureHeight = c.picture.height();
    area.ShowPicture(&picture, posted);
    const QRect rect = area.PictureRect();
    EXPECT_EQ(rect, c.expected);
    EXPECT_EQ(rect.width() % 8, 0);
    EXPECT_EQ(rect.height() % 2, 0);
    EXPECT_NEAR(static_cast<double>(rect.height()),
                static_cast<double>(rect.width()) * c.picture.height() / c.picture.width(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Fits, VideoAreaFitTest,
    ::testing::Values(
        // Already whole blocks: 352 x 288 in 1080 lines is 1320 x 1080.
        FitCase{"WholeBlocksStayAsTheyAre", {1920, 1080}, {352, 288}, {300, 0, 1320, 1080}},
        // 295 x 241 fits a quarter of a 4x4 wall's tile: 288 x 236, in the middle.
        FitCase{"AnOddWidthGoesDownToWholeBlocks", {400, 241}, {352, 288}, {56, 2, 288, 236}},
        // 605 x 484 of D1 in a 2x2 tile: 600 x 480.
        FitCase{"ShorterThanWideTooGoesDown", {790, 484}, {720, 576}, {95, 2, 600, 480}},
        FitCase{"AWideAreaGoesDownInHeightToo", {1000, 101}, {640, 360}, {412, 1, 176, 98}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VideoAreaTest, ThePictureItselfFillsTheAreaOutsideFullScreen) {
    VideoArea area(nullptr);
    area.resize(483, 271);
    const QImage picture(QSize(352, 288), QImage::Format_RGB32);
    PostedPicture posted;
    posted.pictureWidth = 352;
    posted.pictureHeight = 288;
    area.ShowPicture(&picture, posted);
    EXPECT_EQ(area.PictureRect(), QRect(0, 0, 483, 271));
}

}  // namespace
}  // namespace tavik::viewer
