// A poll() on descriptors together with a stop request, so a thread that waits for a
// device or a socket also wakes the moment it is asked to stop.
#pragma once

#include <poll.h>

#include <cstdint>

namespace tavik {

class StopEvent;

enum class PollResult {
    Ready,     // a descriptor has revents
    Stopped,   // the stop request is set (it wins over a ready descriptor)
    TimedOut,  // timeoutMs passed
    Failed,    // poll() itself failed; errno says why
};

// Waits until one of fds[0 .. count - 1] is ready for its events, stop (when given) is
// set, or timeoutMs passed. fds needs room for count + 1 entries: the last holds the
// stop's descriptor. Should the stop event have no descriptor, the wait looks at it every
// few milliseconds instead.
PollResult PollWithStop(pollfd* fds, int count, StopEvent* stop, uint32_t timeoutMs);

}  // namespace tavik
