// For a demo without a display: presses Connect, saves a picture of the window as soon
// as the first live picture is on it, says where, and ends the application. Ends it
// with exit code 1 when no picture comes in time.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace tavik::viewer {

class LiveViewWindow;

class DemoScreenshot : public QObject {
public:
    static constexpr int kPictureTimeoutMs = 60000;

    DemoScreenshot(LiveViewWindow& window, QString path);

private:
    void Save();

    LiveViewWindow& window_;
    const QString path_;
    QTimer timeout_;
};

}  // namespace tavik::viewer
