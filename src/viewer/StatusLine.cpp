#include "viewer/StatusLine.h"

#include <QFontMetrics>
#include <QPainter>

namespace tavik::viewer {

namespace {

constexpr int kTextLeft = 5;
constexpr int kTextTop = 1;

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StatusLine::SetFontHeight(int fontHeight) {
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    // The handheld's font height counts the whole cell; Qt's pixel size is the em,
    // so shrink until ascent and descent fit the cell.
    int size = fontHeight;
    font.setPixelSize(size);
    while (size > 6 && QFontMetrics(font).height() > fontHeight) {
        font.setPixelSize(--size);
    }
    setFont(font);
}

void StatusLine::SetText(const QString& text) {
    if (text == text_) {
        return;
    }
    text_ = text;
    update();
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(Qt::white);
    painter.drawText(kTextLeft, kTextTop + QFontMetrics(font()).ascent(), text_);
}

}  // namespace tavik::viewer
