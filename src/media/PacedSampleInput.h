// A capture source that delivers samples held in memory (a WAV file's, say) at the
// pace a microphone would: after Start, no sample is handed out before its time.
// Put behind TalkCapture through SoundDevices::SetInputFactory, it sends a file as
// talk-back in real time.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/SoundInput.h"

namespace tavik {

class PacedSampleInput : public SoundInput {
public:
    // samples is mono sound at rate samples per second. With padTo > 1 the end is
    // filled with silence to a whole number of padTo samples, so a reader that takes
    // fixed-size buffers receives the last samples too.
    explicit PacedSampleInput(std::vector<int16_t> samples, int rate = 8000, int padTo = 1);

    bool Open(const SoundFormat& format) override;
    bool Start() override;
    int Read(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) override;
    void Close() override;

    // True once every sample (and the padding) has been handed out. Any thread.
    bool Finished() const { return delivered_.load(std::memory_order_acquire) == samples_.size(); }

private:
    std::vector<int16_t> samples_;
    int rate_;
    bool open_ = false;                 // owner's thread, before and after capture
    bool started_ = false;              // likewise
    uint32_t startMs_ = 0;              // set by Start, read by the reading thread
    std::atomic<size_t> delivered_{0};  // advanced by the reading thread only
};

}  // namespace tavik
