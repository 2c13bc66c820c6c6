#include "viewer/ShowGate.h"

#include "platform/WorkerThread.h"

namespace tavik::viewer {

void ShowGate::Set(bool open) {
    lock_.Lock();
    open_ = open;
    // The unlock wakes a wait in Await.
    lock_.Unlock();
}

bool ShowGate::WaitOpen(uint32_t timeoutMs) {
    WorkerThread* self = WorkerThread::Current();
    return lock_.Await([this] { return open_; }, self != nullptr ? &self->StopRequest() : nullptr,
                       timeoutMs);
}

}  // namespace tavik::viewer
