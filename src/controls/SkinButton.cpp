#include "controls/SkinButton.h"

#include <QCursor>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>

#include "controls/SkinArtwork.h"

namespace tavik::controls {

namespace {

// Room between the button's left edge and an icon that sits beside a caption.
constexpr int kIconLeftMargin = 3;

// A one-pixel frame: top and left edges in one colour, bottom and right in the other.
void Draw3dRect(QPainter& painter, const QRect& r, const QColor& topLeft,
                const QColor& bottomRight) {
    painter.fillRect(r.x(), r.y(), r.width() - 1, 1, topLeft);
    painter.fillRect(r.x(), r.y(), 1, r.height() - 1, topLeft);
    painter.fillRect(r.x() + r.width() - 1, r.y(), 1, r.height(), bottomRight);
    painter.fillRect(r.x(), r.y() + r.height() - 1, r.width(), 1, bottomRight);
}

QColor OrPalette(const QColor& color, const QPalette& palette, QPalette::ColorRole role) {
    return color.isValid() ? color : palette.color(role);
}

}  // namespace

SkinButton::SkinButton(QWidget* parent) : SkinButton(QString(), parent) {}

SkinButton::SkinButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // Hover starts on a plain pointer move, so moves must arrive without a button held.
    setMouseTracking(true);
    hoverTimer_.setInterval(HOVER_TIMER_PERIOD);
    connect(&hoverTimer_, &QTimer::timeout, this, &SkinButton::CheckPointerStillOver);
}

void SkinButton::SetIconHandles(const QIcon& in, QSize inSize, const QIcon& out, QSize outSize,
                                const QIcon& disabled, QSize disabledSize) {
    icons_ = {};
    if (!in.isNull()) {
        // A negative layout size would place the icon nowhere sensible; treat it as empty.
        icons_[IN_ICON] = {in, inSize.expandedTo(QSize(0, 0))};
        if (!out.isNull()) {
            icons_[OUT_ICON] = {out, outSize.expandedTo(QSize(0, 0))};
        }
        if (!disabled.isNull()) {
            icons_[DISABLED_ICON] = {disabled, disabledSize.expandedTo(QSize(0, 0))};
        }
    }
    update();
}

void SkinButton::SetIcons(int inId, QSize inSize, int outId, QSize outSize, int disabledId,
                          QSize disabledSize) {
    auto load = [](int id) { return id != 0 ? SkinIcon(id) : QIcon(); };
    SetIconHandles(load(inId), inSize, load(outId), outSize, load(disabledId), disabledSize);
}

void SkinButton::SetBackgroundColors(const QColor& lit, const QColor& normal,
                                     const QColor& focused) {
    litFace_ = lit;
    normalFace_ = normal;
    focusedFace_ = focused;
    update();
}

void SkinButton::SetTextColors(const QColor& lit, const QColor& normal) {
    litText_ = lit;
    normalText_ = normal;
    update();
}

bool SkinButton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& pal = palette();
    const bool pressed = isDown();

    const QColor face = hovered_ || pressed ? litFace_ : hasFocus() ? focusedFace_ : normalFace_;
    painter.fillRect(rect(), OrPalette(face, pal, QPalette::Button));

    if (pressed) {
        Draw3dRect(painter, rect(), pal.color(QPalette::Dark), pal.color(QPalette::Light));
    } else if (hovered_) {
        Draw3dRect(painter, rect(), pal.color(QPalette::Light), pal.color(QPalette::Dark));
    }

    QRect captionRect = rect();
    if (const IconSlot* slot = ChosenSlot()) {
        DrawIcon(painter, *slot, &captionRect);
    }
    if (!text().isEmpty()) {
        DrawCaption(painter, captionRect);
    }
    // No focus rectangle and no default-button frame: the skin shows neither.
}

const SkinButton::IconSlot* SkinButton::ChosenSlot() const {
    if (icons_[IN_ICON].icon.isNull()) {
        return nullptr;
    }
    if (!isEnabled()) {
        return icons_[DISABLED_ICON].icon.isNull() ? &icons_[IN_ICON] : &icons_[DISABLED_ICON];
    }
    if (!isDown() && !hovered_ && !icons_[OUT_ICON].icon.isNull()) {
        return &icons_[OUT_ICON];
    }
    return &icons_[IN_ICON];
}

