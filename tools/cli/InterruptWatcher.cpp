/*
 * Turns SIGINT and SIGTERM into an event that a command can check. The constructor blocks both
 * signals and opens a signalfd for them, which the watcher thread reads in WatchLoop, while Run
 * hands each step to the step thread and joins it. The watcher keeps the first signal's number in
 * signal_ and, under lock_, sets the step thread's stop request whenever stepRunning_ shows a step
 * in flight. Run and WatchLoop take lock_ at the same points, so a signal that lands between the
 * step's start and its marking is still caught. RunStep and Pause are built on Run.
 */
#include "InterruptWatcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <mutex>

#include "CliArgs.h"
#include "CliCommand.h"
#include "platform/PollWithStop.h"

namespace tavik::cli {

namespace {

// Builds the one set of signals used for blocking, for the signalfd and for unblocking again.
sigset_t InterruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

InterruptWatcher::InterruptWatcher() {
    const sigset_t signals = InterruptSignals();
    // If this fails, fd_ stays -1 and no watcher runs, so Interrupted never turns true.
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) {
        return;
    }
    // SFD_NONBLOCK lets a read with nothing pending fail at once instead of stalling the loop.
    fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (fd_ < 0 ||
        !watcher_.StartFunction([this](WorkerThread& self) { return WatchLoop(self); })) {
        // Nobody would read them: the signals end the process as they would have.
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    }
}

InterruptWatcher::~InterruptWatcher() {
    watcher_.Stop();
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool InterruptWatcher::Run(const std::function<void()>& step) {
    if (Interrupted()) {
        return false;
    }
    // The lambda holds step by reference; the Join below keeps it alive until the step ends.
    if (!step_.StartFunction([&step](WorkerThread&) {
            step();
            return 0;
        })) {
        // No thread to be had: the step still runs, only a signal cannot cut it short.
        step();
        return !Interrupted();
    }
    {
        // Pairs with WatchLoop's check of stepRunning_ under the same lock.
        std::lock_guard<Mutex> guard(lock_);
        stepRunning_ = true;
        // A signal that came while the thread started found no step to stop.
        if (Interrupted()) {
            step_.StopRequest().Set();
        }
    }
    // Returns whether the step ended on its own or unwound on the stop request.
    step_.Join();
    {
        std::lock_guard<Mutex> guard(lock_);
        stepRunning_ = false;
    }
    return !Interrupted();
}

int InterruptWatcher::RunStep(const std::function<int()>& step) {
    int result = kExitFailure;
    if (!Run([&] { result = step(); })) {
        return ReportInterrupted();
    }
    return result;
}

bool InterruptWatcher::Pause(uint32_t ms) {
    return Run([this, ms] { step_.StopRequest().WaitMs(ms); });
}

int InterruptWatcher::ReportInterrupted() const {
    PrintError("interrupted");
    // With SIGINT, number 2, the code is kExitInterruptedBase + 2.
    return kExitInterruptedBase + signal_.load(std::memory_order_acquire);
}

int InterruptWatcher::WatchLoop(WorkerThread& self) {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {}};
        // Waits without a timeout; the destructor's Stop ends the wait through the stop request.
        const PollResult result = PollWithStop(fds, 1, &self.StopRequest(), Mutex::kNoTimeout);
        if (result == PollResult::Stopped || result == PollResult::Failed) {
            return 0;
        }
        signalfd_siginfo info;
        // A short or failed read is skipped, and the loop polls again.
        if (result == PollResult::Ready && read(fd_, &info, sizeof info) == sizeof info) {
            std::lock_guard<Mutex> guard(lock_);
            // Only the first signal is kept, but every later one still stops a running step.
            if (!Interrupted()) {
                signal_.store(static_cast<int>(info.ssi_signo), std::memory_order_release);
            }
            if (stepRunning_) {
                step_.StopRequest().Set();
            }
        }
    }
}

}  // namespace tavik::cli
