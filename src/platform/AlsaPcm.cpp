/*
 * Opens an ALSA PCM handle for 16-bit interleaved sound and moves frames through it without
 * blocking. Read and Write both go through Transfer, which calls readi or writei in a loop. When
 * the device is not ready, Transfer waits in WaitForDevice on the device's poll descriptors and
 * the stop, for at most what is left of its time-out. It hands device errors to Recover, which
 * lets the transfer continue only when ALSA can recover the stream. The handle is held by a
 * unique_ptr whose Closer drops queued samples before closing, and ALSA's own diagnostics are sent
 * to the debug log.
 */
#include "platform/AlsaPcm.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/PollWithStop.h"
#include "platform/StopEvent.h"

namespace tavik {

namespace {

// ALSA prints its own diagnostics to stderr; route them through our logger instead.
void AlsaErrorHandler(const char* file, int line, const char* function, int err, const char* fmt,
                      ...) {
    // Longer messages are cut to fit this buffer by vsnprintf.
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    // With err zero both parts of the suffix are empty, so the line ends at the message.
    LogDebug("alsa %s:%d %s: %s%s%s", file, line, function, text, err != 0 ? ": " : "",
             err != 0 ? snd_strerror(err) : "");
}

void InstallErrorHandler() {
    static std::once_flag once;
    // The handler is process-wide, so call_once installs it just once even when several threads
    // open devices at the same moment.
    std::call_once(once, [] { snd_lib_error_set_handler(AlsaErrorHandler); });
}

}  // namespace

void AlsaPcm::Closer::operator()(snd_pcm_t* pcm) const {
    // Dropping first hands every queued sample back, so closing never waits on a drain.
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
}

bool AlsaPcm::Open(const std::string& device, Stream stream, const SoundFormat& format,
                   uint32_t bufferMs, uint32_t startMs) {
    // Any previous handle is dropped first, so an Open that fails leaves the object closed.
    Close();
    InstallErrorHandler();
    const char* what = stream == Stream::Playback ? "sound output" : "sound input";
    if (!format.IsSupported()) {
        LogInfo("%s '%s': unsupported format (%d channels, %d Hz, %d-bit, tag %d)", what,
                device.c_str(), format.channels, format.rate, format.bits, format.formatTag);
        return false;
    }
    snd_pcm_t* raw = nullptr;
    int err =
        snd_pcm_open(&raw, device.c_str(),
                     stream == Stream::Playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                     SND_PCM_NONBLOCK);
    if (err < 0) {
        LogInfo("%s '%s': cannot open: %s", what, device.c_str(), snd_strerror(err));
        return false;
    }
    // From here every early return drops and closes the half-configured handle.
    std::unique_ptr<snd_pcm_t, Closer> pcm(raw);
    // The latency argument is in microseconds, and the 1 allows ALSA to resample. For example, a
    // bufferMs of 1920 becomes 1,920,000 µs.
    err = snd_pcm_set_params(raw, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                             static_cast<unsigned>(format.channels),
                             static_cast<unsigned>(format.rate), 1, bufferMs * 1000);
    if (err >= 0 && stream == Stream::Playback) {
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        snd_pcm_uframes_t bufferFrames = 0;
        snd_pcm_uframes_t periodFrames = 0;
        err = snd_pcm_get_params(raw, &bufferFrames, &periodFrames);
        if (err >= 0) {
            err = snd_pcm_sw_params_current(raw, sw);
        }
        if (err >= 0) {
            // At 8000 Hz with startMs 960 the threshold is 7680 frames. It is capped at the buffer
            // size, which playback could never exceed, and kept at least 1.
            const snd_pcm_uframes_t startFrames = std::min<snd_pcm_uframes_t>(
                bufferFrames, static_cast<snd_pcm_uframes_t>(format.rate) * startMs / 1000);
            err = snd_pcm_sw_params_set_start_threshold(
                raw, sw, std::max<snd_pcm_uframes_t>(startFrames, 1));
        }
        if (err >= 0) {
            err = snd_pcm_sw_params(raw, sw);
        }
    }
    if (err < 0) {
        LogInfo("%s '%s': cannot set 16-bit %d Hz: %s", what, device.c_str(), format.rate,
                snd_strerror(err));
        return false;
    }
    const int pollCount = snd_pcm_poll_descriptors_count(raw);
    if (pollCount <= 0) {
        LogInfo("%s '%s': nothing to wait on", what, device.c_str());
        return false;
    }
    // The extra slot holds the stop's descriptor, after the device's own.
    pollFds_.assign(static_cast<size_t>(pollCount) + 1, pollfd{});
    devicePollFds_ = pollCount;
    // Members change only after every step has succeeded.
    pcm_ = std::move(pcm);
    stream_ = stream;
    channels_ = format.channels;
    name_ = device;
    return true;
}

bool AlsaPcm::Start() {
    if (!pcm_) {
        return false;
    }
    // Only capture needs an explicit start, so the message names sound input.
    const int err = snd_pcm_start(pcm_.get());
    if (err < 0) {
        LogInfo("sound input '%s': cannot start: %s", name_.c_str(), snd_strerror(err));
        return false;
    }
    return true;
}

int AlsaPcm::Write(const int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) {
    if (stream_ != Stream::Playback) {
        return -1;
    }
    // Transfer only reads through the pointer on a playback stream.
    return Transfer(const_cast<int16_t*>(samples), frames, stop, timeoutMs);
}

int AlsaPcm::Read(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) {
    if (stream_ != Stream::Capture) {
        return -1;
    }
    return Transfer(samples, frames, stop, timeoutMs);
}

int AlsaPcm::Transfer(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) {
    // With frames at 0 the loop never runs and 0 is returned.
    if (!pcm_ || samples == nullptr || frames < 0) {
        return -1;
    }
    snd_pcm_t* pcm = pcm_.get();
    // The time-out counts from entry. Each pass checks the stop and the time again, so a partial
    // count can come back early.
    const uint32_t start = NowMs();
    int moved = 0;
    while (moved < frames) {
        if (stop != nullptr && stop->IsSet()) {
            break;
        }
        const uint32_t elapsed = ElapsedMs(start, NowMs());
        if (elapsed >= timeoutMs) {
            break;
        }
        // The offset is in samples, not frames. For example, 100 frames moved on two channels
        // means 200 int16 values.
        int16_t* at = samples + static_cast<ptrdiff_t>(moved) * channels_;
        const auto want = static_cast<snd_pcm_uframes_t>(frames - moved);
        const snd_pcm_sframes_t r = stream_ == Stream::Playback ? snd_pcm_writei(pcm, at, want)
                                                                : snd_pcm_readi(pcm, at, want);
        if (r > 0) {
            moved += static_cast<int>(r);
            continue;
        }
        // A non-blocking handle that is not ready waits for the time left. This cannot underflow,
        // because elapsed was checked to be below timeoutMs.
        if (r == 0 || r == -EAGAIN) {
            const int waited = WaitForDevice(stop, timeoutMs - elapsed);
            if (waited < 0 && !Recover(waited)) {
                // A partial transfer still counts as success; -1 only when nothing moved.
                return moved > 0 ? moved : -1;
            }
            continue;
        }
        // Negative results such as -EPIPE for an xrun or -ESTRPIPE after a suspend go to Recover.
        if (!Recover(static_cast<int>(r))) {
            return moved > 0 ? moved : -1;
        }
    }
    return moved;
}

int AlsaPcm::WaitForDevice(StopEvent* stop, uint32_t timeoutMs) {
    snd_pcm_t* pcm = pcm_.get();
    // Only the device's own slots are filled here; the last slot stays for the stop.
    const int count =
        snd_pcm_poll_descriptors(pcm, pollFds_.data(), static_cast<unsigned>(devicePollFds_));
    if (count < 0) {
        return count;
    }
    const PollResult waited = PollWithStop(pollFds_.data(), count, stop, timeoutMs);
    if (waited == PollResult::Failed) {
        // The error from poll is negated to match ALSA's negative error convention.
        return -errno;
    }
    if (waited != PollResult::Ready) {
        return 0;  // the transfer loop sees the stop or the time-out itself
    }
    // Plugins translate their descriptors' events into the stream's own.
    unsigned short revents = 0;
    const int err = snd_pcm_poll_descriptors_revents(pcm, pollFds_.data(),
                                                     static_cast<unsigned>(count), &revents);
    if (err < 0) {
        return err;
    }
    // Without error bits the device can take or give frames, so the transfer simply tries again.
    if ((revents & (POLLERR | POLLNVAL)) == 0) {
        return 0;
    }
    // The state says what went wrong, as snd_pcm_wait reports it.
    switch (snd_pcm_state(pcm)) {
        case SND_PCM_STATE_XRUN:
            return -EPIPE;
        case SND_PCM_STATE_SUSPENDED:
            return -ESTRPIPE;
        case SND_PCM_STATE_DISCONNECTED:
            return -ENODEV;
        default:
            // snd_pcm_recover handles only -EINTR, -EPIPE and -ESTRPIPE, so any other state ends
            // the transfer.
            return -EIO;
    }
}

bool AlsaPcm::Recover(int error) {
    // Under- and overruns (and a resume after suspend) are routine; anything else ends
    // the transfer.
    if (snd_pcm_recover(pcm_.get(), error, 1) < 0) {
        LogDebug("sound device '%s': %s", name_.c_str(), snd_strerror(error));
        return false;
    }
    if (stream_ == Stream::Capture) {
        // After recovery a capture stream is prepared but not running, so it is started again
        // here. A failure here shows up at the next read.
        snd_pcm_start(pcm_.get());
    }
    return true;
}

}  // namespace tavik
