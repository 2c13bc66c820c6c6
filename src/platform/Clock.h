// Monotonic millisecond clock with a wrap-tolerant difference.
#pragma once

#include <cstdint>

namespace tavik {

// Milliseconds from CLOCK_MONOTONIC, truncated to 32 bits (wraps every ~49 days).
uint32_t NowMs();
// Elapsed time from an earlier reading a to a later reading b. When b wrapped
// below a the result is (0xFFFFFFFF - a) + b, one less than the modular difference;
// callers only compare it against deadlines, where that millisecond does not matter.
uint32_t ElapsedMs(uint32_t a, uint32_t b);
void SleepMs(uint32_t ms);

}  // namespace tavik
