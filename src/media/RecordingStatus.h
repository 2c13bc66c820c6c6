// How a recording stands, as any thread may read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

struct RecordedFile {
    std::string path;
    uint64_t frames = 0;        // pictures written
    uint32_t durationMs = 0;    // from the first picture to the end of the last
    uint64_t soundSamples = 0;  // 8 kHz samples written
};

struct RecordingStatus {
    bool running = false;  // started, and neither stopped nor failed (a lost link ends neither)
    // Stopped, and the writer is still writing what was queued and closing the file (on a
    // slow or hung disk, for as long as that takes).
    bool closing = false;
    // No writer runs and none will: the files are closed and these figures are final.
    bool finished = false;
    bool failed = false;  // stopped by an error; error says which
    std::string error;
    // Every file made, in order (a new channel, picture size or link begins one); while
    // running, the last is the one being written.
    std::vector<RecordedFile> files;
    // Pictures left out because the writer fell behind: the one that found the queue
    // full and those after it until the next key frame. Sound payloads likewise, and those
    // left out for coming far ahead of their time (in a burst after a stall).
    uint64_t framesDropped = 0;
    uint64_t soundDropped = 0;

    // The recording's running time: what its files hold together, the one being written
    // up to its newest picture. Time with nothing to record (a link lost, until the first
    // key frame of the next) is not in it.
    uint32_t DurationMs() const {
        uint32_t total = 0;
        for (const RecordedFile& file : files) {
            total += file.durationMs;
        }
        return total;
    }
};

}  // namespace tavik
