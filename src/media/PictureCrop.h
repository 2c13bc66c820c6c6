// A rectangle of a decoded picture, in its own pixels: the part a display shows.
#pragma once

namespace tavik {

struct PictureCrop {
    int x = 0;
    int y = 0;
    int width = 0;  // 0: the whole picture
    int height = 0;

    bool operator==(const PictureCrop&) const = default;
};

// wanted fitted to a width x height picture: inside it, at least 2 x 2, with an even
// left, top, width and height, so the chroma planes of 4:2:0 pictures start on a sample
// of their own. A crop of width 0, or one that lies outside, is the whole picture.
PictureCrop FitCrop(const PictureCrop& wanted, int width, int height);

}  // namespace tavik
