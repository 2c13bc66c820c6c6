// Where the receive path hands a running recording, and a stream of the link's media,
// what they need: each picture that passed assembly and each live-audio payload, with
// the time it came. With neither tap set, each costs two loads.
#pragma once

#include <atomic>
#include <cstdint>

#include "link/LiveContext.h"

namespace tavik {

// The hand-overs themselves, for the calls below.
void HandPictureToTaps(LiveContext& live, const FrameFacts& facts, const uint8_t* image);
void HandAudioToTaps(LiveContext& live, const uint8_t* payload, int length);

inline bool HasTap(const LiveContext& live) {
    return live.recordingTap.load(std::memory_order_acquire) != nullptr ||
           live.streamTap.load(std::memory_order_acquire) != nullptr;
}

// Receive thread: a picture as its parse described it (a frame whose facts are not usable
// is not handed on, as it is not decoded); image is its FrameImage.
inline void TapPicture(LiveContext& live, const FrameFacts& facts, const uint8_t* image) {
    if (facts.usable && HasTap(live)) {
        HandPictureToTaps(live, facts, image);
    }
}

// Receive thread: one live-audio payload as it came.
inline void TapAudio(LiveContext& live, const uint8_t* payload, int length) {
    if (HasTap(live)) {
        HandAudioToTaps(live, payload, length);
    }
}

}  // namespace tavik
