#include "controls/ScrollHelper.h"

#include <QEvent>
#include <QScrollBar>
#include <algorithm>
#include <cstdint>

namespace tavik::controls {

ScrollHelper::ScrollHelper(QObject* parent) : QObject(parent) {}

void ScrollHelper::Attach(QAbstractScrollArea* area) {
    disconnect(hConnection_);
    disconnect(vConnection_);
    if (viewport_) {
        viewport_->removeEventFilter(this);
    }
    area_ = area;
    viewport_ = area ? area->viewport() : nullptr;
    if (!area_) {
        return;
    }
    hConnection_ = connect(
        area_->horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
        [this](int action) { OnHScroll(static_cast<QAbstractSlider::SliderAction>(action)); });
    vConnection_ = connect(
        area_->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
        [this](int action) { OnVScroll(static_cast<QAbstractSlider::SliderAction>(action)); });
    viewport_->installEventFilter(this);
}

void ScrollHelper::SetDisplaySize(int width, int height) {
    horizontal_.display = width;
    vertical_.display = height;
    if (area_) {
        OnSize();
    }
}

void ScrollHelper::OnSize() {
    if (!area_) {
        return;
    }
    // The size the viewport would have without scroll bars: a bar that shows now gives its
    // room back, so showing or hiding one does not change the outcome.
    QScrollBar* hBar = area_->horizontalScrollBar();
    QScrollBar* vBar = area_->verticalScrollBar();
    QSize available = area_->viewport()->size();
    if (vBar->isVisibleTo(area_)) {
        available.rwidth() += vBar->sizeHint().width();
    }
    if (hBar->isVisibleTo(area_)) {
        available.rheight() += hBar->sizeHint().height();
    }
    const int dx = FitAxis(&horizontal_, hBar, available.width());
    const int dy = FitAxis(&vertical_, vBar, available.height());
    if (dx != 0 || dy != 0) {
        area_->viewport()->scroll(dx, dy);
    }
}

int ScrollHelper::FitAxis(Axis* axis, QScrollBar* bar, int available) {
    const int shown = bar->value();
    if (available < axis->display) {
        // The part in view keeps its place in proportion to the page.
        const int64_t highest = int64_t{axis->display} - available - 1;
        if (axis->page > 0 && axis->position > 0) {
            const double scaled = double(axis->position) * available / axis->page;
            axis->position = int(std::min(scaled, double(highest)));
        }
        axis->page = available;
        axis->position = int(std::min<int64_t>(axis->position, highest));
        bar->setRange(0, axis->display - axis->page);
        bar->setPageStep(axis->page);
        bar->setSingleStep(SCROLL_LINE_STEP);
    } else {
        axis->page = 0;
        axis->position = 0;
        bar->setRange(0, 0);
        bar->setPageStep(0);
    }
    bar->setValue(axis->position);
    return shown - axis->position;
}

void ScrollHelper::OnHScroll(QAbstractSlider::SliderAction action) {
    if (!area_) {
        return;
    }
    const int step = ScrollAxis(&horizontal_, area_->horizontalScrollBar(), action);
    if (step != 0) {
        area_->viewport()->scroll(-step, 0);
    }
}

void ScrollHelper::OnVScroll(QAbstractSlider::SliderAction action) {
    if (!area_) {
        return;
    }
    const int step = ScrollAxis(&vertical_, area_->verticalScrollBar(), action);
    if (step != 0) {
        area_->viewport()->scroll(0, -step);
    }
}

int ScrollHelper::ScrollAxis(Axis* axis, QScrollBar* bar, QAbstractSlider::SliderAction action) {
    int64_t step = 0;
    switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            step = -SCROLL_LINE_STEP;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            step = SCROLL_LINE_STEP;
            break;
        case QAbstractSlider::SliderPageStepSub:
            step = -int64_t{axis->page};
            break;
        case QAbstractSlider::SliderPageStepAdd:
            step = axis->page;
            break;
        case QAbstractSlider::SliderMove:
            step = int64_t{bar->sliderPosition()} - axis->position;
            break;
        default:
            break;
    }
    // A direction that fits (page 0) has nowhere to scroll to.
    const int64_t highest = axis->page > 0 ? int64_t{axis->display} - axis->page : 0;
    const int64_t target = std::clamp(axis->position + step, int64_t{0}, highest);
    step = target - axis->position;
    axis->position = int(target);
    // Qt has already moved the thumb by its own reckoning; it must show ours.
    bar->setValue(axis->position);
    return int(step);
}

bool ScrollHelper::eventFilter(QObject* watched, QEvent* event) {
    // Only the viewport is looked at here: while the area is being destroyed it still sends
    // events, and it is no longer a scroll area then.
    if (event->type() == QEvent::Resize && watched == viewport_) {
        OnSize();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tavik::controls
