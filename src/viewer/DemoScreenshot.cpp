/*
 * Drives a run without a display. The constructor arms three things: a one-shot handler for the
 * controller's first PictureShown, a timeout that exits with code 1, and a zero-delay click on
 * Connect. Save stops the timeout, grabs the window into a PNG at path_, prints the path and exits
 * with 0, or with 1 when the file cannot be written.
 */
#include "viewer/DemoScreenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QPushButton>

#include <cstdio>

#include "viewer/ControlId.h"
#include "viewer/LiveViewWindow.h"
#include "viewer/ViewerController.h"

namespace tavik::viewer {

DemoScreenshot::DemoScreenshot(LiveViewWindow& window, QString path)
    : window_(window), path_(std::move(path)) {
    // SingleShotConnection drops the link after the first picture, so Save runs once even as more
    // pictures arrive.
    connect(&window_.controller(), &ViewerController::PictureShown, this, &DemoScreenshot::Save,
            Qt::SingleShotConnection);
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [] {
        std::fprintf(stderr, "tavik-viewer: no picture came from the demo DVR within %d s\n",
                     kPictureTimeoutMs / 1000);
        QCoreApplication::exit(1);
    });
    timeout_.start(kPictureTimeoutMs);
    // Pressed once the event loop runs, as a user would after the window appeared.
    QTimer::singleShot(0, this,
                       [this] { static_cast<QPushButton*>(window_.Control(ID_CONNECT))->click(); });
}

void DemoScreenshot::Save() {
    // The timeout is stopped first so that it cannot also report a failure after the picture has
    // come.
    timeout_.stop();
    if (!window_.grab().save(path_, "PNG")) {
        std::fprintf(stderr, "tavik-viewer: cannot write the screenshot %s\n",
                     path_.toLocal8Bit().constData());
        QCoreApplication::exit(1);
        return;
    }
    std::printf("screenshot: %s\n", path_.toLocal8Bit().constData());
    std::fflush(stdout);
    QCoreApplication::exit(0);
}

}  // namespace tavik::viewer
