/*
 * Notify and Count hold the Mutex only briefly. Each release lets Mutex::Await test the count
 * again for WaitPast.
 */
#include "platform/ChangeSignal.h"

#include <mutex>

namespace tavik {

uint64_t ChangeSignal::Count() {
    std::lock_guard<Mutex> guard(lock_);
    return count_;
}

void ChangeSignal::Notify() {
    std::lock_guard<Mutex> guard(lock_);
    ++count_;
}

bool ChangeSignal::WaitPast(uint64_t seen, StopEvent* stop, uint32_t timeoutMs) {
    return lock_.Await([this, seen] { return count_ != seen; }, stop, timeoutMs);
}

}  // namespace tavik
