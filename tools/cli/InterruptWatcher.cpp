#include "InterruptWatcher.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <utility>

#include "platform/Mutex.h"
#include "platform/PollWithStop.h"

namespace tavik::cli {

namespace {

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
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) == 0) {
        fd_ = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    }
}

InterruptWatcher::~InterruptWatcher() {
    Stop();
    if (fd_ >= 0) {
        close(fd_);
    }
}

void InterruptWatcher::Start(std::function<void()> onInterrupt) {
    if (fd_ < 0 || thread_.IsRunning()) {
        return;
    }
    onInterrupt_ = std::move(onInterrupt);
    thread_.StartFunction([this](WorkerThread& self) { return WatchLoop(self); });
}

void InterruptWatcher::Stop() {
    thread_.Stop();
}

int InterruptWatcher::WatchLoop(WorkerThread& self) {
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {}};
        const PollResult result = PollWithStop(fds, 1, &self.StopRequest(), Mutex::kNoTimeout);
        if (result == PollResult::Stopped || result == PollResult::Failed) {
            return 0;
        }
        signalfd_siginfo info;
        if (result == PollResult::Ready && read(fd_, &info, sizeof info) == sizeof info) {
            interrupted_.store(true, std::memory_order_release);
            onInterrupt_();
            return 0;
        }
    }
}

}  // namespace tavik::cli
