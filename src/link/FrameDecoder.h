// Decoding of one queued FrameBlock on the display thread.
#pragma once

#include <cstdint>

namespace tavik {

struct DvrConnection;

// Decodes a frame taken from the FrameQueue into the connection's PictureInfo. record
// is the 128-byte FrameRecord, image the FrameImage of imageBytes bytes. True when the
// frame was handed to the decoder.
bool DecodeFrame(DvrConnection& connection, const uint8_t* record, const uint8_t* image,
                 uint32_t imageBytes);

}  // namespace tavik
