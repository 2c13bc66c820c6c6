// Counters of one connection's video, for diagnosing a DVR's stream and measuring what
// the viewer costs. The receive thread counts what assembly does, the display thread
// what decoding does; any thread may take a snapshot.
#pragma once

#include <atomic>
#include <cstdint>

namespace tavik {

// A copy of the counters at one moment.
struct VideoStatistics {
    uint64_t framesReceived = 0;     // frames that passed assembly's checks
    uint64_t framesDropped = 0;      // of those, refused by the FrameQueue policy
    uint64_t imageBytes = 0;         // FrameImage bytes of the frames received
    uint64_t framesDecoded = 0;      // taken from the queue, and a picture came out
    uint64_t framesNotDecoded = 0;   // taken from the queue, rejected, skipped or failed
    uint64_t decodeMicros = 0;       // time spent decoding and converting the decoded ones
    uint32_t decodeWorstMicros = 0;  // the longest of them in the last one to two seconds
    int32_t keyFrameInterval = 0;    // frames from the key frame before the last to it; 0: none
};

struct VideoCounters {
    // Lock-free: each counter is written by one thread and read by any.
    std::atomic<uint64_t> framesReceived{0};     // receive thread
    std::atomic<uint64_t> framesDropped{0};      // receive thread
    std::atomic<uint64_t> imageBytes{0};         // receive thread
    std::atomic<uint64_t> framesDecoded{0};      // display thread
    std::atomic<uint64_t> framesNotDecoded{0};   // display thread
    std::atomic<uint64_t> decodeMicros{0};       // display thread
    std::atomic<uint32_t> decodeWorstMicros{0};  // display thread
    std::atomic<int32_t> keyFrameInterval{0};    // receive thread

    VideoStatistics Snapshot() const {
        VideoStatistics s;
        s.framesReceived = framesReceived.load(std::memory_order_relaxed);
        s.framesDropped = framesDropped.load(std::memory_order_relaxed);
        s.imageBytes = imageBytes.load(std::memory_order_relaxed);
        s.framesDecoded = framesDecoded.load(std::memory_order_relaxed);
        s.framesNotDecoded = framesNotDecoded.load(std::memory_order_relaxed);
        s.decodeMicros = decodeMicros.load(std::memory_order_relaxed);
        s.decodeWorstMicros = decodeWorstMicros.load(std::memory_order_relaxed);
        s.keyFrameInterval = keyFrameInterval.load(std::memory_order_relaxed);
        return s;
    }
};

}  // namespace tavik
