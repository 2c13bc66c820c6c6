// What the video area wants the display thread to convert: which part of the picture
// (its crop) at which size in device pixels. The GUI thread sets it whenever the zoom,
// the area's size or full screen changes; the display thread reads it for each picture.
#pragma once

#include <mutex>

#include "media/PictureCrop.h"

namespace tavik::viewer {

class WantedView {
public:
    struct View {
        PictureCrop crop;  // width 0: the whole picture
        int width = 0;     // 0 until the area has a size
        int height = 0;

        bool operator==(const View&) const = default;
    };

    void Set(const View& view) {
        std::lock_guard<std::mutex> guard(lock_);
        view_ = view;
    }
    View Get() const {
        std::lock_guard<std::mutex> guard(lock_);
        return view_;
    }

private:
    mutable std::mutex lock_;
    View view_;  // lock_
};

}  // namespace tavik::viewer
