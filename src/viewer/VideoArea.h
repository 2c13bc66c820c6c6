// The video area (1005): the newest picture, converted by the display thread to exactly
// this area's size in device pixels, or the placeholder picture stretched over it while
// there is none.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace tavik::viewer {

class VideoArea : public QWidget {
public:
    explicit VideoArea(QWidget* parent);

    void SetPlaceholder(const QPixmap& placeholder);
    // picture stays owned by the caller, who keeps it unchanged until the next call;
    // null shows the placeholder.
    void ShowPicture(const QImage* picture);
    bool showsPicture() const { return picture_ != nullptr; }
    // The size a picture must have to be painted without scaling.
    QSize PixelSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap placeholder_;
    const QImage* picture_ = nullptr;
};

}  // namespace tavik::viewer
