#include "link/ReceiveThread.h"

#include "platform/Log.h"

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
    const int stopFd = StopRequest().Fd();
    const uint32_t waitMs = stopFd >= 0 ? kSafetyWaitMs : kNoStopFdWaitMs;
    for (;;) {
        CheckStop();
        const int step = receiver_.ReceiveStep();
        if (step < 0) {
            LogInfo("link: the DVR hung up or the connection failed");
            return 0;
        }
        // After a read that emptied the socket, another would only say so: wait at once.
        if (step == 0 || receiver_.Drained()) {
            WaitReadableOrStop(receiver_.socket(), waitMs, stopFd);
        }
    }
}

}  // namespace tavik
