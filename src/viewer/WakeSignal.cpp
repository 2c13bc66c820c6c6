#include "viewer/WakeSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace tavik::viewer {

WakeSignal::WakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void WakeSignal::Post() {
    if (pending_.exchange(true) || fd_ < 0) {
        return;
    }
    const uint64_t one = 1;
    // Cannot fail short of a counter overflow, which one pending post rules out.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

void WakeSignal::Clear() {
    // Drained before the flag drops: a post that comes in between finds the flag still
    // set and writes nothing, and what it posted is seen by the look that follows.
    if (fd_ >= 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(fd_, &count, sizeof count);
    }
    pending_.store(false);
}

}  // namespace tavik::viewer
