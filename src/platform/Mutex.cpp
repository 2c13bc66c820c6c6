#include "platform/Mutex.h"

#include <chrono>

#include "platform/StopEvent.h"

namespace tavik {

void Mutex::Lock() {
    std::unique_lock<std::mutex> guard(inner_);
    released_.wait(guard, [this] { return !owned_; });
    owned_ = true;
}

bool Mutex::LockOrStop(StopEvent& stop) {
    stop.Register(this);
    bool owned = false;
    {
        std::unique_lock<std::mutex> guard(inner_);
        // The stop flag is set before Set() takes our inner lock to notify, so a
        // wake-up cannot fall between this test and the wait.
        released_.wait(guard, [&] { return !owned_ || stop.IsSet(); });
        if (!owned_) {
            owned_ = true;
            owned = true;
        }
    }
    stop.Unregister();
    return owned;
}

void Mutex::Unlock() {
    // Notified under the inner lock: a waiter that returns may free the mutex at once,
    // so nothing of it is touched after the lock is released.
    std::lock_guard<std::mutex> guard(inner_);
    owned_ = false;
    released_.notify_one();
    if (awaiting_ > 0) {
        changed_.notify_all();
    }
}

bool Mutex::Await(const std::function<bool()>& ready, StopEvent* stop, uint32_t timeoutMs) {
    if (stop != nullptr) {
        stop->Register(this);
    }
    bool result = false;
    {
        std::unique_lock<std::mutex> guard(inner_);
        ++awaiting_;
        // As in LockOrStop, the stop flag is set before Set() takes our inner lock.
        const auto done = [&] {
            return (stop != nullptr && stop->IsSet()) || (!owned_ && ready());
        };
        if (timeoutMs == kNoTimeout) {
            changed_.wait(guard, done);
        } else {
            changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
        }
        result = !owned_ && ready();
        --awaiting_;
    }
    if (stop != nullptr) {
        stop->Unregister();
    }
    return result;
}

int Mutex::Awaiting() {
    std::lock_guard<std::mutex> guard(inner_);
    return awaiting_;
}

void Mutex::WakeWaiters() {
    std::lock_guard<std::mutex> guard(inner_);
    released_.notify_all();
    changed_.notify_all();
}

}  // namespace tavik
