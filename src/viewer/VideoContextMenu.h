// The video area's context menu: "Start recording" or "Stop recording", as R does, and
// "Camera wall", as W does. The
// item is shown greyed while it would do nothing (not connected, or the link down).
// The menu pops up without a nested event loop, so pictures keep coming while it is open.
// GUI thread only.
#pragma once

#include <QObject>
#include <QPoint>
#include <QWidget>

#include <functional>

namespace tavik::viewer {

class ViewerController;

class VideoContextMenu : public QObject {
public:
    static constexpr const char* kStartRecording = "Start recording";
    static constexpr const char* kStopRecording = "Stop recording";

    static constexpr const char* kCameraWall = "Camera wall";

    // Both outlive this, which is the video area's child; openWall opens the camera wall.
    VideoContextMenu(ViewerController& controller, QWidget* videoArea,
                     std::function<void()> openWall);

private:
    void Open(const QPoint& at);

    ViewerController& controller_;
    QWidget* videoArea_;
    std::function<void()> openWall_;
};

}  // namespace tavik::viewer
