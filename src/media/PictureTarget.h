// Rows of a caller's that a picture, or the part of it that crop names, is converted into
// in place, scaled to their size: one 32-bit word per pixel, 0xAARRGGBB in the machine's
// byte order (alpha opaque), the layout that toolkits paint without converting again.
#pragma once

#include <cstdint>

#include "media/PictureCrop.h"

namespace tavik {

struct PictureTarget {
    uint8_t* rows = nullptr;  // top row first; at least stride * height bytes, plus the
                              // slack of kPictureTargetSlackBytes after the last row
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes from one row to the next, at least width * 4
    // The part of the picture to show, fitted to it by FitCrop; width 0: all of it.
    PictureCrop crop;
};

// Converters may store whole vectors past the last pixel.
inline constexpr int kPictureTargetSlackBytes = 64;
// Strides of whole blocks of this size let the fast vector code convert every pixel.
inline constexpr int kPictureTargetRowAlignment = 64;

// The stride of rows width pixels wide, in whole alignment blocks.
constexpr int PictureTargetStride(int width) {
    return (width * 4 + kPictureTargetRowAlignment - 1) / kPictureTargetRowAlignment *
           kPictureTargetRowAlignment;
}

}  // namespace tavik
