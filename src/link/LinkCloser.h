// Closes links that were taken off their connections, each on a thread of its own, so
// whoever took one off (the window's thread among them) never waits for a DVR that has
// stopped reading, a sound device that hangs on open or a disk, and one slow close holds
// up no other link.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "platform/ChangeSignal.h"
#include "platform/Mutex.h"
#include "platform/WorkerThread.h"

namespace tavik {

struct DvrConnection;
struct LiveContext;

class LinkCloser {
public:
    LinkCloser() = default;
    // Waits for every close under way: no thread outlives what it closes.
    ~LinkCloser();
    LinkCloser(const LinkCloser&) = delete;
    LinkCloser& operator=(const LinkCloser&) = delete;

    // Closes link (LiveContext::Close) on a thread of its own; owner is kept until then.
    // Without a thread to be had, closes it on the caller's.
    void Close(std::shared_ptr<LiveContext> link, std::shared_ptr<DvrConnection> owner);
    // Runs work, which may wait (a join, a device's close), on a thread of its own.
    void Run(std::function<void()> work);
    // Waits until no close is under way, or timeoutMs passed; true when none is.
    bool WaitIdle(uint32_t timeoutMs);

private:
    // Joins the threads whose close has ended (at once: they have returned).
    void ReapFinished();
    void Ended();

    Mutex lock_;
    std::list<std::unique_ptr<WorkerThread>> closing_;  // lock_ (joined outside it)
    int underWay_ = 0;  // lock_: closes started and not yet ended
    ChangeSignal finished_;  // a close has ended
};

}  // namespace tavik
