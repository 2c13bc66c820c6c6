// Ctrl+C (and SIGTERM) as an event, so that every stage of a command can end tidily on
// it rather than the process dying half-way (a recording without its index, a camera
// left turning).
//
// Blocks both signals for the whole process, so it must be made before any thread
// starts (threads inherit the mask); a thread of its own then waits for them. A command
// runs each step that may wait (the name lookup, the connect, the wait for the login
// reply, the streaming) through Run: on a worker thread whose stop request the first
// signal sets. The link's waits end on that request (StartLive, WaitForLinkStatus,
// WaitForFrames, the IP-server lookup), and the step unwinds as the viewer's display
// thread does when it is stopped. The command's own thread then closes what it opened.
// The signals stay blocked when the watcher goes: one that comes later ends nothing
// half-way.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/Mutex.h"
#include "platform/WorkerThread.h"

namespace tavik::cli {

class InterruptWatcher {
public:
    InterruptWatcher();
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    // Runs step on the step thread and waits for it to end. True when no signal came
    // before it ended; false when one did (also before the call), the step having been
    // asked to stop: its results are then not to be trusted, only its teardown.
    bool Run(const std::function<void()>& step);
    // Runs step as Run does; returns the exit code it returned or, when a signal came,
    // ReportInterrupted()'s.
    int RunStep(const std::function<int()>& step);
    // Waits ms as a step: false when a signal ended or came before the wait.
    bool Pause(uint32_t ms);
    bool Interrupted() const { return signal_.load(std::memory_order_acquire) != 0; }
    // Says on stderr that the command was interrupted; returns its exit code, 128 + the
    // signal's number.
    int ReportInterrupted() const;

private:
    int WatchLoop(WorkerThread& self);

    int fd_ = -1;                 // signalfd; -1 when the system gave none
    Mutex lock_;                  // orders a signal against a step's start and end
    std::atomic<int> signal_{0};  // the first signal's number; written under lock_
    bool stepRunning_ = false;    // lock_
    WorkerThread step_{"tavik-cli-step"};
    WorkerThread watcher_{"tavik-cli-sig"};
};

}  // namespace tavik::cli
