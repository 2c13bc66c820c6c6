// The main window's controls as the window builds them: id, kind, text and style, in
// creation order, which is also stacking order (the strips at the bottom, the list
// boxes on top). Where each goes is ScreenLayout's business.
#pragma once

#include <span>

namespace tavik::viewer {

enum class ControlKind {
    Button,        // a SkinButton showing its icon
    Edit,          // a one-line text field
    ListBox,       // a list of lines, hidden until opened
    TopBar,        // strip with the top-bar bitmap
    StatusLine,    // strip with the status text
    VideoArea,     // strip with the pictures
    ControlPanel,  // strip with the control-panel bitmap
};

enum ControlStyle : unsigned {
    STYLE_NONE = 0,
    STYLE_HIDDEN = 1u << 0,     // not shown after creation
    STYLE_READ_ONLY = 1u << 1,  // an edit that only the program writes
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    const char* text;  // what the control is called: its accessible name and tool tip
    unsigned style;
};

std::span<const ControlTemplate> LiveViewTemplate();

}  // namespace tavik::viewer
