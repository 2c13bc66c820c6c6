/*
 * Reads the monotonic clock in milliseconds cut to 32 bits, gives the difference between two
 * readings across a wrap, and sleeps.
 */
#include "platform/Clock.h"

#include <ctime>
#include <thread>

namespace tavik {

uint32_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u +
                        static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

uint32_t ElapsedMs(uint32_t a, uint32_t b) {
    if (b >= a) {
        return b - a;
    }
    // For example, with a = 0xFFFFFFF0 and b = 5 this gives 15 + 5 = 20.
    return (0xFFFFFFFFu - a) + b;
}

void SleepMs(uint32_t ms) {
    if (ms == 0) {
        // A zero wait yields the thread rather than sleeping.
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace tavik
