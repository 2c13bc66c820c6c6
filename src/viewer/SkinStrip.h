// The top bar (1011) and the control panel (1012): a skin bitmap drawn at its own size
// from the strip's top left corner. Where the small layout's bitmap is shorter than the
// strip, the window's background shows.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace tavik::viewer {

class SkinStrip : public QWidget {
public:
    explicit SkinStrip(QWidget* parent) : QWidget(parent) {}

    void SetBitmap(const QPixmap& bitmap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap bitmap_;
};

}  // namespace tavik::viewer
