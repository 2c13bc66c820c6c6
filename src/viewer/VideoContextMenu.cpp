/*
 * Builds the video area's right-click menu anew at each request, reading the controller's
 * recording state then, so the record item's label and greyed state match the moment it opens; its
 * actions go to the controller or the wall callback.
 */
#include "viewer/VideoContextMenu.h"

#include <QMenu>

#include "viewer/ViewerController.h"

namespace tavik::viewer {

VideoContextMenu::VideoContextMenu(ViewerController& controller, QWidget* videoArea,
                                   std::function<void()> openWall)
    : QObject(videoArea),
      controller_(controller),
      videoArea_(videoArea),
      openWall_(std::move(openWall)) {
    // Without this policy the area does not emit customContextMenuRequested.
    videoArea_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(videoArea_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { Open(at); });
}

void VideoContextMenu::Open(const QPoint& at) {
    auto* menu = new QMenu(videoArea_);
    // Deleted when closed, so menus opened one after another do not pile up as children of the
    // area.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* record = menu->addAction(
        QString::fromUtf8(controller_.recording() ? kStopRecording : kStartRecording));
    record->setEnabled(controller_.CanToggleRecording());
    ViewerController* controller = &controller_;
    connect(record, &QAction::triggered, controller,
            [controller] { controller->ToggleRecording(); });
    QAction* wall = menu->addAction(QString::fromUtf8(kCameraWall));
    connect(wall, &QAction::triggered, this, [this] { openWall_(); });
    menu->popup(videoArea_->mapToGlobal(at));
}

}  // namespace tavik::viewer
