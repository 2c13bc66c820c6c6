/*
 * Turns a Qt key and its modifiers into a KeyCommand, and holds the fixed help list. Keys pressed
 * with Ctrl, Alt or Meta give None. Keys 1 to 9 become channel numbers, and camera keys carry the
 * ControlId of the button they stand for, the same ids SendCameraMove accepts. Other recognised
 * keys each map to one Kind, and the rest give None.
 */
#include "viewer/KeyCommand.h"

#include "viewer/ControlId.h"

namespace tavik::viewer {

namespace {

// ForKey never reads this table, so the help overlay lists a key only if a line is written here.
constexpr KeyCommand::HelpLine kHelp[] = {
    {"Arrow keys (hold)", "pan and tilt"},
    {"Page Up / Down (hold)", "zoom in / out"},
    {"Home", "auto focus"},
    {"1 ... 9", "channel"},
    {"C", "capture a picture"},
    {"L", "listen on / off"},
    {"T", "talk on / off"},
    {"R", "record on / off"},
    {"F or F11", "full screen on / off (Esc leaves)"},
    {"+ / - or wheel", "zoom the picture in / out"},
    {"Drag", "move the zoomed picture"},
    {"0", "whole picture"},
    {"I", "statistics on / off"},
    {"W", "camera wall"},
    {"F1 or ?", "these keys"},
};

}  // namespace

KeyCommand KeyCommand::ForKey(int key, Qt::KeyboardModifiers modifiers) {
    using Kind = KeyCommand::Kind;
    // Shift is part of "?"; the keypad's keys are the same keys.
    if ((modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return {};
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Qt's digit key codes are consecutive, so subtracting Key_0 gives the digit: Key_7
        // becomes channel 7. Key_0 falls outside this range and means the whole picture below.
        return {Kind::Channel, key - Qt::Key_0};
    }
    switch (key) {
        case Qt::Key_Left:
            return {Kind::Camera, ID_CAMERA_LEFT};
        case Qt::Key_Right:
            return {Kind::Camera, ID_CAMERA_RIGHT};
        case Qt::Key_Up:
            return {Kind::Camera, ID_CAMERA_UP};
        case Qt::Key_Down:
            return {Kind::Camera, ID_CAMERA_DOWN};
        case Qt::Key_PageUp:
            return {Kind::Camera, ID_ZOOM_IN};
        case Qt::Key_PageDown:
            return {Kind::Camera, ID_ZOOM_OUT};
        case Qt::Key_Home:
            return {Kind::Camera, ID_AUTO_FOCUS};
        case Qt::Key_C:
            return {Kind::Capture};
        case Qt::Key_L:
            return {Kind::Listen};
        case Qt::Key_T:
            return {Kind::Talk};
        case Qt::Key_R:
            return {Kind::Record};
        case Qt::Key_F1:
        case Qt::Key_Question:
            return {Kind::Help};
        case Qt::Key_F:
        case Qt::Key_F11:
            return {Kind::FullScreen};
        case Qt::Key_Escape:
            return {Kind::LeaveFullScreen};
        case Qt::Key_Plus:
        case Qt::Key_Equal:  // + without Shift
            return {Kind::ZoomIn};
        case Qt::Key_Minus:
            return {Kind::ZoomOut};
        case Qt::Key_0:
            return {Kind::WholePicture};
        case Qt::Key_I:
            return {Kind::Statistics};
        case Qt::Key_W:
            return {Kind::Wall};
        default:
            return {};
    }
}

std::span<const KeyCommand::HelpLine> KeyCommand::Help() {
    // The array has static storage, so the span over all its lines stays valid for the whole run.
    return kHelp;
}

}  // namespace tavik::viewer
