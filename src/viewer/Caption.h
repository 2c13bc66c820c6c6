// The status line's caption of a picture: channel, date and time from the DVR's stamp.
#pragma once

#include <cstddef>

#include "media/PictureInfo.h"

namespace tavik::viewer {

// Channel; the year's two halves; month; day; hour; minute; second. Two spaces between
// date and time and three after it, so a caption covers the end of a longer one.
inline constexpr const char* CaptionFormat = "[CH=%02d] %02d%02d/%02d/%02d  %02d:%02d:%02d   ";

// Longest caption, whatever bytes a DVR puts in its stamp, with its terminating zero.
inline constexpr size_t kCaptionBytes = 64;

// Writes the caption of picture into out (kCaptionBytes) and returns its length.
size_t FormatCaption(const PictureInfo& picture, char* out);

}  // namespace tavik::viewer
