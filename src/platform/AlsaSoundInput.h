// SoundInput on an ALSA device, with room for three 96 ms capture buffers.
#pragma once

#include <string>

#include "platform/AlsaPcm.h"
#include "platform/SoundInput.h"

namespace tavik {

class AlsaSoundInput : public SoundInput {
public:
    static constexpr uint32_t kBufferMs = 3 * 96;

    explicit AlsaSoundInput(std::string device) : device_(std::move(device)) {}

    bool Open(const SoundFormat& format) override;
    bool Start() override { return pcm_.Start(); }
    int Read(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) override;
    void Close() override { pcm_.Close(); }

private:
    std::string device_;
    AlsaPcm pcm_;
};

}  // namespace tavik
