// Hand-overs of our objects through libraries that ThreadSanitizer does not see into.
// GLib and GStreamer pass what we give them (a source's callback data, a signal's user
// data) to other threads under locks of their own, which are not instrumented, so
// ThreadSanitizer would take every use on the far side for a race. MarkHandOver, just
// before the object is given to the library, and MarkTakeOver, as the library gives it
// back on another thread, tell it of the order the library keeps: what the giving thread
// did before is seen by the taking thread after. Only where the library guarantees that
// order: anywhere else they would hide a real race. Nothing at all in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define TAVIK_MARK_HAND_OVERS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVIK_MARK_HAND_OVERS 1
#endif
#endif

#ifdef TAVIK_MARK_HAND_OVERS
#include <sanitizer/tsan_interface.h>
#endif

namespace tavik {

// token: the object handed over (its address names the hand-over).
inline void MarkHandOver([[maybe_unused]] const void* token) {
#ifdef TAVIK_MARK_HAND_OVERS
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void MarkTakeOver([[maybe_unused]] const void* token) {
#ifdef TAVIK_MARK_HAND_OVERS
    __tsan_acquire(const_cast<void*>(token));
#endif
}

// Takes token over for a scope and hands it back at its end: for a callback on a
// library's thread, whose object another thread uses or frees after the library has
// told it the callback returned.
class ScopedTakeOver {
public:
    explicit ScopedTakeOver(const void* token) : token_(token) { MarkTakeOver(token_); }
    ~ScopedTakeOver() { MarkHandOver(token_); }
    ScopedTakeOver(const ScopedTakeOver&) = delete;
    ScopedTakeOver& operator=(const ScopedTakeOver&) = delete;

private:
    const void* const token_;
};

}  // namespace tavik
