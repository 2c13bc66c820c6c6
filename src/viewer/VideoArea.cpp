#include "viewer/VideoArea.h"

#include <QPainter>

namespace tavik::viewer {

VideoArea::VideoArea(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoArea::SetPlaceholder(const QPixmap& placeholder) {
    placeholder_ = placeholder;
    update();
}

void VideoArea::ShowPicture(const QImage* picture) {
    picture_ = picture;
    update();
}

QSize VideoArea::PixelSize() const {
    return size() * devicePixelRatioF();
}

void VideoArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (picture_ != nullptr && !picture_->isNull()) {
        // Already this area's size in device pixels and in the backing store's format:
        // a plain copy.
        painter.drawImage(rect(), *picture_);
    } else if (!placeholder_.isNull()) {
        painter.drawPixmap(rect(), placeholder_);
    } else {
        painter.fillRect(rect(), Qt::black);
    }
}

}  // namespace tavik::viewer
