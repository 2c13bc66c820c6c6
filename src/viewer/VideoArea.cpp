#include "viewer/VideoArea.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tavik::viewer {

namespace {

// The inset's width, as a part of the picture's.
constexpr int kInsetPart = 5;
constexpr int kInsetMargin = 8;
const QColor kInsetGround(0, 0, 0, 110);
const QColor kInsetFrame(255, 255, 255, 190);
const QColor kInsetShown(255, 214, 0, 230);
const QColor kCaptionGround(0, 0, 0, 150);
// The caption's height as a part of the picture's, and its least height in pixels.
constexpr int kCaptionPart = 24;
constexpr int kCaptionLeast = 14;
// The least size of the caption's letters, however little room there is.
constexpr int kCaptionLeastPixels = 6;
constexpr int kConvertBlock = 8;

QRectF ToRectF(const ZoomView::Rect& r) {
    return QRectF(r.x, r.y, r.width, r.height);
}

}  // namespace

VideoArea::VideoArea(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoArea::SetPlaceholder(const QPixmap& placeholder) {
    placeholder_ = placeholder;
    update();
}

void VideoArea::ShowPicture(const QImage* picture, const PostedPicture& posted) {
    picture_ = picture;
    if (picture != nullptr) {
        posted_ = posted;
        // A new picture size shows the whole picture again.
        zoom_.SetPicture(posted.pictureWidth, posted.pictureHeight);
    }
    ViewMayHaveChanged();
}

WantedView::View VideoArea::View() const {
    const QSize pixels = PictureRect().size() * devicePixelRatioF();
    WantedView::View view;
    if (zoom_.pictureWidth() > 0) {
        view.crop = zoom_.Crop();
    }
    view.width = pixels.width();
    view.height = pixels.height();
    return view;
}

void VideoArea::OnViewChanged(std::function<void(const WantedView::View&)> changed) {
    viewChanged_ = std::move(changed);
    told_ = View();
    if (viewChanged_) {
        viewChanged_(told_);
    }
}

void VideoArea::OnDoubleClicked(std::function<void()> clicked) {
    doubleClicked_ = std::move(clicked);
}

void VideoArea::SetFullScreen(bool fullScreen) {
    fullScreen_ = fullScreen;
    ViewMayHaveChanged();
}

void VideoArea::SetCaption(const QString& caption) {
    if (caption == caption_) {
        return;
    }
    caption_ = caption;
    if (fullScreen_) {
        update();
    }
}

void VideoArea::ZoomAtCentre(double by) {
    zoom_.ZoomAtCentre(by);
    ViewMayHaveChanged();
}

void VideoArea::ResetZoom() {
    zoom_.Reset();
    ViewMayHaveChanged();
}

QRect VideoArea::PictureRect() const {
    const int pw = zoom_.pictureWidth();
    const int ph = zoom_.pictureHeight();
    if (!fullScreen_ || pw <= 0 || ph <= 0 || width() <= 0 || height() <= 0) {
        return rect();
    }
    // As large as fits, keeping the picture's shape, in the middle.
    QSize fitted(width(), static_cast<int>(std::lround(static_cast<double>(width()) * ph / pw)));
    if (fitted.height() > height()) {
        fitted =
            QSize(static_cast<int>(std::lround(static_cast<double>(height()) * pw / ph)), height());
    }
    // A width of whole blocks of 8 pixels and an even height: libswscale converts such a
    // picture with its vector code, and one a few pixels off at several times the cost.
    // The shape stays within a pixel.
    if (fitted.width() >= kConvertBlock) {
        const int w = fitted.width() / kConvertBlock * kConvertBlock;
        const int h = static_cast<int>(std::lround(static_cast<double>(w) * ph / pw)) / 2 * 2;
        if (h >= 2) {
            fitted = QSize(w, h);
        }
    }
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void VideoArea::AddCoveringOverlay(QWidget* overlay) {
    covering_.push_back(overlay);
    overlay->setGeometry(rect());
}

void VideoArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect target = PictureRect();
    // Only the bars beside the picture: it covers the rest.
    if (target != rect()) {
        for (const QRect& bar : QRegion(rect()).subtracted(QRegion(target))) {
            painter.fillRect(bar, Qt::black);
        }
    }
    if (picture_ != nullptr && !picture_->isNull()) {
        PaintPicture(painter, target);
        if (zoom_.zoomed()) {
            PaintInset(painter, target);
        }
    } else if (!placeholder_.isNull()) {
        painter.drawPixmap(target, placeholder_);
    } else {
        painter.fillRect(target, Qt::black);
    }
    if (fullScreen_ && !caption_.isEmpty()) {
        PaintCaption(painter, target);
    }
}

void VideoArea::PaintPicture(QPainter& painter, const QRect& target) {
    const PictureCrop want = zoom_.Crop();
    const QSize pixels = target.size() * devicePixelRatioF();
    if (posted_.crop == want && picture_->size() == pixels) {
        // Converted for just this view and in the backing store's format: a plain copy.
        painter.drawImage(target, *picture_);
        return;
    }
    // Converted for another view (the zoom changed, or the size): where the part it
    // shows lies in this view, until the picture for this one comes.
    if (want.width <= 0 || want.height <= 0 || posted_.crop.width <= 0) {
        painter.drawImage(target, *picture_);
        return;
    }
    const double sx = static_cast<double>(target.width()) / want.width;
    const double sy = static_cast<double>(target.height()) / want.height;
    const QRectF at(target.x() + (posted_.crop.x - want.x) * sx,
                    target.y() + (posted_.crop.y - want.y) * sy, posted_.crop.width * sx,
                    posted_.crop.height * sy);
    painter.fillRect(target, Qt::black);
    painter.save();
    painter.setClipRect(target);
    painter.drawImage(at, *picture_);
    painter.restore();
}

void VideoArea::PaintInset(QPainter& painter, const QRect& target) {
    const int w = std::max(16, target.width() / kInsetPart);
    const int h =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(w) * zoom_.pictureHeight() /
                                                 std::max(1, zoom_.pictureWidth()))));
    const QRect inset(target.right() - kInsetMargin - w + 1, target.top() + kInsetMargin, w, h);
    painter.save();
    painter.fillRect(inset, kInsetGround);
    painter.setPen(kInsetFrame);
    painter.drawRect(inset.adjusted(0, 0, -1, -1));
    const QRectF visible = ToRectF(zoom_.Visible());
    const double s = static_cast<double>(w) / zoom_.pictureWidth();
    const QRectF shown(inset.x() + visible.x() * s, inset.y() + visible.y() * s,
                       std::max(2.0, visible.width() * s), std::max(2.0, visible.height() * s));
    painter.setPen(kInsetShown);
    painter.drawRect(shown.adjusted(0, 0, -1, -1));
    painter.restore();
}

