// The one wrapper around an ALSA PCM handle: open for a format, non-blocking
// transfers with bounded waits, drop and close on destruction.
//
// The handle is opened in non-blocking mode, so a transfer never sits inside ALSA: it
// waits in poll() on the device's descriptors together with the caller's stop event, for
// at most what is left of its time-out. One thread at a time uses a handle.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/SoundFormat.h"

namespace tavik {

class StopEvent;

class AlsaPcm {
public:
    enum class Stream { Playback, Capture };

    AlsaPcm() = default;
    AlsaPcm(const AlsaPcm&) = delete;
    AlsaPcm& operator=(const AlsaPcm&) = delete;

    // Opens device for format with a device buffer of bufferMs. Playback starts once
    // startMs of sound has been written. False (with a log line) when the device
    // cannot be opened or set up.
    bool Open(const std::string& device, Stream stream, const SoundFormat& format,
              uint32_t bufferMs, uint32_t startMs);
    bool IsOpen() const { return pcm_ != nullptr; }
    // Capture: begins recording.
    bool Start();
    int Write(const int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs);
    int Read(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs);
    // Drops what the device still holds and closes the handle.
    void Close() { pcm_.reset(); }

private:
    struct Closer {
        void operator()(snd_pcm_t* pcm) const;
    };

    int Transfer(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs);
    // Waits until the device may take or give frames, stop is set or timeoutMs passed.
    // 0 to try the transfer again; a negative ALSA error when the device reports one.
    int WaitForDevice(StopEvent* stop, uint32_t timeoutMs);
    bool Recover(int error);

    std::unique_ptr<snd_pcm_t, Closer> pcm_;
    Stream stream_ = Stream::Playback;
    int channels_ = 1;
    std::string name_;
    // The device's poll descriptors and one slot for the stop's; sized at Open.
    std::vector<pollfd> pollFds_;
    int devicePollFds_ = 0;
};

}  // namespace tavik
