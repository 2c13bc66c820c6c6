#include "media/RecorderSoundSync.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tavik {

namespace {

constexpr int64_t kSamplesPerMs = 8;
// Sound that comes later than this after where the sound before it ended follows a pause:
// it starts afresh at its own time.
constexpr int64_t kGapMs = 500;
// An offset that stays beyond this for a whole window is too much to work off gently: sound
// was lost on the way (the offset is left as silence) or came in a burst after a stall
// (payloads are left out until it is back).
constexpr int64_t kJumpMs = 200;
// An offset up to this is left alone: the network's delays move it about this much, and
// sound this close to the pictures is heard as in step.
constexpr int64_t kSteadyMs = 20;
// The offset is the least of the payloads that came within this time: long enough to hold
// one that came without delay.
constexpr int64_t kWindowMs = 4000;
// Beyond kSteadyMs, an offset is worked off at a pace that would take this long, and never
// faster than kMaxStretch: 20 ms at 0.2 %, 100 ms and more at 1 %. The fastest sound
// clock this keeps up with is 1 % off.
constexpr double kWorkOffMs = 10000;
constexpr double kMaxStretch = 0.01;

// Stretches or squeezes count samples into made, keeping the first and the last, so the
// payloads still join without a step.
void Resample(const int16_t* samples, int count, int16_t* out, int made) {
    if (made == count) {
        std::memcpy(out, samples, static_cast<size_t>(count) * sizeof *samples);
        return;
    }
    if (count == 1 || made == 1) {
        std::fill(out, out + made, samples[0]);
        return;
    }
    const double step = static_cast<double>(count - 1) / (made - 1);
    for (int j = 0; j < made; ++j) {
        const double position = j * step;
        const int i = std::min(static_cast<int>(position), count - 2);
        const double part = position - i;
        out[j] =
            static_cast<int16_t>(std::lround(samples[i] + (samples[i + 1] - samples[i]) * part));
    }
}

}  // namespace

void RecorderSoundSync::Reset() {
    next_ = -1;
    stretch_ = 0;
    carry_ = 0;
    seenCount_ = 0;
}

RecorderSoundSync::Placed RecorderSoundSync::Place(const int16_t* samples, int count,
                                                   int64_t arrival, int16_t* out) {
    if (count <= 0) {
        return Placed{};
    }
    const int64_t lag = next_ < 0 ? 0 : arrival - (next_ + count);
    if (next_ < 0 || lag > kGapMs * kSamplesPerMs) {
        return Anchor(samples, count, arrival, out);
    }
    Remember(arrival, lag + stretch_);
    int64_t least = Lag();
    if (least < -kJumpMs * kSamplesPerMs) {
        stretch_ -= count;
        Placed placed;
        placed.dropped = true;
        return placed;
    }
    if (least > kJumpMs * kSamplesPerMs) {
        next_ += least;
        stretch_ += least;
        least = 0;
    }
    int added = 0;
    if (std::abs(least) > kSteadyMs * kSamplesPerMs) {
        const double rate = std::clamp(static_cast<double>(least) / (kWorkOffMs * kSamplesPerMs),
                                       -kMaxStretch, kMaxStretch);
        carry_ += rate * count;
        const int most = count / 100 + 1;
        added = std::clamp(static_cast<int>(carry_), -most, most);
        carry_ -= added;
    }
    Placed placed;
    placed.at = next_;
    placed.count = count + added;
    Resample(samples, count, out, placed.count);
    next_ += placed.count;
    stretch_ += added;
    return placed;
}

RecorderSoundSync::Placed RecorderSoundSync::Anchor(const int16_t* samples, int count,
                                                    int64_t arrival, int16_t* out) {
    Reset();
    // What lies before the file's start is not in it.
    const int64_t start = arrival - count;
    const int64_t cut = std::max<int64_t>(0, -start);
    if (cut >= count) {
        return Placed{};
    }
    Placed placed;
    placed.at = start + cut;
    placed.count = count - static_cast<int>(cut);
    std::memcpy(out, samples + cut, static_cast<size_t>(placed.count) * sizeof *samples);
    next_ = placed.at + placed.count;
    Remember(arrival, 0);
    return placed;
}

int64_t RecorderSoundSync::Lag() const {
    int64_t least = seen_[seenFirst_].offset;
    for (size_t i = 1; i < seenCount_; ++i) {
        least = std::min(least, seen_[(seenFirst_ + i) % kSeenMax].offset);
    }
    return least - stretch_;
}

void RecorderSoundSync::Remember(int64_t arrival, int64_t offset) {
    while (seenCount_ > 0 && seen_[seenFirst_].arrival < arrival - kWindowMs * kSamplesPerMs) {
        seenFirst_ = (seenFirst_ + 1) % kSeenMax;
        --seenCount_;
    }
    if (seenCount_ == kSeenMax) {
        seenFirst_ = (seenFirst_ + 1) % kSeenMax;
        --seenCount_;
    }
    seen_[(seenFirst_ + seenCount_) % kSeenMax] = Seen{arrival, offset};
    ++seenCount_;
}

}  // namespace tavik
