#include "link/LinkCloser.h"

#include <mutex>
#include <utility>

#include "link/DvrConnection.h"
#include "link/LiveContext.h"
#include "platform/Clock.h"

namespace tavik {

LinkCloser::~LinkCloser() {
    std::list<std::unique_ptr<WorkerThread>> closing;
    {
        std::lock_guard<Mutex> guard(lock_);
        closing.swap(closing_);
    }
    for (auto& thread : closing) {
        thread->Join();
    }
}

void LinkCloser::ReapFinished() {
    std::list<std::unique_ptr<WorkerThread>> finished;
    {
        std::lock_guard<Mutex> guard(lock_);
        for (auto it = closing_.begin(); it != closing_.end();) {
            auto next = std::next(it);
            if (!(*it)->IsRunning()) {
                finished.splice(finished.end(), closing_, it);
            }
            it = next;
        }
    }
    for (auto& thread : finished) {
        thread->Join();
    }
}

void LinkCloser::Close(std::shared_ptr<LiveContext> link, std::shared_ptr<DvrConnection> owner) {
    Run([link = std::move(link), owner = std::move(owner)] { link->Close(); });
}

void LinkCloser::Run(std::function<void()> work) {
    ReapFinished();
    {
        std::lock_guard<Mutex> guard(lock_);
        ++underWay_;
    }
    auto thread = std::make_unique<WorkerThread>("tavik-close");
    // The work runs to its end whatever happens meanwhile: it is never asked to stop.
    const bool started = thread->StartFunction([this, work](WorkerThread&) mutable {
        {
            // What the work holds (a link, its connection) goes before the close counts
            // as ended.
            std::function<void()> job = std::move(work);
            job();
        }
        Ended();
        return 0;
    });
    if (!started) {
        work();
        Ended();
        return;
    }
    std::lock_guard<Mutex> guard(lock_);
    closing_.push_back(std::move(thread));
}

void LinkCloser::Ended() {
    {
        std::lock_guard<Mutex> guard(lock_);
        --underWay_;
    }
    finished_.Notify();
}

bool LinkCloser::WaitIdle(uint32_t timeoutMs) {
    const uint32_t start = NowMs();
    for (;;) {
        const uint64_t seen = finished_.Count();
        std::list<std::unique_ptr<WorkerThread>> ended;
        bool idle = false;
        {
            std::lock_guard<Mutex> guard(lock_);
            idle = underWay_ == 0;
            if (idle) {
                ended.swap(closing_);
            }
        }
        if (idle) {
            // Every thread left is past its work: the joins are at once, and what the
            // threads held (a descriptor for each stop request) goes with them.
            for (auto& thread : ended) {
                thread->Join();
            }
            return true;
        }
        const uint32_t elapsed = ElapsedMs(start, NowMs());
        if (elapsed >= timeoutMs || !finished_.WaitPast(seen, nullptr, timeoutMs - elapsed)) {
            return false;
        }
    }
}

}  // namespace tavik
