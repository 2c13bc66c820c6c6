/*
 * Checks WorkerThread. A worker runs either an overridden Run or a function passed to
 * StartFunction, under a name the system shows. Stop sets the worker's stop request and, as these
 * tests expect, returns only once the thread has ended. Code on the worker reaches CheckStop or
 * LockWithStop, where a stop ends it by unwinding its stack; SetOnExit destructors prove the
 * unwinding. Further tests cover a restart after the end, Current, and a stuck thread that
 * outlives its owner through a shared_ptr it captured. The last one covers StopAwareLock.
 */
#include "platform/WorkerThread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/Clock.h"
#include "platform/StopEvent.h"

namespace tavik {
namespace {

// Sets a flag when it goes out of scope, to prove the stack was unwound.
struct SetOnExit {
    std::atomic<bool>& flag;
    // The destructor runs only when the stack is unwound through the frame that holds it.
    ~SetOnExit() { flag = true; }
};

// Polls for a condition for at most five seconds.
template <typename F>
bool Eventually(F condition) {
    const uint32_t start = NowMs();
    while (!condition()) {
        // Gives up after 5000 ms, so a broken expectation fails instead of hanging, and checks
        // again every 1 ms.
        if (ElapsedMs(start, NowMs()) > 5000) {
            return false;
        }
        SleepMs(1);
    }
    return true;
}

class LoopingWorker : public WorkerThread {
public:
    // Stopping here ends the loop before passes and unwound are destroyed.
    ~LoopingWorker() override { Stop(); }
    std::atomic<int> passes{0};
    std::atomic<bool> unwound{false};

protected:
    // The loop never returns, so CheckStop is its only way out: it unwinds through onExit once a
    // stop is requested.
    int Run() override {
        SetOnExit onExit{unwound};
        for (;;) {
            CheckStop();
            ++passes;
            SleepMs(1);
        }
    }
};

TEST(WorkerThread, StopEndsALoopThatChecksAndUnwindsItsStack) {
    LoopingWorker worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.IsRunning());
    // More than 2 passes shows the loop is really running before it is stopped.
    ASSERT_TRUE(Eventually([&] { return worker.passes > 2; }));
    EXPECT_TRUE(worker.Stop());
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.unwound);
    EXPECT_FALSE(worker.Stop()) << "a second Stop finds nothing running";
}

// What top -H and a debugger show: the name given, cut to the 15 characters the system keeps.
TEST(WorkerThread, RunsUnderItsName) {
    for (const auto& [given, shown] :
         {std::pair<const char*, const char*>{"tavik-display", "tavik-display"},
          {"a-name-longer-than-fifteen", "a-name-longer-t"}}) {
        WorkerThread worker(given);
        std::string seen;
        ASSERT_TRUE(worker.StartFunction([&seen](WorkerThread&) {
            char name[16] = {};
            // The name is read on the worker itself, into a 16-byte buffer that holds 15
            // characters and the terminator.
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen = name;
            return 0;
        }));
        worker.Join();
        EXPECT_EQ(seen, shown);
    }
}

TEST(WorkerThread, StartOnARunningObjectIsRefused) {
    LoopingWorker worker;
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());
    // Both ways of starting are refused while the thread runs.
    EXPECT_FALSE(worker.StartFunction([](WorkerThread&) { return 0; }));
}

TEST(WorkerThread, StopOnAnObjectThatNeverStartedReturnsFalse) {
    WorkerThread worker;
    EXPECT_FALSE(worker.Stop());
    // Join likewise finds no thread to wait for.
    EXPECT_FALSE(worker.Join());
}

TEST(WorkerThread, StopFromInsideEndsTheThreadAtOnce) {
    WorkerThread worker;
    std::atomic<bool> afterStop{false};
    std::atomic<bool> unwound{false};
    ASSERT_TRUE(worker.StartFunction([&](WorkerThread& self) {
        SetOnExit onExit{unwound};
        // Stop called on the worker's own thread does not return. It unwinds the function, so
        // afterStop stays false and onExit runs.
        self.Stop();
        afterStop = true;
        return 0;
    }));
    // Nobody joins this thread; IsRunning turns false by itself once the thread has ended.
    ASSERT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
    EXPECT_FALSE(afterStop);
    EXPECT_TRUE(unwound);
}

TEST(WorkerThread, ObjectCanBeStartedAgainAfterItEnded) {
    LoopingWorker worker;
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Stop());
    // passes is reset so the check below counts only the second run.
    worker.passes = 0;
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(Eventually([&] { return worker.passes > 0; }));
    EXPECT_TRUE(worker.Stop());
}

TEST(WorkerThread, FunctionThatReturnsEndsTheThread) {
    WorkerThread worker;
    std::atomic<bool> ran{false};
    ASSERT_TRUE(worker.StartFunction([&](WorkerThread&) {
        ran = true;
        return 7;
    }));
    EXPECT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
    EXPECT_TRUE(ran);
    // The thread has already ended on its own, so Stop has nothing to stop and returns false; the
    // returned 7 is not checked.
    EXPECT_FALSE(worker.Stop());
}

