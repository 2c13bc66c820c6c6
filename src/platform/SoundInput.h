// A sound capture device: opened for a format, started, then read from.
//
// No call waits without limit: a read waits for captured frames, ends as soon as the
// caller's stop event is set, and gives up after its time-out.
#pragma once

#include <cstdint>

#include "platform/SoundFormat.h"

namespace tavik {

class StopEvent;

class SoundInput {
public:
    virtual ~SoundInput() = default;

    // False when the device cannot be opened for the format.
    virtual bool Open(const SoundFormat& format) = 0;
    // Begins capturing. False when not open or the device refuses.
    virtual bool Start() = 0;
    // Reads up to frames captured frames into samples. Returns the frames read,
    // fewer when stop was set or timeoutMs passed, or -1 when not open or failed.
    virtual int Read(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) = 0;
    // Stops capturing, drops what was captured and closes. Safe to call more than once.
    virtual void Close() = 0;
};

}  // namespace tavik
