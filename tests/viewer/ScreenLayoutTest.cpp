/*
 * Checks ScreenLayout::ForScreen against literal tables. For each screen size it checks the mode
 * and six metrics. For two layouts it checks which controls get an inIcon, in what order, and at
 * what size. It checks that only the capture button can have an outIcon, and which state icons and
 * bitmaps a large and a small layout pick. Each expectation is written out whole, so a change to
 * the layout tables shows as a mismatch that names its case.
 */
#include "viewer/ScreenLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "viewer/ControlId.h"

namespace tavik::viewer {
namespace {

// One row of the table: the size handed to ForScreen and the mode and metrics expected back; name
// becomes the test's suffix through the lambda given to INSTANTIATE_TEST_SUITE_P.
struct ScreenCase {
    const char* name;
    int width;
    int height;
    ScreenMode mode;
    ScreenMetrics metrics;  // top bar, status, font, top offset, video height, video width
};

class ScreenModeTest : public ::testing::TestWithParam<ScreenCase> {};

// The metrics are compared one field at a time rather than as a whole, so a failure names the
// metric that differs.
TEST_P(ScreenModeTest, ModeAndMetricsFollowTheScreenSize) {
    const ScreenCase& c = GetParam();
    const ScreenLayout layout = ScreenLayout::ForScreen(c.width, c.height);
    EXPECT_EQ(layout.mode(), c.mode);
    const ScreenMetrics& m = layout.metrics();
    EXPECT_EQ(m.topBarHeight, c.metrics.topBarHeight);
    EXPECT_EQ(m.statusHeight, c.metrics.statusHeight);
    EXPECT_EQ(m.fontHeight, c.metrics.fontHeight);
    EXPECT_EQ(m.topOffset, c.metrics.topOffset);
    EXPECT_EQ(m.videoHeight, c.metrics.videoHeight);
    EXPECT_EQ(m.videoWidth, c.metrics.videoWidth);
}

// The two 480-wide portraits differ only in mode and video height: 480x800 gives mode 2 with 360,
// and 480x640 gives mode 1 with 199. 240x320 gets mode 0 but metrics of its own (a top offset of
// -5), while the landscape and square sizes all get mode 0 and share one set of metrics.
INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenModeTest,
    ::testing::Values(ScreenCase{"Portrait480x800", 480, 800, 2, {87, 20, 16, 0, 360, 480}},
                      ScreenCase{"Portrait480x640", 480, 640, 1, {87, 20, 16, 0, 199, 480}},
                      ScreenCase{"Portrait240x320", 240, 320, 0, {31, 16, 12, -5, 135, 240}},
                      ScreenCase{"Portrait240x400", 240, 400, 3, {36, 20, 16, 0, 199, 240}},
                      ScreenCase{"Landscape640x480", 640, 480, 0, {36, 20, 16, 0, 119, 240}},
                      ScreenCase{"Landscape800x480", 800, 480, 0, {36, 20, 16, 0, 119, 240}},
                      ScreenCase{"Square240x240", 240, 240, 0, {36, 20, 16, 0, 119, 240}},
                      ScreenCase{"Square320x320", 320, 320, 0, {36, 20, 16, 0, 119, 240}}),
    [](const auto& info) { return info.param.name; });

// buttons is the exact order Controls() must yield; only placements whose inIcon.id is nonzero are
// collected, so controls without an icon do not count.
TEST(ScreenLayoutTest, ButtonsGetTheirIconsInTableOrder) {
    const std::vector<int> buttons = {
        ID_DVR_DROP,    ID_CONNECT,    ID_CONFIG,      ID_CHANNEL_DROP, ID_CAPTURE, ID_ZOOM_OUT,
        ID_ZOOM_IN,     ID_FOCUS_OUT,  ID_FOCUS_IN,    ID_LISTEN,       ID_TALK,    ID_CAMERA_UP,
        ID_CAMERA_DOWN, ID_AUTO_FOCUS, ID_CAMERA_LEFT, ID_CAMERA_RIGHT};
    // The loop covers one layout from each metric family in the table above: 480x800 and 240x320.
    for (const ScreenLayout& layout :
         {ScreenLayout::ForScreen(480, 800), ScreenLayout::ForScreen(240, 320)}) {
        std::vector<int> withIcons;
        for (const ControlPlacement& c : layout.Controls()) {
            if (c.inIcon.id != 0) {
                withIcons.push_back(c.id);
                // Every icon is drawn at its button's size.
                EXPECT_EQ(c.inIcon.width, c.rect.width) << c.id;
                EXPECT_EQ(c.inIcon.height, c.rect.height) << c.id;
            }
        }
        // Vector equality checks both which buttons have icons and their order.
        EXPECT_EQ(withIcons, buttons);
    }
}

// With 480x640 the capture button must have the given outIcon; with 240x400 the expected value is
// a default IconChoice, so no control there has one, and in both layouts every other control must
// have the default.
TEST(ScreenLayoutTest, OnlyTheLargeCaptureButtonShowsItsIconAtRestToo) {
    for (const auto& [layout, atRest] :
         {std::pair{ScreenLayout::ForScreen(480, 640), IconChoice{150, 182, 30}},
          std::pair{ScreenLayout::ForScreen(240, 400), IconChoice{}}}) {
        for (const ControlPlacement& c : layout.Controls()) {
            EXPECT_EQ(c.outIcon, c.id == ID_CAPTURE ? atRest : IconChoice{}) << c.id;
        }
    }
}

// Each state icon is asked for in both states where it has a flag, so each pair shows which icon
// the switch picks in each layout.
TEST(ScreenLayoutTest, StateIconsMatchTheLayoutsDrawingSize) {
    const ScreenLayout large = ScreenLayout::ForScreen(480, 800);
    const ScreenLayout small = ScreenLayout::ForScreen(1024, 768);
    EXPECT_EQ(large.ConnectIcon(false), (IconChoice{146, 88, 30}));
    EXPECT_EQ(large.ConnectIcon(true), (IconChoice{147, 88, 30}));
    EXPECT_EQ(small.ConnectIcon(false), (IconChoice{159, 44, 18}));
    EXPECT_EQ(small.ConnectIcon(true), (IconChoice{160, 44, 18}));
    EXPECT_EQ(large.ListenSwitchedOffIcon(), (IconChoice{142, 28, 28}));
    EXPECT_EQ(small.ListenSwitchedOffIcon(), (IconChoice{155, 16, 16}));
    EXPECT_EQ(large.TalkSwitchedOnIcon(), (IconChoice{144, 28, 28}));
    EXPECT_EQ(small.TalkSwitchedOnIcon(), (IconChoice{162, 16, 16}));
    EXPECT_EQ(large.TopBarBitmap(), 134);
    EXPECT_EQ(large.ControlPanelBitmap(), 131);
    EXPECT_EQ(small.TopBarBitmap(), 154);
    EXPECT_EQ(small.ControlPanelBitmap(), 153);
}

}  // namespace
}  // namespace tavik::viewer