TEST(WorkerThread, CurrentIsTheWorkerOnItsThreadAndNullElsewhere) {
    WorkerThread worker;
    std::atomic<WorkerThread*> seen{nullptr};
    ASSERT_TRUE(worker.StartFunction([&](WorkerThread&) {
        seen = WorkerThread::Current();
        return 0;
    }));
    ASSERT_TRUE(Eventually([&] { return !worker.IsRunning(); }));
    EXPECT_EQ(seen.load(), &worker);
    // On the test's own thread, which is not a worker, Current is null.
    EXPECT_EQ(WorkerThread::Current(), nullptr);
}

// What a worker keeps alive while it works, as a recording's writer keeps its file.
struct SharedWork {
    explicit SharedWork(std::atomic<bool>& gone) : gone(gone) {}
    ~SharedWork() { gone = true; }
    std::atomic<bool>& gone;
    WorkerThread thread{"tavik-shared"};
};

TEST(WorkerThread, AnOwnerLetsGoOfAStuckThreadAtOnceAndTheThreadEndsWithWhatItKeptAlive) {
    std::atomic<bool> gone{false};
    std::atomic<bool> stuck{false};
    std::atomic<bool> unwound{false};
    std::atomic<bool> pastStop{false};
    StopEvent disk;  // set: the call the thread is stuck in returns
    auto work = std::make_shared<SharedWork>(gone);
    ASSERT_TRUE(
        work->thread.StartFunction([work, &stuck, &unwound, &pastStop, &disk](WorkerThread& self) {
            SetOnExit onExit{unwound};
            stuck = true;
            // Deaf to the stop request, as a blocked write is.
            disk.WaitMs(60000);
            // Once disk is set the wait returns. CheckStop then finds the owner's stop request and
            // unwinds, so pastStop stays false.
            self.CheckStop();
            pastStop = true;
            return 0;
        }));
    ASSERT_TRUE(Eventually([&] { return stuck.load(); }));

    // The owner asks the thread to stop and lets go, on a thread of its own so that a
    // wait for the stuck one shows as a failure here instead of a hang.
    std::atomic<bool> letGo{false};
    std::thread owner([&] {
        work->thread.StopRequest().Set();
        // Dropping the owner's reference must not wait for the stuck thread; the captured copy
        // keeps SharedWork alive.
        work.reset();
        letGo = true;
    });
    EXPECT_TRUE(Eventually([&] { return letGo.load(); }));
    EXPECT_FALSE(gone) << "the stuck thread keeps what it uses";

    // Setting disk ends the stuck wait. The thread then ends and drops its copy of work, which
    // runs ~SharedWork and sets gone.
    disk.Set();
    owner.join();
    EXPECT_TRUE(Eventually([&] { return gone.load(); }));
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(pastStop) << "the stop request ended it at its next check";
}

TEST(LockWithStop, WorkerWaitingForAHeldMutexEndsWhenAThirdThreadStopsIt) {
    Mutex mutex;
    mutex.Lock();  // held by this thread throughout
    WorkerThread worker;
    std::atomic<bool> waiting{false};
    std::atomic<bool> acquired{false};
    std::atomic<bool> unwound{false};
    ASSERT_TRUE(worker.StartFunction([&](WorkerThread&) {
        SetOnExit onExit{unwound};
        waiting = true;
        // LockWithStop blocks on the mutex held by the test thread until the stop ends it by
        // unwinding, so acquired is never set.
        WorkerThread::LockWithStop(mutex);
        acquired = true;
        return 0;
    }));
    ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
    // This gives the worker time to get inside LockWithStop, not just up to it.
    SleepMs(20);
    bool stopped = false;
    // Stop is called from a third thread, which is neither the worker nor the holder of the mutex.
    std::thread third([&] { stopped = worker.Stop(); });
    third.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(acquired);
    EXPECT_TRUE(unwound);
    // The test thread held the mutex throughout and releases it only now.
    mutex.Unlock();
}

TEST(LockWithStop, OnANonWorkerThreadItIsAPlainWait) {
    Mutex mutex;
    mutex.Lock();
    std::atomic<bool> acquired{false};
    std::thread plain([&] {
        // On a thread that is not a worker, LockWithStop waits until the mutex is free and returns
        // true.
        EXPECT_TRUE(WorkerThread::LockWithStop(mutex));
        acquired = true;
        mutex.Unlock();
    });
    // acquired is still false after 30 ms, which shows the thread is waiting.
    SleepMs(30);
    EXPECT_FALSE(acquired);
    mutex.Unlock();
    plain.join();
    EXPECT_TRUE(acquired);
}

TEST(StopAwareLock, HoldsTheMutexForItsScope) {
    Mutex mutex;
    {
        StopAwareLock lock(mutex);
        EXPECT_TRUE(lock.Owned());
        std::atomic<int> other{-1};
        std::thread t([&] {
            StopEvent stop;
            stop.Set();
            // The scope's lock holds the mutex and this stop is already set, so LockOrStop returns
            // false instead of waiting.
            other = mutex.LockOrStop(stop) ? 1 : 0;
        });
        t.join();
        EXPECT_EQ(other.load(), 0);
    }
    StopEvent stop;
    // With the scope ended, the mutex is free again, so LockOrStop takes it.
    EXPECT_TRUE(mutex.LockOrStop(stop));
    mutex.Unlock();
}

}  // namespace
}  // namespace tavik
