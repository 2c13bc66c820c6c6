// Scrolls the controls of a window laid out on an area (the display size) larger than the
// window, with the window's own scroll bars. The window is a QAbstractScrollArea whose
// viewport holds the controls; the helper moves them with the viewport's scroll.
//
// Qt's scroll bar counts thumb positions where a page-based bar counts the whole area: a bar
// here ranges 0 … display − page with pageStep page, which is the area 0 … display − 1 seen
// through a page of that size. A direction that needs no scrolling has range 0 … 0 and
// page 0, and then Qt hides its bar. GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class QScrollBar;

namespace tavik::controls {

class ScrollHelper : public QObject {
    Q_OBJECT

public:
    // Pixels one line request scrolls.
    static constexpr int SCROLL_LINE_STEP = 24;

    explicit ScrollHelper(QObject* parent = nullptr);

    // Serves area from now on (nullptr detaches): its scroll bars' requests and its
    // viewport's size changes come here by themselves, so the owner forwards nothing. Every
    // call below does nothing while no area is attached.
    void Attach(QAbstractScrollArea* area);
    // The size of the area the controls are laid out on; updates the scroll bars.
    void SetDisplaySize(int width, int height);
    // Fits ranges, pages and positions to the viewport's size, moving the controls with them.
    void OnSize();
    // Carries out a scroll request of the horizontal or vertical bar.
    void OnHScroll(QAbstractSlider::SliderAction action);
    void OnVScroll(QAbstractSlider::SliderAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One direction: page 0 when it needs no scrolling.
    struct Axis {
        int page = 0;
        int display = 0;
        int position = 0;
    };

    // Sets the bar for the available size; returns how far the contents must move.
    int FitAxis(Axis* axis, QScrollBar* bar, int available);
    // Applies a request to one axis; returns the step the position moved by.
    int ScrollAxis(Axis* axis, QScrollBar* bar, QAbstractSlider::SliderAction action);

    QPointer<QAbstractScrollArea> area_;
    QPointer<QWidget> viewport_;  // area_'s, whose size changes are watched
    QMetaObject::Connection hConnection_, vConnection_;
    Axis horizontal_, vertical_;
};

}  // namespace tavik::controls
