// A sound output device: opened for a format, written buffer by buffer.
//
// A write copies the samples into the device, so the caller's buffer is its own
// again as soon as Write returns. No call waits without limit: a write waits for room,
// ends as soon as the caller's stop event is set, and gives up after its time-out.
#pragma once

#include <cstdint>

#include "platform/SoundFormat.h"

namespace tavik {

class StopEvent;

class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // False when the device cannot be opened for the format.
    virtual bool Open(const SoundFormat& format) = 0;
    // Queues frames (interleaved samples) for playing. Returns the frames the device
    // took, fewer when stop was set or timeoutMs passed, or -1 when it is not open or
    // failed.
    virtual int Write(const int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) = 0;
    // Drops whatever is still queued, then closes. Safe to call more than once.
    virtual void Close() = 0;
};

}  // namespace tavik
