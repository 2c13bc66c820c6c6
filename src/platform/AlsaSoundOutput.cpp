/*
 * Plays to a named ALSA device through AlsaPcm, with a 1920 ms buffer; playback begins once 960 ms
 * are queued.
 */
#include "platform/AlsaSoundOutput.h"

namespace tavik {

bool AlsaSoundOutput::Open(const SoundFormat& format) {
    return pcm_.Open(device_, AlsaPcm::Stream::Playback, format, kBufferMs, kStartMs);
}

int AlsaSoundOutput::Write(const int16_t* samples, int frames, StopEvent* stop,
                           uint32_t timeoutMs) {
    return pcm_.Write(samples, frames, stop, timeoutMs);
}

}  // namespace tavik
