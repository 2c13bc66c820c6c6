// Where the receive path hands a running recording what it needs: each picture that
// passed assembly and each live-audio payload, with the time it came. With no recording
// running, each costs one load of the link's tap.
#pragma once

#include <atomic>
#include <cstdint>

#include "link/LiveContext.h"

namespace tavik {

// The hand-overs themselves, for the calls below.
void HandPictureToRecording(LiveContext& live, const FrameFacts& facts, const uint8_t* image);
void HandAudioToRecording(LiveContext& live, const uint8_t* payload, int length);

// Receive thread: a picture as its parse described it (a frame whose facts are not usable
// is not recorded, as it is not decoded); image is its FrameImage.
inline void RecordPicture(LiveContext& live, const FrameFacts& facts, const uint8_t* image) {
    if (facts.usable && live.recordingTap.load(std::memory_order_acquire) != nullptr) {
        HandPictureToRecording(live, facts, image);
    }
}

// Receive thread: one live-audio payload as it came.
inline void RecordAudio(LiveContext& live, const uint8_t* payload, int length) {
    if (live.recordingTap.load(std::memory_order_acquire) != nullptr) {
        HandAudioToRecording(live, payload, length);
    }
}

}  // namespace tavik
