// What a key does in the main window: most stand for a control-panel button, so the
// keyboard steers the camera and works the switches as the pointer does; the rest work
// the picture (full screen, digital zoom, statistics). Help lists
// every key that does something; the help overlay shows that list.
#pragma once

#include <qnamespace.h>

#include <span>

namespace tavik::viewer {

struct KeyCommand {
    enum class Kind {
        None,
        Camera,
        Channel,
        Capture,
        Listen,
        Talk,
        Record,
        Help,
        FullScreen,       // on or off
        LeaveFullScreen,  // nothing in the window
        ZoomIn,
        ZoomOut,
        WholePicture,
        Statistics,  // on or off
        Wall,        // the camera wall opened
    };

    Kind kind = Kind::None;
    // Camera: the camera button (ControlId) the key stands for; Channel: 1 to 9.
    int value = 0;

    // The command of key (a Qt::Key) pressed with modifiers; None for a key the window
    // leaves alone, and for any key with Ctrl, Alt or Meta held.
    static KeyCommand ForKey(int key, Qt::KeyboardModifiers modifiers);

    struct HelpLine {
        const char* keys;
        const char* action;
    };
    static std::span<const HelpLine> Help();
};

}  // namespace tavik::viewer
