// What the keys of the main window or the wall do (KeyCommand): each acts as the button
// it stands for, on its KeyTarget (the controller, or the wall's selected tile); F1 and "?"
// show the help, which the next key or press closes; the picture's keys go to the window.
// A held key's repeats do nothing.
//
// X11 reports some repeats of a held key unmarked, as a plain release followed at once by
// a press. So a camera key's release waits kReleaseSettleMs for that press before it
// stops the camera; any other key or press settles it at once, so commands keep their
// order. GUI thread only.
#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "viewer/KeyCommand.h"

namespace tavik::viewer {

class KeyTarget;

class KeyboardControl : public QObject {
public:
    static constexpr int kReleaseSettleMs = 50;

    // help is the overlay the help keys show; both outlive this. The keys of the picture
    // (full screen, zoom, statistics) go to picture.
    KeyboardControl(KeyTarget& target, QWidget* help, std::function<void(KeyCommand::Kind)> picture,
                    QObject* parent);

    // A key press or release aimed at the window; typing: the DVR field takes it as text.
    // True when it was used, and goes no further.
    bool OnKey(const QKeyEvent& key, bool pressed, bool typing);
    // A press of the pointer anywhere of the window.
    void OnPointerPressed();
    // The keyboard went to another window: the held camera keys' releases will not come.
    void OnKeyboardLost();

private:
    // The camera key's release that waits, carried out now.
    void Settle();

    KeyTarget& target_;
    QWidget* help_;
    std::function<void(KeyCommand::Kind)> picture_;
    QTimer settleTimer_;
    int pendingRelease_ = 0;  // the camera button of the release that waits; 0: none
};

}  // namespace tavik::viewer
