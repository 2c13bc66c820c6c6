// Manual-reset event that a worker thread's stop request is delivered through.
//
// Once set it stays set until Reset. Besides plain waits, a Mutex wait (for the lock
// or in Await) can be registered with the event so that setting it wakes that thread,
// and Fd() is a descriptor that is readable exactly while the event is set, so a
// thread can poll() its socket or device together with its stop request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tavik {

class Mutex;

class StopEvent {
public:
    StopEvent();
    ~StopEvent();
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const { return set_.load(std::memory_order_acquire); }
    // Waits up to timeoutMs for the event; true when it is set.
    bool WaitMs(uint32_t timeoutMs);
    // Readable (POLLIN) while the event is set; never read it. -1 when the system had
    // no descriptor to give: a poll then simply does not see the stop request early.
    int Fd() const { return fd_; }

private:
    friend class Mutex;
    void Register(Mutex* waitingOn);
    void Unregister();

    std::atomic<bool> set_{false};
    const int fd_;                // eventfd: holds a count while set; drained by Reset
    std::mutex lock_;             // guards waitingOn_ and the cv wait below
    std::condition_variable cv_;  // plain waits in WaitMs
    Mutex* waitingOn_ = nullptr;  // guarded by lock_: the mutex our thread waits for
};

}  // namespace tavik
