/*
 * Fits a requested crop rectangle into a picture. It returns the whole picture for an empty or
 * outside request, and otherwise an even-aligned rectangle of at least 2 x 2.
 */
#include "media/PictureCrop.h"

#include <algorithm>

namespace tavik {

namespace {

int EvenDown(int v) {
    return v & ~1;
}

}  // namespace

PictureCrop FitCrop(const PictureCrop& wanted, int width, int height) {
    const PictureCrop whole{0, 0, width, height};
    if (wanted.width <= 0 || wanted.height <= 0 || width < 2 || height < 2) {
        return whole;
    }
    // Sums in 64 bits: a rectangle from anywhere cannot overflow them.
    const long long right =
        std::min<long long>(static_cast<long long>(wanted.x) + wanted.width, width);
    const long long bottom =
        std::min<long long>(static_cast<long long>(wanted.y) + wanted.height, height);
    // A rectangle lying wholly to the right of, below, to the left of or above the picture counts
    // as outside.
    if (wanted.x >= width || wanted.y >= height || right <= 0 || bottom <= 0) {
        return whole;
    }
    // Example: wanted {5, 3, 100, 50} in a 64 x 48 picture gives right 64, bottom 48, left 4, top
    // 2, width 60 and height 46.
    const int left = EvenDown(std::clamp(wanted.x, 0, width - 2));
    const int top = EvenDown(std::clamp(wanted.y, 0, height - 2));
    PictureCrop crop{left, top, std::max(2, EvenDown(static_cast<int>(right) - left)),
                     std::max(2, EvenDown(static_cast<int>(bottom) - top))};
    crop.width = std::min(crop.width, EvenDown(width - left));
    crop.height = std::min(crop.height, EvenDown(height - top));
    return crop;
}

}  // namespace tavik