void SkinButton::DrawIcon(QPainter& painter, const IconSlot& slot, QRect* captionRect) const {
    QSize size = slot.size;
    if (size.isEmpty()) {
        return;
    }
    // An icon laid out larger than the button would be drawn mostly outside it; shrink it
    // to fit instead, which also bounds what is rendered.
    if (size.width() > width() || size.height() > height()) {
        size = size.scaled(this->size(), Qt::KeepAspectRatio);
    }
    QPoint at((width() - size.width()) / 2, (height() - size.height()) / 2);
    if (!text().isEmpty()) {
        at.setX(kIconLeftMargin);
        captionRect->setLeft(captionRect->left() + size.width() + kIconLeftMargin);
    }
    if (isDown()) {
        at += QPoint(1, 1);
    }
    // Rendered at the layout size in device pixels, so scalable artwork stays sharp.
    painter.drawPixmap(at, slot.icon.pixmap(size, devicePixelRatio()));
}

void SkinButton::DrawCaption(QPainter& painter, QRect captionRect) const {
    // "&Add" underlines the A where the style shows shortcuts, as other buttons do.
    const bool underline = style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap |
                      (underline ? Qt::TextShowMnemonic : Qt::TextHideMnemonic);
    const QPalette& pal = palette();
    if (isDown()) {
        captionRect.translate(1, 1);
    }
    if (!isEnabled()) {
        // Embossed: a light copy one pixel down and right under the shadow-coloured text.
        painter.setPen(pal.color(QPalette::Light));
        painter.drawText(captionRect.translated(1, 1), flags, text());
        painter.setPen(pal.color(QPalette::Dark));
        painter.drawText(captionRect, flags, text());
        return;
    }
    const bool lit = hovered_ || isDown();
    painter.setPen(OrPalette(lit ? litText_ : normalText_, pal, QPalette::ButtonText));
    painter.drawText(captionRect, flags, text());
}

void SkinButton::mouseMoveEvent(QMouseEvent* event) {
    QPushButton::mouseMoveEvent(event);
    StartHover(event->position().toPoint(), event->buttons());
}

void SkinButton::enterEvent(QEnterEvent* event) {
    QPushButton::enterEvent(event);
    StartHover(event->position().toPoint(), QGuiApplication::mouseButtons());
}

void SkinButton::StartHover(QPoint pos, Qt::MouseButtons buttons) {
    // A drag that started elsewhere does not light the button it crosses.
    if (hovered_ || (buttons & Qt::LeftButton) || !rect().contains(pos)) {
        return;
    }
    hovered_ = true;
    update();
    hoverTimer_.start();
}

void SkinButton::CheckPointerStillOver() {
    if (!rect().contains(mapFromGlobal(QCursor::pos()))) {
        EndHover();
    }
}

void SkinButton::EndHover() {
    hoverTimer_.stop();
    if (hovered_) {
        hovered_ = false;
        update();
    }
}

void SkinButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second tap of a quick pair is a press of its own, so two taps give two clicks.
    // Qt usually delivers that press just before the double-click; press only once.
    if (isDown()) {
        event->accept();
        return;
    }
    mousePressEvent(event);
}

void SkinButton::leaveEvent(QEvent* event) {
    QPushButton::leaveEvent(event);
    EndHover();
}

void SkinButton::focusOutEvent(QFocusEvent* event) {
    QPushButton::focusOutEvent(event);
    EndHover();
}

void SkinButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    EndHover();
}

void SkinButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        EndHover();
    }
}

bool SkinButton::event(QEvent* event) {
    // Deactivation reaches every widget of the window; it covers a modal window opening
    // over this one too.
    if (event->type() == QEvent::WindowDeactivate) {
        EndHover();
    }
    return QPushButton::event(event);
}

}  // namespace tavik::controls
