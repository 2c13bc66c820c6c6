// Where the receive path hands a running recording what it needs: each picture that
// passed assembly and each live-audio payload, with the time it came. With no recording
// running, each costs one load of the connection's tap.
#pragma once

#include <atomic>
#include <cstdint>

#include "link/DvrConnection.h"

namespace tavik {

struct LiveContext;

// The hand-overs themselves, for the calls below.
void HandPictureToRecording(DvrConnection& connection, const LiveContext& live,
                            const uint8_t* record, const uint8_t* image, uint32_t imageBytes);
void HandAudioToRecording(DvrConnection& connection, const uint8_t* payload, int length);

// Receive thread: record is the frame's 128-byte FrameRecord, image its FrameImage of
// imageBytes bytes, checked as the decoder would check it before it is handed over.
inline void RecordPicture(DvrConnection& connection, const LiveContext& live, const uint8_t* record,
                          const uint8_t* image, uint32_t imageBytes) {
    if (connection.recordingTap.load(std::memory_order_acquire) != nullptr) {
        HandPictureToRecording(connection, live, record, image, imageBytes);
    }
}

// Receive thread: one live-audio payload as it came.
inline void RecordAudio(DvrConnection& connection, const uint8_t* payload, int length) {
    if (connection.recordingTap.load(std::memory_order_acquire) != nullptr) {
        HandAudioToRecording(connection, payload, length);
    }
}

}  // namespace tavik
