/*
 * Blocks SIGINT and SIGTERM for the constructing thread and reads them instead from a nonblocking
 * signalfd. Watch attaches a Qt socket notifier to that descriptor, and its handler drains the
 * pending signals and closes the window. If blocking or signalfd fails, fd_ stays -1 and Watch
 * does nothing.
 */
#include "viewer/CloseOnSignal.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tavik::viewer {

CloseOnSignal::CloseOnSignal() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // signalfd only reports signals that are blocked, so the descriptor is opened only once the
    // mask is in place.
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) == 0) {
        fd_ = signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    }
}

CloseOnSignal::~CloseOnSignal() {
    delete notifier_;
    if (fd_ >= 0) {
        close(fd_);
    }
}

void CloseOnSignal::Watch(QWidget* window) {
    if (fd_ < 0 || notifier_ != nullptr) {
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, window, [this, window] {
        signalfd_siginfo info;
        // Reads until a read fails on the nonblocking descriptor, so signals already queued do not
        // fire the notifier again.
        while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        }
        window->close();
    });
}

}  // namespace tavik::viewer
