/*
 * Checks PollWithStop, which polls the given descriptors while also watching an optional
 * StopEvent, and reports Ready, TimedOut or Stopped. One test blocks a thread on a pipe that never
 * becomes readable. It confirms through /proc that the thread sits in the poll call, then sets the
 * stop. A table covers which result wins when waiting data, a set stop and a missing stop event
 * are combined.
 */
#include "platform/PollWithStop.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/StopEvent.h"

namespace tavik {
namespace {

// A pipe whose read end is never readable unless the test writes to it.
struct Pipe {
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    int fds[2] = {-1, -1};
};

// True once thread tid sits in poll(), as the kernel tells through /proc.
bool BlockedInPoll(pid_t tid) {
    // This file starts with the number of the system call the thread is in. If it cannot be read,
    // number stays -1 and matches neither call.
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    file >> number;
#ifdef SYS_poll
    if (number == SYS_poll) {
        return true;
    }
#endif
    return number == SYS_ppoll;
}

TEST(PollWithStop, AStopWakesAWaitForADescriptorThatNeverBecomesReady) {
    Pipe pipe;
    StopEvent stop;
    std::atomic<pid_t> tid{0};
    std::atomic<int> result{-1};
    std::thread waiter([&] {
        tid = static_cast<pid_t>(syscall(SYS_gettid));
        pollfd fds[2] = {{pipe.fds[0], POLLIN, 0}};
        result = static_cast<int>(PollWithStop(fds, 1, &stop, 60000));
    });
    const uint32_t start = NowMs();
    // The loop waits up to 10 s for the thread to sit in poll, so the stop is set while the call
    // is blocked rather than before it begins.
    while ((tid == 0 || !BlockedInPoll(tid)) && ElapsedMs(start, NowMs()) < 10000) {
        std::this_thread::yield();
    }
    // The 60 s timeout is far off, so a value other than -1 here would mean the wait ended early.
    EXPECT_EQ(result.load(), -1) << "still waiting before the stop";
    stop.Set();
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<int>(PollResult::Stopped));
}

struct PollCase {
    const char* name;
    bool dataWaiting;
    bool stopSet;
    bool withStop;
    PollResult expected;
};

class PollCases : public ::testing::TestWithParam<PollCase> {};

TEST_P(PollCases, ResultSaysWhatEndedTheWait) {
    const PollCase& c = GetParam();
    Pipe pipe;
    if (c.dataWaiting) {
        ASSERT_EQ(write(pipe.fds[1], "x", 1), 1);
    }
    StopEvent stop;
    if (c.stopSet) {
        stop.Set();
    }
    pollfd fds[2] = {{pipe.fds[0], POLLIN, 0}};
    // A 30 ms timeout keeps the TimedOut cases short.
    EXPECT_EQ(PollWithStop(fds, 1, c.withStop ? &stop : nullptr, 30), c.expected);
    if (c.expected == PollResult::Ready) {
        EXPECT_TRUE(fds[0].revents & POLLIN);
    }
}

// In the last case the pipe holds a byte and the stop is set, and the expected result is Stopped:
// the stop is reported ahead of readiness.
INSTANTIATE_TEST_SUITE_P(
    Table, PollCases,
    ::testing::Values(PollCase{"DataWaiting", true, false, true, PollResult::Ready},
                      PollCase{"NothingComes", false, false, true, PollResult::TimedOut},
                      PollCase{"NoStopEvent", false, false, false, PollResult::TimedOut},
                      PollCase{"StopWinsOverData", true, true, true, PollResult::Stopped}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik
