/*
 * AssembleVideo takes a live context, a header and a payload, and reads none of them.
 */
#include "media/VideoAssembler.h"

#include "link/LiveContext.h"

namespace tavik {

void AssembleVideo(LiveContext& live, const uint8_t* header, const uint8_t* payload)
{
    (void)live;
    (void)header;
    (void)payload;
}

}  // namespace tavik
