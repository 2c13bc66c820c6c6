/*
 * Holds the main window's controls as one constant table and hands it out as a span, which
 * BuildControls walks entry by entry.
 */
#include "viewer/LiveViewTemplate.h"

#include "viewer/ControlId.h"

namespace tavik::viewer {

namespace {

// The order is the rule: each entry becomes a child of the viewport after the ones above it, so it
// stacks over them. The strips come first, the fields and buttons over the control panel, and the
// two STYLE_HIDDEN list boxes last, so they cover everything when shown. Empty text gives no name
// or tool tip.
constexpr ControlTemplate kControls[] = {
    {ID_TOP_BAR, ControlKind::TopBar, "", STYLE_NONE},
    {ID_STATUS_LINE, ControlKind::StatusLine, "Status", STYLE_NONE},
    {ID_VIDEO_AREA, ControlKind::VideoArea, "Video", STYLE_NONE},
    {ID_CONTROL_PANEL, ControlKind::ControlPanel, "", STYLE_NONE},
    {ID_DVR_FIELD, ControlKind::Edit, "DVR", STYLE_NONE},
    {ID_DVR_DROP, ControlKind::Button, "DVR list", STYLE_NONE},
    {ID_CONNECT, ControlKind::Button, "Connect", STYLE_NONE},
    {ID_CONFIG, ControlKind::Button, "Config.", STYLE_NONE},
    {ID_CHANNEL_FIELD, ControlKind::Edit, "Channel", STYLE_READ_ONLY},
    {ID_CHANNEL_DROP, ControlKind::Button, "Channel list", STYLE_NONE},
    {ID_CAPTURE, ControlKind::Button, "Capture", STYLE_NONE},
    {ID_ZOOM_OUT, ControlKind::Button, "Zoom -", STYLE_NONE},
    {ID_ZOOM_IN, ControlKind::Button, "Zoom +", STYLE_NONE},
    {ID_FOCUS_OUT, ControlKind::Button, "Focus -", STYLE_NONE},
    {ID_FOCUS_IN, ControlKind::Button, "Focus +", STYLE_NONE},
    {ID_LISTEN, ControlKind::Button, "Listen", STYLE_NONE},
    {ID_TALK, ControlKind::Button, "Talk", STYLE_NONE},
    {ID_CAMERA_UP, ControlKind::Button, "Camera up", STYLE_NONE},
    {ID_CAMERA_DOWN, ControlKind::Button, "Camera down", STYLE_NONE},
    {ID_AUTO_FOCUS, ControlKind::Button, "Auto focus", STYLE_NONE},
    {ID_CAMERA_LEFT, ControlKind::Button, "Camera left", STYLE_NONE},
    {ID_CAMERA_RIGHT, ControlKind::Button, "Camera right", STYLE_NONE},
    {ID_DVR_LIST, ControlKind::ListBox, "DVRs", STYLE_HIDDEN},
    {ID_CHANNEL_LIST, ControlKind::ListBox, "Channels", STYLE_HIDDEN},
};

}  // namespace

// A span over the static array, valid for the whole program.
std::span<const ControlTemplate> LiveViewTemplate() {
    return kControls;
}

}  // namespace tavik::viewer
