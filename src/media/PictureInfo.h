// Description of the last decoded picture, handed to presentation and snapshots.
#pragma once

#include <cstdint>

#include "media/PictureCrop.h"

namespace tavik {

struct PictureInfo {
    int32_t channel = 0;
    int32_t channels = 0;  // channels the DVR said it has at the login
    int32_t width = 0;  // picture size announced by the frame's resolution code
    int32_t height = 0;
    int32_t drawWidth = 0;  // size of the rows in pixels; the coded size when it differs
    int32_t drawHeight = 0;
    int32_t key = 0;  // 1 for a key frame
    // Year (first two digits), year (last two), month, day, hour, minute, second; spare.
    int8_t dateTime[8] = {};
    // BGR24 rows, drawWidth * 3 bytes each, top row first; null when the last decode failed.
    const uint8_t* pixels = nullptr;
    // The part of the picture a display target got (see PictureTarget::crop).
    PictureCrop shown;
    // When the frame's last byte had arrived (NowMs of the receive thread); 0: unknown.
    uint32_t arrivalMs = 0;
};

}  // namespace tavik
