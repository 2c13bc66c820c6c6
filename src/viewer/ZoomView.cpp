/*
 * Holds the zoom as a factor and a visible rectangle in picture pixels. ZoomAt and Pan both end in
 * Clamp, so the rectangle stays inside the picture, and Reset or a new picture size puts the whole
 * picture back. Crop rounds the rectangle to even whole pixels for the converter.
 */
#include "viewer/ZoomView.h"

#include <algorithm>
#include <cmath>

namespace tavik::viewer {

void ZoomView::SetPicture(int width, int height) {
    // An unchanged size returns here, so repeated calls with the same size keep the zoom and the
    // part on show.
    if (width == width_ && height == height_) {
        return;
    }
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    Reset();
}

PictureCrop ZoomView::Crop() const {
    if (!zoomed() || width_ < 2 || height_ < 2) {
        return PictureCrop{0, 0, width_, height_};
    }
    // To the nearest even pixel, so the crop is what FitCrop leaves as it is.
    const auto even = [](double v) { return static_cast<int>(std::lround(v / 2.0)) * 2; };
    const int x = even(visible_.x);
    const int y = even(visible_.y);
    return FitCrop(PictureCrop{x, y, even(visible_.x + visible_.width) - x,
                               even(visible_.y + visible_.height) - y},
                   width_, height_);
}

void ZoomView::ZoomAt(double by, double x, double y) {
    // The negated test also rejects NaN, which fails every comparison.
    if (width_ == 0 || height_ == 0 || !(by > 0)) {
        return;
    }
    const double factor = std::clamp(factor_ * by, 1.0, kMaxFactor);
    // Where the point lies within the part on show stays where it lies.
    const double rx = (x - visible_.x) / visible_.width;
    const double ry = (y - visible_.y) / visible_.height;
    factor_ = factor;
    const double width = width_ / factor;
    const double height = height_ / factor;
    visible_ = Rect{x - rx * width, y - ry * height, width, height};
    Clamp();
}

void ZoomView::ZoomAtCentre(double by) {
    ZoomAt(by, visible_.x + visible_.width / 2, visible_.y + visible_.height / 2);
}

void ZoomView::Pan(double dx, double dy) {
    visible_.x += dx;
    visible_.y += dy;
    Clamp();
}

void ZoomView::Reset() {
    factor_ = 1.0;
    visible_ = Rect{0, 0, static_cast<double>(width_), static_cast<double>(height_)};
}

void ZoomView::Clamp() {
    // A factor of at least 1 keeps the visible size within the picture, so the upper bound is
    // never below 0, as std::clamp requires.
    visible_.x = std::clamp(visible_.x, 0.0, width_ - visible_.width);
    visible_.y = std::clamp(visible_.y, 0.0, height_ - visible_.height);
}

}  // namespace tavik::viewer
