// SoundOutput on an ALSA device. The device holds up to four 480 ms buffers and
// starts playing once two are queued, so sound arriving in real time keeps one
// buffer of cushion.
#pragma once

#include <string>

#include "platform/AlsaPcm.h"
#include "platform/SoundOutput.h"

namespace tavik {

class AlsaSoundOutput : public SoundOutput {
public:
    static constexpr uint32_t kBufferMs = 4 * 480;
    static constexpr uint32_t kStartMs = 2 * 480;

    explicit AlsaSoundOutput(std::string device) : device_(std::move(device)) {}

    bool Open(const SoundFormat& format) override;
    int Write(const int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) override;
    void Close() override { pcm_.Close(); }

private:
    std::string device_;
    AlsaPcm pcm_;
};

}  // namespace tavik
