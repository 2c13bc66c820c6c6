// Rebuilds camera frames from MSG_VIDEO frames on the receive thread and queues them.
#pragma once

#include <cstdint>

namespace tavik {

struct LiveContext;

// header: type, subtype, length (host order, low byte first); payload: length bytes.
void AssembleVideo(LiveContext& live, const uint8_t* header, const uint8_t* payload);

}  // namespace tavik
