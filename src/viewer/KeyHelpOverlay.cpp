#include "viewer/KeyHelpOverlay.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

#include "viewer/KeyCommand.h"

namespace tavik::viewer {

namespace {

constexpr const char* kTitle = "Keys";
constexpr const char* kClosing = "Any key or tap closes this.";
// The window's dark ground, the colour its control panel ends in, nearly opaque: the
// picture shows through only faintly behind the text.
const QColor kGround(0x18, 0x1b, 0x20, 0xe8);
const QColor kFrame(0x70, 0x78, 0x84);
const QColor kDim(0xb0, 0xb4, 0xba);
constexpr int kMargin = 6;
constexpr int kColumnGap = 12;
constexpr int kLargestFont = 18;
constexpr int kSmallestFont = 7;

}  // namespace

KeyHelpOverlay::KeyHelpOverlay(QWidget* parent, std::span<const KeyCommand::HelpLine> lines)
    : QWidget(parent), lines_(lines) {
    setAutoFillBackground(false);
}

void KeyHelpOverlay::paintEvent(QPaintEvent*) {
    const auto lines = lines_;
    // The title, every key, the closing hint.
    const int rows = static_cast<int>(lines.size()) + 2;
    const QString closing = QString::fromUtf8(kClosing);
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    const QRect inside = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    // The largest font whose rows fit the height and whose lines fit the width.
    int keysWidth = 0;
    int blockWidth = 0;
    for (int size = kLargestFont; size >= kSmallestFont; --size) {
        font.setPixelSize(size);
        const QFontMetrics metrics(font);
        keysWidth = 0;
        int actionsWidth = 0;
        for (const KeyCommand::HelpLine& line : lines) {
            keysWidth =
                std::max(keysWidth, metrics.horizontalAdvance(QString::fromUtf8(line.keys)));
            actionsWidth =
                std::max(actionsWidth, metrics.horizontalAdvance(QString::fromUtf8(line.action)));
        }
        blockWidth =
            std::max(keysWidth + kColumnGap + actionsWidth, metrics.horizontalAdvance(closing));
        if (metrics.height() * rows <= inside.height() && blockWidth <= inside.width()) {
            break;
        }
    }

    QPainter painter(this);
    painter.fillRect(rect(), kGround);
    painter.setPen(kFrame);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFontMetrics metrics(font);
    // The lines as one block in the middle, the rows spread over the height.
    const int left = inside.left() + std::max(0, (inside.width() - blockWidth) / 2);
    const int step = std::max(metrics.height(), inside.height() / rows);
    int baseline = inside.top() + (step - metrics.height()) / 2 + metrics.ascent();
    QFont bold = font;
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(Qt::white);
    painter.drawText(left, baseline, QString::fromUtf8(kTitle));
    painter.setFont(font);
    for (const KeyCommand::HelpLine& line : lines) {
        baseline += step;
        painter.setPen(Qt::white);
        painter.drawText(left, baseline, QString::fromUtf8(line.keys));
        painter.setPen(kDim);
        painter.drawText(left + keysWidth + kColumnGap, baseline, QString::fromUtf8(line.action));
    }
    baseline += step;
    painter.drawText(left, baseline, closing);
}

}  // namespace tavik::viewer
