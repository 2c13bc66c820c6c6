// Wakes the GUI thread from any other thread without calling into the toolkit there: a
// descriptor that the GUI's event loop watches becomes readable. Posts coalesce: while
// one wake is pending, further posts cost an atomic exchange and nothing else.
#pragma once

#include <atomic>

namespace tavik::viewer {

class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Readable once a post is pending; -1 when the system gave no descriptor.
    int Fd() const { return fd_; }
    // Any thread, after it has left what it posts where the woken thread will look.
    void Post();
    // The woken thread, before it looks at what was posted, so a post that comes while
    // it looks wakes it again.
    void Clear();
    // Whether something was posted since the last Clear; for a thread that stops watching
    // the descriptor for a while and looks at its own pace.
    bool Pending() const { return pending_.load(); }

private:
    const int fd_;                      // eventfd
    std::atomic<bool> pending_{false};  // a post has not been cleared yet
};

}  // namespace tavik::viewer
