// The video area (1005): the newest picture, converted by the display thread to exactly
// the size it is painted at, or the placeholder picture stretched over it while there is
// none. In the window the picture fills the area; full screen it keeps its shape, with
// black bars beside it and the caption over its bottom edge.
//
// The wheel (or ZoomAtCentre) zooms into the picture, up to 8 times, around the pointer;
// dragging with the left button pans; an inset in the top right corner shows which part
// is on show while zoomed. Each change of the part on show or of the size it is painted
// at goes to the view callback, whence the display thread converts just that part at just
// that size. Until its next picture comes, the last one is mapped at once onto the new
// view. A double-click goes to the double-click callback. GUI thread only.
#pragma once

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QStaticText>
#include <QWidget>

#include <functional>
#include <vector>

#include "viewer/DisplayMailbox.h"
#include "viewer/WantedView.h"
#include "viewer/ZoomView.h"

namespace tavik::viewer {

class VideoArea : public QWidget {
public:
    // Each wheel notch, + and - zoom by this much.
    static constexpr double kZoomStep = 1.25;

    explicit VideoArea(QWidget* parent);

    void SetPlaceholder(const QPixmap& placeholder);
    // picture stays owned by the caller, who keeps it unchanged until the next call;
    // posted says what it holds. Null shows the placeholder.
    void ShowPicture(const QImage* picture, const PostedPicture& posted = {});
    bool showsPicture() const { return picture_ != nullptr; }
    // What the picture on show holds.
    const PostedPicture& posted() const { return posted_; }
    // The view to convert for: the part on show, at the size in device pixels it is
    // painted at.
    WantedView::View View() const;
    void OnViewChanged(std::function<void(const WantedView::View&)> changed);
    void OnDoubleClicked(std::function<void()> clicked);

    // Full screen: the picture keeps its shape and the caption is drawn over it.
    void SetFullScreen(bool fullScreen);
    bool fullScreen() const { return fullScreen_; }
    void SetCaption(const QString& caption);

    void ZoomAtCentre(double by);
    void ResetZoom();
    const ZoomView& zoom() const { return zoom_; }
    // Where the picture is painted, in this widget's coordinates.
    QRect PictureRect() const;
    // overlay (a child) is kept covering the whole area.
    void AddCoveringOverlay(QWidget* overlay);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // The picture point under the widget point pos.
    QPointF PicturePoint(const QPointF& pos) const;
    void PaintPicture(QPainter& painter, const QRect& target);
    void PaintInset(QPainter& painter, const QRect& target);
    void PaintCaption(QPainter& painter, const QRect& target);
    // Tells the view callback when the view changed, and repaints.
    void ViewMayHaveChanged();

    QPixmap placeholder_;
    const QImage* picture_ = nullptr;
    PostedPicture posted_;  // what picture_ holds
    ZoomView zoom_;
    bool fullScreen_ = false;
    QString caption_;
    QFont captionFont_;             // for the room and length below
    QSize captionRoom_;             // the room the caption had when captionFont_ was chosen
    qsizetype captionLength_ = -1;  // and the length of its text
    QStaticText captionText_;       // the caption laid out in captionLaidOutIn_
    QFont captionLaidOutIn_;
    bool dragging_ = false;
    QPointF dragFrom_;
    WantedView::View told_;  // the view last given to the callback
    std::function<void(const WantedView::View&)> viewChanged_;
    std::function<void()> doubleClicked_;
    std::vector<QWidget*> covering_;  // children
};

}  // namespace tavik::viewer
