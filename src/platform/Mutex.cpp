#include "platform/Mutex.h"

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
    {
        std::lock_guard<std::mutex> guard(inner_);
        owned_ = false;
    }
    released_.notify_one();
}

void Mutex::WakeWaiters() {
    std::lock_guard<std::mutex> guard(inner_);
    released_.notify_all();
}

}  // namespace tavik
