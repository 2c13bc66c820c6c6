/*
 * Records from a named ALSA device through AlsaPcm, with a 288 ms buffer and no start threshold.
 */
#include "platform/AlsaSoundInput.h"

namespace tavik {

bool AlsaSoundInput::Open(const SoundFormat& format) {
    return pcm_.Open(device_, AlsaPcm::Stream::Capture, format, kBufferMs, 0);
}

int AlsaSoundInput::Read(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) {
    return pcm_.Read(samples, frames, stop, timeoutMs);
}

}  // namespace tavik
