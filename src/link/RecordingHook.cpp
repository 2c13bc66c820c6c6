/*
 * Copies a parsed picture's facts into a RecordedVideoFrame, or stamps an audio payload with its
 * arrival time, and offers each to the recording tap and then to the stream tap while the link's
 * recording lock is held. The header's inline checks decide whether these run at all.
 */
#include "link/RecordingHook.h"

#include <cstring>

#include "link/FrameImage.h"
#include "link/LinkFrame.h"
#include "media/Recorder.h"
#include "media/RecordingTap.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"

namespace tavik {

// Every picture the link assembles fits a recording.
static_assert(kFrameImageDataLimit <= Recorder::kMaxPictureBytes);
// Likewise, any audio payload a link frame carries fits one recording sound buffer.
static_assert(MAX_FRAME_PAYLOAD <= static_cast<int>(Recorder::kMaxSoundBytes));

void HandPictureToTaps(LiveContext& live, const FrameFacts& facts, const uint8_t* image) {
    // A chunk with no H.264 in it gives a file nothing to play.
    if (facts.dataBytes < 4) {
        return;
    }
    RecordedVideoFrame frame;
    // The frame points kImageData bytes into the image, past its header, rather than holding its
    // own copy of the bytes.
    frame.data = image + kImageData;
    frame.length = facts.dataBytes;
    frame.arrivalMs = facts.arrivalMs;
    frame.channel = facts.channel;
    frame.width = facts.width;
    frame.height = facts.height;
    frame.key = facts.key;
    frame.withoutEmulationPrevention = facts.withoutEmulationPrevention;
    std::memcpy(frame.stamp, facts.stamp, sizeof frame.stamp);
    // Both tap pointers are loaded again inside the lock, after the header's unlocked HasTap
    // check, and both taps are called before it is released.
    StopAwareLock guard(live.recordingLock);
    if (RecordingTap* tap = live.recordingTap.load(std::memory_order_acquire)) {
        tap->TakeVideo(frame);
    }
    if (RecordingTap* tap = live.streamTap.load(std::memory_order_acquire)) {
        tap->TakeVideo(frame);
    }
}

void HandAudioToTaps(LiveContext& live, const uint8_t* payload, int length) {
    // The time is read before waiting for the lock, so any wait is not counted into the arrival
    // time.
    const uint32_t arrivalMs = NowMs();
    StopAwareLock guard(live.recordingLock);
    if (RecordingTap* tap = live.recordingTap.load(std::memory_order_acquire)) {
        tap->TakeAudio(payload, length, arrivalMs);
    }
    if (RecordingTap* tap = live.streamTap.load(std::memory_order_acquire)) {
        tap->TakeAudio(payload, length, arrivalMs);
    }
}

}  // namespace tavik
