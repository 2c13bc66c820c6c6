// Where every strip and control of the main window sits, and which artwork each gets,
// for one screen size. Plain data: the window applies it once at start-up and never
// again, whatever happens to the window's size later.
#pragma once

#include <vector>

#include "viewer/ScreenMetrics.h"

namespace tavik::viewer {

struct LayoutRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool operator==(const LayoutRect&) const = default;
};

// An icon by its artwork id at its drawing size; id 0 is no icon.
struct IconChoice {
    int id = 0;
    int width = 0;
    int height = 0;

    bool operator==(const IconChoice&) const = default;
};

// One control over the strips. Buttons carry their icons, the other controls none.
struct ControlPlacement {
    int id = 0;
    LayoutRect rect;
    IconChoice inIcon;
    IconChoice outIcon;  // shown at rest instead of inIcon when set
};

class ScreenLayout {
public:
    // Both bitmap strips keep these heights in every mode; the small layout's bitmaps
    // are shorter and leave the rest of the strip undrawn.
    static constexpr int kTopBarStripHeight = 87;
    static constexpr int kPanelStripHeight = 230;
    static constexpr int kWindowIcon = 128;
    static constexpr int kPlaceholderBitmap = 129;

    // The layout for a screen (here: the window's client area) of width x height. Only
    // the exact sizes 480 x 800, 480 x 640, 240 x 400 and 240 x 320 have their own rows;
    // every other size, landscape ones included, takes the last row.
    static ScreenLayout ForScreen(int width, int height);

    ScreenMode mode() const { return mode_; }
    const ScreenMetrics& metrics() const { return metrics_; }
    // Modes 1 and 2 use the artwork for 480-pixel-wide screens.
    bool large() const { return mode_ == 1 || mode_ == 2; }

    LayoutRect TopBar() const;
    LayoutRect StatusLine() const;
    LayoutRect VideoArea() const;
    LayoutRect ControlPanel() const;

    int TopBarBitmap() const { return large() ? 134 : 154; }
    int ControlPanelBitmap() const { return large() ? 131 : 153; }

    // Every control placed over the strips, in table order: the sixteen buttons with
    // their start-up icons, the two fields and the two (hidden) list boxes.
    std::vector<ControlPlacement> Controls() const;

    // Pictures that replace a start-up icon after a state change, at the start-up size.
    IconChoice ConnectIcon(bool connected) const;
    IconChoice ListenSwitchedOffIcon() const;
    IconChoice TalkSwitchedOnIcon() const;

private:
    ScreenLayout(ScreenMode mode, const ScreenMetrics& metrics) : mode_(mode), metrics_(metrics) {}

    ScreenMode mode_;
    ScreenMetrics metrics_;
};

}  // namespace tavik::viewer