void VideoArea::PaintCaption(QPainter& painter, const QRect& target) {
    const int h = std::max(kCaptionLeast, target.height() / kCaptionPart);
    const QRect band(target.left(), target.bottom() - h + 1, target.width(), h);
    painter.save();
    painter.fillRect(band, kCaptionGround);
    const QRect room = band.adjusted(h / 2, 0, -h / 2, 0);
    const QString text = caption_.trimmed();
    // Three quarters of the band high, smaller where the whole text would not fit across
    // (a small tile of the wall), so that the time is never cut off.
    // Worked out again only when the room or the text's length changes: the letters are
    // all as wide.
    if (room.size() != captionRoom_ || text.size() != captionLength_) {
        captionRoom_ = room.size();
        captionLength_ = text.size();
        const auto fontOf = [](int size) {
            QFont font(QStringLiteral("DejaVu Sans Mono"));
            font.setStyleHint(QFont::Monospace);
            font.setPixelSize(size);
            return font;
        };
        int pixels = std::max(8, h * 3 / 4);
        const double across = QFontMetricsF(fontOf(pixels)).horizontalAdvance(text);
        if (across > room.width() && room.width() > 0) {
            pixels =
                std::max(kCaptionLeastPixels,
                         static_cast<int>(pixels * static_cast<double>(room.width()) / across));
        }
        captionFont_ = fontOf(pixels);
    }
    painter.setFont(captionFont_);
    painter.setPen(Qt::white);
    // Laid out once for each new text (once a second) or font, not at every picture.
    if (captionText_.text() != text || captionLaidOutIn_ != captionFont_) {
        captionText_.setText(text);
        captionText_.setTextFormat(Qt::PlainText);
        captionText_.prepare(painter.transform(), captionFont_);
        captionLaidOutIn_ = captionFont_;
    }
    painter.setClipRect(room);
    painter.drawStaticText(
        QPointF(room.left(), room.top() + (room.height() - captionText_.size().height()) / 2),
        captionText_);
    painter.restore();
}

void VideoArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* overlay : covering_) {
        overlay->setGeometry(rect());
    }
    ViewMayHaveChanged();
}

QPointF VideoArea::PicturePoint(const QPointF& pos) const {
    const QRect target = PictureRect();
    const QRectF visible = ToRectF(zoom_.Visible());
    const double rx = std::clamp((pos.x() - target.x()) / std::max(1, target.width()), 0.0, 1.0);
    const double ry = std::clamp((pos.y() - target.y()) / std::max(1, target.height()), 0.0, 1.0);
    return QPointF(visible.x() + rx * visible.width(), visible.y() + ry * visible.height());
}

void VideoArea::wheelEvent(QWheelEvent* event) {
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0 || zoom_.pictureWidth() <= 0) {
        event->ignore();
        return;
    }
    const QPointF at = PicturePoint(event->position());
    zoom_.ZoomAt(std::pow(kZoomStep, notches), at.x(), at.y());
    ViewMayHaveChanged();
}

void VideoArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragFrom_ = event->position();
    }
    QWidget::mousePressEvent(event);
}

void VideoArea::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || (event->buttons() & Qt::LeftButton) == 0) {
        return;
    }
    const QRect target = PictureRect();
    const ZoomView::Rect visible = zoom_.Visible();
    const QPointF moved = event->position() - dragFrom_;
    dragFrom_ = event->position();
    // The picture follows the pointer.
    zoom_.Pan(-moved.x() * visible.width / std::max(1, target.width()),
              -moved.y() * visible.height / std::max(1, target.height()));
    ViewMayHaveChanged();
}

void VideoArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
    }
    QWidget::mouseReleaseEvent(event);
}

void VideoArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && doubleClicked_) {
        dragging_ = false;
        doubleClicked_();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void VideoArea::ViewMayHaveChanged() {
    const WantedView::View view = View();
    if (!(view == told_)) {
        told_ = view;
        if (viewChanged_) {
            viewChanged_(view);
        }
    }
    update();
}

}  // namespace tavik::viewer
