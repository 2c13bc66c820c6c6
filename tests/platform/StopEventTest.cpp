#include "platform/StopEvent.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

namespace tavik {
namespace {

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
}

TEST(StopEvent, DescriptorIsReadableExactlyWhileSet) {
    StopEvent stop;
    ASSERT_GE(stop.Fd(), 0);
    EXPECT_FALSE(Readable(stop.Fd(), 0));
    stop.Set();
    stop.Set();  // setting twice changes nothing
    EXPECT_TRUE(Readable(stop.Fd(), 0));
    EXPECT_TRUE(Readable(stop.Fd(), 0));  // polling does not consume it
    stop.Reset();
    EXPECT_FALSE(Readable(stop.Fd(), 0));
    EXPECT_FALSE(stop.IsSet());
}

TEST(StopEvent, SetFromAnotherThreadWakesAPoller) {
    StopEvent stop;
    std::thread setter([&] { stop.Set(); });
    // Generous bound: the wake must come from the Set, however late it runs.
    EXPECT_TRUE(Readable(stop.Fd(), 10000));
    setter.join();
    EXPECT_TRUE(stop.IsSet());
}

}  // namespace
}  // namespace tavik
