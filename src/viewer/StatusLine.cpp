#include "viewer/StatusLine.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace tavik::viewer {

namespace {

constexpr int kTextLeft = 5;
constexpr int kTextTop = 1;
// Between the dot and its text, and between the left text and the right end.
constexpr int kGap = 4;
const QColor kDotColour(0xe0, 0x20, 0x20);
// A failure's message: red, light enough to read on black.
const QColor kFailureColour(0xff, 0x80, 0x80);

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

void StatusLine::SetRightText(bool dot, const QString& text) {
    if (dot == dot_ && text == rightText_) {
        return;
    }
    dot_ = dot;
    rightText_ = text;
    update();
}

void StatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QFontMetrics metrics(font());
    const int baseline = kTextTop + metrics.ascent();
    // The right end as wide as it needs, up to the whole line; a long message loses its
    // middle, so both what failed and why stay readable.
    const int dotSize = dot_ ? std::max(4, metrics.ascent() * 2 / 3) : 0;
    const int dotWidth = dot_ ? dotSize + kGap : 0;
    const QString right =
        metrics.elidedText(rightText_, Qt::ElideMiddle, width() - 2 * kTextLeft - dotWidth);
    int rightStart = width();
    if (dot_ || !right.isEmpty()) {
        rightStart = width() - kTextLeft - metrics.horizontalAdvance(right) - dotWidth;
    }
    painter.save();
    painter.setClipRect(0, 0, rightStart - kGap, height());
    painter.setPen(Qt::white);
    painter.drawText(kTextLeft, baseline, text_);
    painter.restore();
    if (dot_) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kDotColour);
        painter.drawEllipse(rightStart, baseline - metrics.ascent() / 2 - dotSize / 2, dotSize,
                            dotSize);
    }
    painter.setPen(dot_ ? QColor(Qt::white) : kFailureColour);
    painter.drawText(rightStart + dotWidth, baseline, right);
}

}  // namespace tavik::viewer
