// Ctrl+C (and SIGTERM) as an event, for a command that must end tidily rather than die.
//
// Blocks both signals for the whole process, so it must be made before any thread
// starts (threads inherit the mask). Once started, a thread of its own waits for one of
// them, together with its stop request, and calls the handler. The signals stay blocked
// when it goes: one that comes later ends nothing half-way.
#pragma once

#include <atomic>
#include <functional>

#include "platform/WorkerThread.h"

namespace tavik::cli {

class InterruptWatcher {
public:
    InterruptWatcher();
    ~InterruptWatcher();  // Stop()
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    // Calls onInterrupt on the watcher's thread at the first signal, also one that came
    // before the start.
    void Start(std::function<void()> onInterrupt);
    // Ends the watching; returns once the handler, if it is running, has returned.
    void Stop();
    bool Interrupted() const { return interrupted_.load(std::memory_order_acquire); }

private:
    int WatchLoop(WorkerThread& self);

    int fd_ = -1;                        // signalfd; -1 when the system gave none
    std::function<void()> onInterrupt_;  // watcher thread while it runs
    std::atomic<bool> interrupted_{false};
    WorkerThread thread_;
};

}  // namespace tavik::cli
