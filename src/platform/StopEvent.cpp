#include "platform/StopEvent.h"

#include <chrono>

#include "platform/Mutex.h"

namespace tavik {

void StopEvent::Set() {
    set_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> guard(lock_);
    cv_.notify_all();
    // Lock order here is event then mutex; waiters never hold both at once.
    if (waitingOn_ != nullptr) {
        waitingOn_->WakeWaiters();
    }
}

void StopEvent::Reset() { set_.store(false, std::memory_order_release); }

bool StopEvent::WaitMs(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(lock_);
    return cv_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return IsSet(); });
}

void StopEvent::Register(Mutex* waitingOn) {
    std::lock_guard<std::mutex> guard(lock_);
    waitingOn_ = waitingOn;
}

void StopEvent::Unregister() {
    std::lock_guard<std::mutex> guard(lock_);
    waitingOn_ = nullptr;
}

}  // namespace tavik
