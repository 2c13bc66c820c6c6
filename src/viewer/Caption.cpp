/*
 * Writes a picture's channel and seven date-time bytes through CaptionFormat into a buffer of
 * kCaptionBytes.
 */
#include "viewer/Caption.h"

#include <cstdio>

namespace tavik::viewer {

size_t FormatCaption(const PictureInfo& picture, char* out) {
    const int8_t* t = picture.dateTime;
    const int length = std::snprintf(out, kCaptionBytes, CaptionFormat, picture.channel, t[0], t[1],
                                     t[2], t[3], t[4], t[5], t[6]);
    // A negative snprintf result, meaning an output error, is returned as length 0.
    return length < 0 ? 0 : static_cast<size_t>(length);
}

}  // namespace tavik::viewer
