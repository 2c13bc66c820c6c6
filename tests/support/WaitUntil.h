// Waiting in tests: for a condition, never for a fixed time, with a bound generous
// enough for a machine busy with other work. A test that passes waits far less.
#pragma once

#include <chrono>
#include <thread>

namespace tavik::test {

inline constexpr int kWaitLimitMs = 10000;

// Checks done() every couple of milliseconds until it holds or limitMs have passed;
// true when it held.
template <typename Condition>
bool WaitUntil(Condition done, int limitMs = kWaitLimitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace tavik::test
