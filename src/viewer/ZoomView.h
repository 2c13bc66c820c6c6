// The digital zoom of the video area: which part of a picture is on show. The factor
// runs from 1 (the whole picture) to kMaxFactor; the part on show keeps the picture's
// shape and never leaves it. Pure arithmetic in the picture's own pixels.
#pragma once

#include "media/PictureCrop.h"

namespace tavik::viewer {

class ZoomView {
public:
    static constexpr double kMaxFactor = 8.0;

    struct Rect {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };

    // The picture's size; a size other than the last one shows the whole picture again.
    void SetPicture(int width, int height);
    int pictureWidth() const { return width_; }
    int pictureHeight() const { return height_; }

    double factor() const { return factor_; }
    bool zoomed() const { return factor_ > 1.0; }
    // The part on show, in the picture's pixels.
    Rect Visible() const { return visible_; }
    // Visible() as the converter takes it: whole pixels, even, inside the picture (see
    // FitCrop); the whole picture while not zoomed or while there is no picture.
    PictureCrop Crop() const;

    // The factor multiplied by by (clamped to 1 .. kMaxFactor), keeping the picture
    // point (x, y) where it is on the screen, as far as the edges of the picture allow.
    void ZoomAt(double by, double x, double y);
    // The same around the middle of the part on show.
    void ZoomAtCentre(double by);
    // Moves the part on show by dx, dy picture pixels, as far as the picture goes.
    void Pan(double dx, double dy);
    // The whole picture again.
    void Reset();

private:
    void Clamp();

    int width_ = 0;
    int height_ = 0;
    double factor_ = 1.0;
    Rect visible_;
};

}  // namespace tavik::viewer
