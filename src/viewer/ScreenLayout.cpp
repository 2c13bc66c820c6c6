/*
 * Picks a layout mode and metrics from the screen's exact size, then derives the window's bands
 * and control placements from them. TopBar, StatusLine, VideoArea and ControlPanel stack top to
 * bottom, each starting where the one above ends. Controls turns one of two fixed tables into
 * placements. It adds each row's top to a base chosen by the row's anchor, so controls below the
 * video move with the video's height.
 */
#include "viewer/ScreenLayout.h"

#include "viewer/ControlId.h"

namespace tavik::viewer {

namespace {

// Tops are counted from the top bar's offset or from the video height.
enum Anchor { TOP_OFFSET, VIDEO_HEIGHT };

// One control on the large layout. Its rectangle is left, anchor base plus top, width and height.
struct LargeRow {
    int id;
    Anchor anchor;
    int left;
    int top;
    int width;
    int height;
    int icon;  // drawn at the control's size; 0 for none
    // When set, the control shows its icon at rest too, not only when pressed.
    bool iconAtRest;
};

// One control on the small layout. It has two tops: topMode3 is used in mode 3 and topMode0 in
// every other small mode.
struct SmallRow {
    int id;
    Anchor anchor;
    int left;
    int topMode3;
    int topMode0;
    int width;
    int height;
    int icon;
};

// Each control id appears once per table, in the same order in both. For example, with a video
// height of h, the capture button sits at y = h + 120 on the large layout.
constexpr LargeRow kLargeRows[] = {
    {ID_DVR_FIELD, TOP_OFFSET, 28, 28, 213, 29, 0, false},
    {ID_DVR_LIST, TOP_OFFSET, 27, 57, 213, 129, 0, false},
    {ID_DVR_DROP, TOP_OFFSET, 241, 29, 20, 28, 145, false},
    {ID_CONNECT, TOP_OFFSET, 277, 28, 88, 30, 146, false},
    {ID_CONFIG, TOP_OFFSET, 372, 28, 88, 30, 148, false},
    {ID_CHANNEL_FIELD, VIDEO_HEIGHT, 27, 120, 213, 29, 0, false},
    {ID_CHANNEL_DROP, VIDEO_HEIGHT, 241, 121, 20, 28, 145, false},
    {ID_CHANNEL_LIST, VIDEO_HEIGHT, 27, 147, 213, 128, 0, false},
    {ID_CAPTURE, VIDEO_HEIGHT, 278, 120, 182, 30, 150, true},
    {ID_ZOOM_OUT, VIDEO_HEIGHT, 27, 187, 28, 28, 139, false},
    {ID_ZOOM_IN, VIDEO_HEIGHT, 235, 187, 28, 28, 140, false},
    {ID_FOCUS_OUT, VIDEO_HEIGHT, 27, 227, 28, 28, 139, false},
    {ID_FOCUS_IN, VIDEO_HEIGHT, 235, 227, 28, 28, 140, false},
    {ID_LISTEN, VIDEO_HEIGHT, 27, 267, 28, 28, 141, false},
    {ID_TALK, VIDEO_HEIGHT, 235, 267, 28, 28, 143, false},
    {ID_CAMERA_UP, VIDEO_HEIGHT, 370, 183, 30, 30, 135, false},
    {ID_CAMERA_DOWN, VIDEO_HEIGHT, 370, 274, 30, 30, 138, false},
    {ID_AUTO_FOCUS, VIDEO_HEIGHT, 357, 214, 56, 56, 149, false},
    {ID_CAMERA_LEFT, VIDEO_HEIGHT, 325, 228, 30, 30, 136, false},
    {ID_CAMERA_RIGHT, VIDEO_HEIGHT, 416, 228, 30, 30, 137, false},
};

// For example, the channel field sits 60 below the video's height in mode 3 but 51 below it in the
// other small modes. Top-bar rows add the top offset instead, so a negative offset lifts them.
constexpr SmallRow kSmallRows[] = {
    {ID_DVR_FIELD, TOP_OFFSET, 6, 10, 10, 115, 16, 0},
    {ID_DVR_LIST, TOP_OFFSET, 5, 26, 26, 115, 116, 0},
    {ID_DVR_DROP, TOP_OFFSET, 120, 10, 10, 13, 16, 157},
    {ID_CONNECT, TOP_OFFSET, 143, 10, 10, 44, 18, 159},
    {ID_CONFIG, TOP_OFFSET, 191, 10, 10, 44, 18, 161},
    {ID_CHANNEL_FIELD, VIDEO_HEIGHT, 6, 60, 51, 114, 16, 0},
    {ID_CHANNEL_DROP, VIDEO_HEIGHT, 120, 60, 51, 13, 16, 157},
    {ID_CHANNEL_LIST, VIDEO_HEIGHT, 5, 72, 63, 115, 116, 0},
    {ID_CAPTURE, VIDEO_HEIGHT, 143, 59, 50, 92, 18, 158},
    {ID_ZOOM_OUT, VIDEO_HEIGHT, 14, 85, 76, 16, 16, 167},
    {ID_ZOOM_IN, VIDEO_HEIGHT, 115, 85, 76, 16, 16, 168},
    {ID_FOCUS_OUT, VIDEO_HEIGHT, 14, 105, 96, 16, 16, 167},
    {ID_FOCUS_IN, VIDEO_HEIGHT, 115, 105, 96, 16, 16, 168},
    {ID_LISTEN, VIDEO_HEIGHT, 14, 125, 116, 16, 16, 156},
    {ID_TALK, VIDEO_HEIGHT, 115, 125, 116, 16, 16, 163},
    {ID_CAMERA_UP, VIDEO_HEIGHT, 186, 87, 77, 13, 13, 170},
    {ID_CAMERA_DOWN, VIDEO_HEIGHT, 186, 123, 114, 13, 13, 165},
    {ID_AUTO_FOCUS, VIDEO_HEIGHT, 180, 100, 91, 25, 24, 164},
    {ID_CAMERA_LEFT, VIDEO_HEIGHT, 167, 104, 96, 13, 13, 166},
    {ID_CAMERA_RIGHT, VIDEO_HEIGHT, 205, 104, 96, 13, 13, 169},
};

// Top bar, status line and font heights, top offset, video width and height.
constexpr ScreenMetrics kMetrics480x800 = {87, 20, 16, 0, 360, 480};
// Only the video's height differs from the 480x800 metrics.
constexpr ScreenMetrics kMetrics480x640 = {87, 20, 16, 0, 199, 480};
// The only metrics with a nonzero top offset, which shifts every top-bar control up by 5.
constexpr ScreenMetrics kMetrics240x320 = {31, 16, 12, -5, 135, 240};
constexpr ScreenMetrics kMetrics240x400 = {36, 20, 16, 0, 199, 240};
constexpr ScreenMetrics kMetricsOther = {36, 20, 16, 0, 119, 240};

}  // namespace

// Only exact sizes match, so a rotated screen such as 800x480 falls through to the default. Mode 0
// is shared by 240x320 and every unlisted size, but with different metrics.
ScreenLayout ScreenLayout::ForScreen(int width, int height) {
    if (width == 480 && height == 800) {
        return ScreenLayout(2, kMetrics480x800);
    }
    if (width == 480 && height == 640) {
        return ScreenLayout(1, kMetrics480x640);
    }
    if (width == 240 && height == 320) {
        return ScreenLayout(0, kMetrics240x320);
    }
    if (width == 240 && height == 400) {
        return ScreenLayout(3, kMetrics240x400);
    }
    return ScreenLayout(0, kMetricsOther);
}

LayoutRect ScreenLayout::TopBar() const {
    // Uses the fixed strip height, not topBarHeight, and starts at the top offset.
    return {0, metrics_.topOffset, metrics_.videoWidth, kTopBarStripHeight};
}

LayoutRect ScreenLayout::StatusLine() const {
    return {0, metrics_.topBarHeight, metrics_.videoWidth, metrics_.statusHeight};
}

LayoutRect ScreenLayout::VideoArea() const {
    return {0, metrics_.topBarHeight + metrics_.statusHeight, metrics_.videoWidth,
            metrics_.videoHeight};
}

LayoutRect ScreenLayout::ControlPanel() const {
    return {0, metrics_.topBarHeight + metrics_.statusHeight + metrics_.videoHeight,
            metrics_.videoWidth, kPanelStripHeight};
}

std::vector<ControlPlacement> ScreenLayout::Controls() const {
    std::vector<ControlPlacement> controls;
    // Large and small tables share this base, so a change of metrics moves both alike.
    const auto base = [this](Anchor anchor) {
        return anchor == TOP_OFFSET ? metrics_.topOffset : metrics_.videoHeight;
    };
    if (large()) {
        for (const LargeRow& row : kLargeRows) {
            ControlPlacement c;
            c.id = row.id;
            c.rect = {row.left, base(row.anchor) + row.top, row.width, row.height};
            // Rows with icon 0 keep the default inIcon.
            if (row.icon != 0) {
                c.inIcon = {row.icon, row.width, row.height};
            }
            // Only large rows can give an icon at rest; small placements always keep the default
            // outIcon.
            if (row.iconAtRest) {
                c.outIcon = c.inIcon;
            }
            controls.push_back(c);
        }
        return controls;
    }
    for (const SmallRow& row : kSmallRows) {
        ControlPlacement c;
        c.id = row.id;
        c.rect = {row.left, base(row.anchor) + (mode_ == 3 ? row.topMode3 : row.topMode0),
                  row.width, row.height};
        if (row.icon != 0) {
            c.inIcon = {row.icon, row.width, row.height};
        }
        controls.push_back(c);
    }
    return controls;
}

IconChoice ScreenLayout::ConnectIcon(bool connected) const {
    if (large()) {
        // The unconnected ids and the sizes match the connect row of each table (146 at 88x30, 159
        // at 44x18), so swapping icons keeps the button's size.
        return {connected ? 147 : 146, 88, 30};
    }
    return {connected ? 160 : 159, 44, 18};
}

IconChoice ScreenLayout::ListenSwitchedOffIcon() const {
    // Sizes match the listen rows of the tables, 28 and 16.
    return large() ? IconChoice{142, 28, 28} : IconChoice{155, 16, 16};
}

IconChoice ScreenLayout::TalkSwitchedOnIcon() const {
    // Sizes match the talk rows of the tables, 28 and 16.
    return large() ? IconChoice{144, 28, 28} : IconChoice{162, 16, 16};
}

}  // namespace tavik::viewer
