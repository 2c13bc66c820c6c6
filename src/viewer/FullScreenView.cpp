/*
 * A frameless black top-level window that adopts the video widget as a child sized to its whole
 * area. A resize refits the video, losing activation calls keyboardLost, and a close request is
 * refused and turned into the leave callback.
 */
#include "viewer/FullScreenView.h"

#include <QCloseEvent>

namespace tavik::viewer {

FullScreenView::FullScreenView(QWidget* owner, std::function<void()> leave,
                               std::function<void()> keyboardLost)
    : QWidget(owner, Qt::Window), leave_(std::move(leave)), keyboardLost_(std::move(keyboardLost)) {
    setWindowTitle(QStringLiteral("Tavik Viewer"));
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

void FullScreenView::Hold(QWidget* video) {
    video_ = video;
    if (video_ != nullptr) {
        // Qt hides a widget when its parent changes, so show must follow setParent.
        video_->setParent(this);
        video_->setGeometry(rect());
        video_->show();
    }
}

void FullScreenView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (video_ != nullptr) {
        video_->setGeometry(rect());
    }
}

void FullScreenView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        keyboardLost_();
    }
}

void FullScreenView::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open; the leave callback decides how full screen ends.
    event->ignore();
    leave_();
}

}  // namespace tavik::viewer
