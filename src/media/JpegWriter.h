// Snapshot files: one BGR24 picture compressed to a baseline JPEG.
#pragma once

#include <cstddef>
#include <cstdint>

#include "media/PictureBuffer.h"

namespace tavik {

// Writes pixels (width x height BGR24 rows, top row first, no gaps; byteCount bytes)
// to fileName as a baseline JPEG of quality 75. The pixels are only read. False when
// the picture is missing or short, the file cannot be created, or libjpeg reports an
// error; a file that was being written is then removed.
bool WriteJpeg(const char* fileName, const uint8_t* pixels, int width, int height,
               size_t byteCount);
// The same for the picture a buffer holds; false when it holds none.
bool WriteJpeg(const char* fileName, const PictureBuffer& picture);

}  // namespace tavik
