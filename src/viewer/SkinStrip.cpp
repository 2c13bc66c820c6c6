/*
 * Keeps a copy of one pixmap and paints it unscaled at the widget's top left; SetBitmap replaces
 * the pixmap and asks for a repaint.
 */
#include "viewer/SkinStrip.h"

#include <QPainter>

namespace tavik::viewer {

void SkinStrip::SetBitmap(const QPixmap& bitmap) {
    bitmap_ = bitmap;
    update();
}

void SkinStrip::paintEvent(QPaintEvent*) {
    if (!bitmap_.isNull()) {
        QPainter(this).drawPixmap(0, 0, bitmap_);
    }
}

}  // namespace tavik::viewer
