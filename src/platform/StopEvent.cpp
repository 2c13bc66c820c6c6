#include "platform/StopEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "platform/Mutex.h"

namespace tavik {

StopEvent::StopEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopEvent::~StopEvent() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void StopEvent::Set() {
    set_.store(true, std::memory_order_release);
    if (fd_ >= 0) {
        // The counter only grows while set; a full counter (EAGAIN) is still readable.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
    }
    std::lock_guard<std::mutex> guard(lock_);
    cv_.notify_all();
    // Lock order here is event then mutex; waiters never hold both at once.
    if (waitingOn_ != nullptr) {
        waitingOn_->WakeWaiters();
    }
}

void StopEvent::Reset() {
    set_.store(false, std::memory_order_release);
    if (fd_ >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
    }
}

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
