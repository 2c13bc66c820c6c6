// The push-button of every window. It paints its own face in the skin's colours, shows an
// icon that follows its state, and gives feedback while the pointer is over it and while it
// is pressed. It reports clicks like any QPushButton (clicked; pressed and released for
// press-and-hold users), and as a QPushButton it can be a dialog's default button.
// GUI thread only, like every widget.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QTimer>
#include <array>

namespace tavik::controls {

class SkinButton : public QPushButton {
    Q_OBJECT

public:
    // While the pointer is over the button, how often (ms) it checks that the pointer is
    // still there: the look must not stay lit when the leave never reaches the button.
    static constexpr int HOVER_TIMER_PERIOD = 50;

    explicit SkinButton(QWidget* parent = nullptr);
    explicit SkinButton(const QString& text, QWidget* parent = nullptr);

    // Replaces the icons the button holds. The in-icon shows while the pointer is over the
    // button or it is pressed, and wherever another icon is missing; the out-icon at rest;
    // the disabled-icon while disabled. Each size is the layout size the icon is placed by
    // and rendered at (a bitmap icon smaller than that is drawn at its own size; an empty
    // size shows nothing). A null in-icon leaves the button without any icon.
    void SetIconHandles(const QIcon& in, QSize inSize, const QIcon& out = {}, QSize outSize = {},
                        const QIcon& disabled = {}, QSize disabledSize = {});
    // The same with the skin's pictures by design id; 0, or an id without a picture, is none.
    void SetIcons(int inId, QSize inSize, int outId = 0, QSize outSize = {}, int disabledId = 0,
                  QSize disabledSize = {});

    // Face colours: lit (pointer over or pressed), at rest, and at rest with focus. An
    // invalid colour stands for the palette's button colour, which is also the default.
    void SetBackgroundColors(const QColor& lit, const QColor& normal, const QColor& focused);
    // Caption colours, lit and at rest; invalid stands for the palette's button text colour.
    void SetTextColors(const QColor& lit, const QColor& normal);

protected:
    // The whole face takes taps, whatever the style would count as the button's bevel.
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct IconSlot {
        QIcon icon;
        QSize size;
    };
    enum Slot { IN_ICON, OUT_ICON, DISABLED_ICON };

    void StartHover(QPoint pos, Qt::MouseButtons buttons);
    void CheckPointerStillOver();
    void EndHover();
    // The slot to show now, or null when the button has no icons.
    const IconSlot* ChosenSlot() const;
    // Draws the icon and narrows captionRect to the room right of it when there is a caption.
    void DrawIcon(QPainter& painter, const IconSlot& slot, QRect* captionRect) const;
    void DrawCaption(QPainter& painter, QRect captionRect) const;

    bool hovered_ = false;
    QColor litFace_, normalFace_, focusedFace_;
    QColor litText_, normalText_;
    std::array<IconSlot, 3> icons_;
    QTimer hoverTimer_;
};

}  // namespace tavik::controls
