/*
 * Draws the statistics panel as a child widget. Toggle shows the panel and starts a timer; each
 * timeout pulls figures through sample_, turns them into text lines, resizes the widget to fit
 * them and requests a paint. Hiding stops the timer, so sample_ is not called while the panel is
 * hidden. paintEvent only draws the stored lines, using the font that Fit measured them with.
 */
#include "viewer/StatisticsOverlay.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace tavik::viewer {

namespace {

const QColor kGround(0x18, 0x1b, 0x20, 0xb8);
const QColor kFrame(0x70, 0x78, 0x84);
constexpr int kMargin = 6;
constexpr int kOffset = 8;
// The text's height: a part of the video area's, at least so many pixels.
constexpr int kFontPart = 54;
constexpr int kLeastFontPixels = 11;

QString Fixed(double v, int decimals) {
    return QString::number(v, 'f', decimals);
}

}  // namespace

StatisticsOverlay::StatisticsOverlay(QWidget* parent, std::function<StatisticsFigures()> sample,
                                     std::function<void()> restart)
    : QWidget(parent), sample_(std::move(sample)), restart_(std::move(restart)) {
    // Clicks pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(kRefreshMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
    hide();
}

void StatisticsOverlay::Toggle() {
    if (isVisible()) {
        timer_.stop();
        hide();
        return;
    }
    // restart_ runs before the first Refresh, so that sampling begins again with this showing.
    restart_();
    Refresh();
    timer_.start();
    raise();
    show();
}

QStringList StatisticsOverlay::FormatLines() const {
    const StatisticsFigures& f = figures_;
    const QString none = QStringLiteral("-");
    return {
        QStringLiteral("received %1 fps  %2 kbit/s")
            .arg(Fixed(f.receivedPerSecond, 1), Fixed(f.kbitPerSecond, 0)),
        QStringLiteral("shown    %1 fps  dropped %2")
            .arg(Fixed(f.shownPerSecond, 1))
            .arg(f.framesDropped),
        QStringLiteral("decode   %1 ms mean  %2 ms worst")
            .arg(Fixed(f.decodeMeanMs, 1), Fixed(f.decodeWorstMs, 1)),
        QStringLiteral("picture  %1  key frame every %2")
            .arg(f.width > 0 ? QStringLiteral("%1x%2").arg(f.width).arg(f.height) : none,
                 f.keyFrameInterval > 0 ? QString::number(f.keyFrameInterval) : none),
        QStringLiteral("latency  %1 ms mean  %2 ms worst")
            .arg(f.latencyKnown ? Fixed(f.latencyMeanMs, 0) : none,
                 f.latencyKnown ? Fixed(f.latencyWorstMs, 0) : none),
    };
}

void StatisticsOverlay::Refresh() {
    figures_ = sample_();
    lines_ = FormatLines();
    Fit();
    update();
}

void StatisticsOverlay::Fit() {
    // Small over the window's picture, readable over a whole screen.
    QFont fixed(QStringLiteral("DejaVu Sans Mono"));
    fixed.setStyleHint(QFont::Monospace);
    const int areaHeight = parentWidget() != nullptr ? parentWidget()->height() : 0;
    // For example, a 1080-pixel-high area gives 1080/54 = 20-pixel text, while a 480-pixel one
    // gives 8, which is raised to 11.
    fixed.setPixelSize(std::max(kLeastFontPixels, areaHeight / kFontPart));
    setFont(fixed);
    const QFontMetrics metrics(font());
    int width = 0;
    for (const QString& line : lines_) {
        width = std::max(width, metrics.horizontalAdvance(line));
    }
    // The widest line plus both margins, by the line count times the line height plus both
    // margins, placed 8 pixels from the parent's corner.
    setGeometry(kOffset, kOffset, width + 2 * kMargin,
                metrics.height() * static_cast<int>(lines_.size()) + 2 * kMargin);
}

void StatisticsOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kGround);
    painter.setPen(kFrame);
    // Shrunk by one pixel so the frame's right and bottom edges fall inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(Qt::white);
    const QFontMetrics metrics(font());
    // The first baseline sits one ascent below the margin and each next line one font height
    // lower, which matches the height Fit gave the widget.
    int baseline = kMargin + metrics.ascent();
    for (const QString& line : lines_) {
        painter.drawText(kMargin, baseline, line);
        baseline += metrics.height();
    }
}

}  // namespace tavik::viewer
