#include "link/VideoAssembler.h"

#include <cstdint>
#include <cstring>

#include "link/DvrConnection.h"
#include "link/FrameDecoder.h"
#include "link/FrameImage.h"
#include "link/LiveContext.h"
#include "link/RecordingHook.h"
#include "media/LockedQueue.h"
#include "platform/Clock.h"

namespace tavik {

namespace {

constexpr uint8_t kSubtypeEndOfFrame = 0x80;
constexpr uint8_t kSubtypeFirstFragment = 0x40;
constexpr uint8_t kSubtypeTag = 0x20;
constexpr uint32_t kTagByte = 4;
constexpr uint32_t kMaxQueuedFrames = 8;
constexpr int kTaggedStreams = 3;  // streams 0..2 have a tag
constexpr int kRingStreams = 2;    // streams 0 and 1 have a ring

LockedQueue* StreamQueue(LiveContext& live, int stream) {
    return stream == 0 ? live.streamQueue0.get() : live.streamQueue1.get();
}

void ResetStream(LiveContext& live, int stream) {
    LockedQueue* queue = StreamQueue(live, stream);
    if (queue == nullptr || queue->ring() == nullptr) {
        return;
    }
    {
        LockedQueue::Guard guard(*queue);
        queue->ring()->Reset();
    }
    live.streamDropped[stream] = 0;
}

// Appends a fragment to the stream's ring. A fragment that does not fit drops the frame
// being assembled: the ring is emptied and further fragments are ignored until the
// stream's next first fragment.
void AppendFragment(LiveContext& live, int stream, const uint8_t* payload, uint32_t length) {
    LockedQueue* queue = StreamQueue(live, stream);
    if (queue == nullptr || queue->ring() == nullptr || live.streamDropped[stream]) {
        return;
    }
    BlockRing* ring = queue->ring();
    // The receive thread alone moves this ring's positions, so it reads them without the
    // lock and takes the lock once, to move them.
    const bool fits = ring->CanAppend(length);
    if (fits && length > 0) {
        std::memcpy(ring->WritePointer(), payload, length);
    }
    LockedQueue::Guard guard(*queue);
    if (fits) {
        ring->Commit(length);
    } else {
        ring->Reset();
        live.streamDropped[stream] = 1;
    }
}

// Queues the first bytes of the staging block (what the frame uses; a reader goes by its
// size field) under the FrameQueue policy: at 8 queued frames, or when the push is
// refused, the frame is dropped and only a key frame may follow. True when queued.
bool QueueFrame(LiveContext& live, LockedQueue& frameQueue, uint32_t bytes, bool keyFrame) {
    LockedQueue::Guard guard(frameQueue);
    BlockRing* ring = frameQueue.ring();
    if (ring->UsedBlocks() >= kMaxQueuedFrames) {
        live.waitForKeyFrame = 1;
    } else if (!live.waitForKeyFrame) {
        if (ring->Push(live.staging.get(), bytes)) {
            return true;
        }
        live.waitForKeyFrame = 1;
    } else if (keyFrame && ring->Push(live.staging.get(), bytes)) {
        live.waitForKeyFrame = 0;
        return true;
    }
    return false;
}

// Frames from one key frame to the next, the DVR's group of pictures, as last seen.
void CountKeyFrameInterval(LiveContext& live, VideoCounters& counters, bool keyFrame) {
    if (keyFrame) {
        if (live.framesSinceKeyFrame >= 0) {
            counters.keyFrameInterval.store(live.framesSinceKeyFrame + 1,
                                            std::memory_order_relaxed);
        }
        live.framesSinceKeyFrame = 0;
    } else if (live.framesSinceKeyFrame >= 0 && live.framesSinceKeyFrame < INT32_MAX - 1) {
        ++live.framesSinceKeyFrame;
    }
}

void EndFrame(LiveContext& live, const uint8_t* record, uint32_t length) {
    LockedQueue* stream0 = live.streamQueue0.get();
    LockedQueue* frameQueue = live.frameQueue.get();
    if (stream0 == nullptr || stream0->ring() == nullptr || frameQueue == nullptr ||
        frameQueue->ring() == nullptr || !live.staging || length < kFrameRecordBytes ||
        live.streamDropped[0]) {
        return;
    }
    uint32_t collected = 0;
    const uint8_t* image = nullptr;
    {
        LockedQueue::Guard guard(*stream0);
        collected = stream0->ring()->UsedBlocks();
        // A first fragment reset the ring and appends never wrap, so the frame lies
        // contiguously at the read position.
        image = stream0->ring()->ReadPointer();
    }
    if (static_cast<int8_t>(record[kRecordTag]) != live.streamTag[0] ||
        ReadLe32(record + kRecordFrameSize) != collected || collected > kMaxFrameImageBytes) {
        return;
    }
    const int8_t streamKind = static_cast<int8_t>(record[kRecordStreamKind]);
    if (streamKind == 1 || streamKind == 2 || live.expectedStreamKind[0] != 0) {
        return;
    }
    if (collected < 4 || ReadLe32(image + kImageMagic) != FRAME_MAGIC) {
        return;
    }
    FrameFacts facts = ReadFrameFacts(live, record, image, collected);
    facts.arrivalMs = NowMs();
    // Before the queue's policy: the taps take every picture the DVR sent, whether or
    // not the display keeps up.
    TapPicture(live, facts, image);
    const bool keyFrame =
        collected >= kImageChunkWord + 4 && FrameKind(ReadLe32(image + kImageChunkWord)) == 0;
    VideoCounters& counters = live.connection.videoCounters;
    counters.framesReceived.fetch_add(1, std::memory_order_relaxed);
    counters.imageBytes.fetch_add(collected, std::memory_order_relaxed);
    CountKeyFrameInterval(live, counters, keyFrame);
    // Nothing fetches a pass-through link's frames: none is kept.
    if (live.connection.passThrough.load(std::memory_order_relaxed)) {
        return;
    }
    uint8_t* staging = live.staging.get();
    std::memcpy(staging, &collected, 4);
    std::memcpy(staging + 4, record, kFrameRecordBytes);
    std::memcpy(staging + 4 + kFrameRecordBytes, image, collected);
    std::memcpy(staging + 4 + kFrameRecordBytes + collected, &facts, kFrameFactsBytes);
    if (!QueueFrame(live, *frameQueue, 4 + kFrameRecordBytes + collected + kFrameFactsBytes,
                    keyFrame)) {
        counters.framesDropped.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

void AssembleVideo(LiveContext& live, const uint8_t* header, const uint8_t* payload) {
    const uint8_t subtype = header[1];
    const uint32_t length =
        static_cast<uint32_t>(header[2]) | (static_cast<uint32_t>(header[3]) << 8);
    if (subtype & kSubtypeEndOfFrame) {
        EndFrame(live, payload, length);
        // Whatever became of the frame, the next one needs its own tag.
        live.streamTag[0] = live.streamTag[1] = live.streamTag[2] = -1;
        return;
    }
    const int stream = subtype & 7;
    if ((subtype & kSubtypeFirstFragment) && stream < kRingStreams) {
        ResetStream(live, stream);
    }
    if (subtype & kSubtypeTag) {
        if (stream < kTaggedStreams && length > kTagByte) {
            live.streamTag[stream] = static_cast<int8_t>(payload[kTagByte]);
        }
        return;
    }
    if (stream < kRingStreams) {
        AppendFragment(live, stream, payload, length);
    }
}

}  // namespace tavik
