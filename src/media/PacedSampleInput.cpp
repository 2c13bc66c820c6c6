#include "media/PacedSampleInput.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/StopEvent.h"

namespace tavik {

namespace {

// Sleeps ms, or less when stop is set.
void Wait(StopEvent* stop, uint32_t ms) {
    if (stop != nullptr) {
        stop->WaitMs(ms);
    } else {
        SleepMs(ms);
    }
}

}  // namespace

PacedSampleInput::PacedSampleInput(std::vector<int16_t> samples, int rate, int padTo)
    : samples_(std::move(samples)), rate_(rate > 0 ? rate : 8000) {
    if (padTo > 1 && samples_.size() % static_cast<size_t>(padTo) != 0) {
        samples_.resize(samples_.size() + padTo - samples_.size() % static_cast<size_t>(padTo), 0);
    }
}

bool PacedSampleInput::Open(const SoundFormat& format) {
    open_ = format.IsSupported() && format.channels == 1 && format.rate == rate_;
    return open_;
}

bool PacedSampleInput::Start() {
    if (!open_) {
        return false;
    }
    startMs_ = NowMs();
    started_ = true;
    return true;
}

int PacedSampleInput::Read(int16_t* samples, int frames, StopEvent* stop, uint32_t timeoutMs) {
    if (!open_ || !started_ || samples == nullptr || frames < 0) {
        return -1;
    }
    const size_t position = delivered_.load(std::memory_order_relaxed);
    // As a microphone hands over a period at a time, the read sleeps until every frame
    // asked for (or the last one there is) is due, not just the next one; once all is
    // handed out, nothing more comes and the read waits out its time-out like a silent
    // device would. Either wait ends early on a stop.
    const size_t target = std::min(samples_.size(), position + static_cast<size_t>(frames));
    const uint32_t begin = NowMs();
    if (target > position) {
        const uint64_t dueAtMs = (static_cast<uint64_t>(target) * 1000 + rate_ - 1) / rate_;
        const uint64_t nowMs = ElapsedMs(startMs_, begin);
        if (dueAtMs > nowMs) {
            Wait(stop, static_cast<uint32_t>(std::min<uint64_t>(dueAtMs - nowMs, timeoutMs)));
        }
    } else if (frames > 0) {
        Wait(stop, timeoutMs);
    }
    const uint64_t due = std::min<uint64_t>(
        samples_.size(), static_cast<uint64_t>(ElapsedMs(startMs_, NowMs())) * rate_ / 1000);
    const size_t n =
        std::min<size_t>(static_cast<size_t>(frames), due - std::min<uint64_t>(due, position));
    if (n > 0) {
        std::copy_n(samples_.data() + position, n, samples);
        delivered_.store(position + n, std::memory_order_release);
    }
    return static_cast<int>(n);
}

void PacedSampleInput::Close() {
    open_ = false;
    started_ = false;
}

}  // namespace tavik
