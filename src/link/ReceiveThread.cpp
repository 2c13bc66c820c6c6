#include "link/ReceiveThread.h"

#include "platform/Log.h"
#include "platform/PollWithStop.h"

namespace tavik {

namespace {

// The wait is woken by the socket or by the stop request's descriptor, so its bound is
// only a safety net. Without a descriptor (the system had none to give) the stop is
// only seen when the wait ends, so the wait is kept short.
constexpr uint32_t kSafetyWaitMs = 10000;
constexpr uint32_t kNoStopFdWaitMs = 100;

}  // namespace

ReceiveThread::~ReceiveThread() {
    Stop();
}

int ReceiveThread::Run() {
    const bool stopHasFd = StopRequest().Fd() >= 0;
    const uint32_t waitMs = stopHasFd ? kSafetyWaitMs : kNoStopFdWaitMs;
    for (;;) {
        CheckStop();
        // This thread is the link's only writer of queued messages, so the thread that
        // queued one never waits for a DVR that has stopped reading.
        if (!receiver_.SendQueued()) {
            LogInfo("link: the connection failed while sending");
            return 0;
        }
        const int step = receiver_.ReceiveStep();
        if (step < 0) {
            LogInfo("link: the DVR hung up or the connection failed");
            return 0;
        }
        // After a read that emptied the socket, another would only say so: wait at once,
        // for bytes, for room for what is queued, for a newly queued message, or the stop.
        if (step == 0 || receiver_.Drained()) {
            const short events = receiver_.HasQueued() ? (POLLIN | POLLOUT) : POLLIN;
            pollfd fds[3] = {{receiver_.socket(), events, 0},
                             {receiver_.QueueReady().Fd(), POLLIN, 0},
                             {}};
            PollWithStop(fds, receiver_.QueueReady().Fd() >= 0 ? 2 : 1, &StopRequest(), waitMs);
        }
    }
}

}  // namespace tavik
