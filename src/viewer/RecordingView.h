// Where a recording's state is shown: the window's status line, or a wall tile.
#pragma once

#include <QString>

namespace tavik::viewer {

class RecordingView {
public:
    virtual ~RecordingView() = default;

    // While recording a red dot and text (the running time); else text alone (why a
    // recording failed), none when empty.
    virtual void ShowRecording(bool recording, const QString& text) = 0;
};

}  // namespace tavik::viewer
