#include "media/PacedSampleInput.h"

#include <algorithm>

#include "platform/Clock.h"
#include "platform/StopEvent.h"

namespace tavik {

namespace {

constexpr uint32_t kPollMs = 5;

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
    const uint32_t begin = NowMs();
    for (;;) {
        const uint64_t due = std::min<uint64_t>(
            samples_.size(), static_cast<uint64_t>(ElapsedMs(startMs_, NowMs())) * rate_ / 1000);
        const size_t position = delivered_.load(std::memory_order_relaxed);
        const size_t n =
            std::min<size_t>(static_cast<size_t>(frames), due - std::min<uint64_t>(due, position));
        if (n > 0) {
            std::copy_n(samples_.data() + position, n, samples);
            delivered_.store(position + n, std::memory_order_release);
            return static_cast<int>(n);
        }
        const uint32_t waited = ElapsedMs(begin, NowMs());
        if (frames == 0 || position == samples_.size() || waited >= timeoutMs ||
            (stop != nullptr && stop->IsSet())) {
            return 0;
        }
        const uint32_t slice = std::min(kPollMs, timeoutMs - waited);
        if (stop != nullptr) {
            stop->WaitMs(slice);
        } else {
            SleepMs(slice);
        }
    }
}

void PacedSampleInput::Close() {
    open_ = false;
    started_ = false;
}

}  // namespace tavik
