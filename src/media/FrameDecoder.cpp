/*
 * DecodeFrame reports no decoded picture: it returns false whatever arguments it is given.
 */
#include "media/FrameDecoder.h"

#include "link/DvrConnection.h"

namespace tavik {

bool DecodeFrame(DvrConnection& connection, const uint8_t* record, const uint8_t* image,
                 uint32_t imageBytes)
{
    (void)connection;
    (void)record;
    (void)image;
    (void)imageBytes;
    return false;
}

}  // namespace tavik
