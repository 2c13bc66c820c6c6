#include "viewer/ShowGate.h"

#include "platform/Clock.h"
#include "platform/WorkerThread.h"

namespace tavik::viewer {

void ShowGate::Set(bool open) {
    lock_.Lock();
    if (open && !open_) {
        openedMs_ = NowMs();
    }
    open_ = open;
    // The unlock wakes a wait in Await.
    lock_.Unlock();
}

bool ShowGate::WaitOpen(uint32_t timeoutMs) {
    WorkerThread* self = WorkerThread::Current();
    return lock_.Await([this] { return open_; }, self != nullptr ? &self->StopRequest() : nullptr,
                       timeoutMs);
}

bool ShowGate::Stale(uint32_t arrivalMs) {
    lock_.Lock();
    const uint32_t opened = openedMs_;
    lock_.Unlock();
    // The clock wraps: what came before lies less than half its range back.
    return arrivalMs != 0 && opened != 0 && static_cast<int32_t>(opened - arrivalMs) > 0;
}

}  // namespace tavik::viewer
