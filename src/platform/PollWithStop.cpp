/*
 * Polls the caller's descriptors together with the stop event, rechecking the stop flag and the
 * time left before each poll, and returns Stopped, TimedOut, Failed or Ready.
 */
#include "platform/PollWithStop.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/Clock.h"
#include "platform/StopEvent.h"

namespace tavik {

namespace {

// Longest poll when the stop event has no descriptor to wake us.
constexpr uint32_t kBlindSliceMs = 10;

}  // namespace

PollResult PollWithStop(pollfd* fds, int count, StopEvent* stop, uint32_t timeoutMs) {
    const int stopFd = stop != nullptr ? stop->Fd() : -1;
    int slots = count;
    if (stopFd >= 0) {
        // The stop descriptor takes slot fds[count]; it turns readable on Set, so the poll wakes
        // at once.
        fds[slots++] = pollfd{stopFd, POLLIN, 0};
    }
    const uint32_t start = NowMs();
    for (;;) {
        if (stop != nullptr && stop->IsSet()) {
            return PollResult::Stopped;
        }
        const uint32_t elapsed = ElapsedMs(start, NowMs());
        if (elapsed >= timeoutMs) {
            return PollResult::TimedOut;
        }
        uint32_t waitMs = timeoutMs - elapsed;
        if (stop != nullptr && stopFd < 0) {
            // Without that descriptor, a 250 ms wait, for example, polls 10 ms at a time so that
            // IsSet is rechecked.
            waitMs = std::min(waitMs, kBlindSliceMs);
        }
        const int r = poll(fds, static_cast<nfds_t>(slots),
                           static_cast<int>(std::min<uint32_t>(waitMs, INT_MAX)));
        // EINTR or a zero result polls again with the time left.
        if (r < 0 && errno != EINTR) {
            return PollResult::Failed;
        }
        if (r > 0) {
            // Rechecked so that a set stop reports Stopped even when a descriptor is ready too.
            return stop != nullptr && stop->IsSet() ? PollResult::Stopped : PollResult::Ready;
        }
    }
}

}  // namespace tavik
