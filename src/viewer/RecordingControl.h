// The recording of a link's live stream (the window's, or a wall tile's): R and the video
// area's menu start and stop
// it; once a second the right end of the status line shows its running time, over every
// file it made, and a failure or a link given up for good ends it. A lost link does not:
// the recording goes on in the next file once the link is made again. Its files go to
// the log when it ends.
//
// GUI thread only. Nothing here waits for the disk: stopping leaves the last writes and
// the file's close to the recorder's own thread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "config/AppPaths.h"
#include "link/LinkManager.h"
#include "viewer/RecordingView.h"

namespace tavik::viewer {

class RecordingControl : public QObject {
    Q_OBJECT

public:
    // The running time changes once a second.
    static constexpr int kCheckMs = 1000;

    RecordingControl(const AppPaths& paths, RecordingView& view);

    // The connection recorded from now on (manager null: none); givenUp tells whether
    // its link has been given up for good.
    void Attach(LinkManager* manager, uint32_t id, std::function<bool()> givenUp);
    // Whether Toggle would do something now: a recording runs, or the link is live.
    bool CanToggle();
    // Starts recording into the Video folder, or stops the recording.
    void Toggle();
    // Ends a running recording (Disconnect, quitting); the status line's right end clears.
    void Stop();
    bool recording() const { return recording_; }

    // m:ss
    static QString RunningTime(uint32_t ms);

private:
    void Check();
    // The recording over; failure, when not empty, is shown in its place.
    void End(const RecordingStatus& status, const std::string& failure);

    const AppPaths& paths_;
    RecordingView& view_;
    LinkManager* manager_ = nullptr;
    uint32_t id_ = 0;
    std::function<bool()> givenUp_;
    bool recording_ = false;
    QTimer timer_;  // runs exactly while recording_
};

}  // namespace tavik::viewer
