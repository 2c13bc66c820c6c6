#include "platform/WorkerThread.h"

#include <pthread.h>

#include <cstring>

namespace tavik {

namespace {

// Thrown only to unwind a worker's own stack back to its entry when it must end.
struct ThreadStopUnwind {};

thread_local WorkerThread* t_current = nullptr;

}  // namespace

WorkerThread::~WorkerThread() {
    // Within the function, or as the thread releases the function that held the last
    // reference to this object's owner.
    if (IsOwnThread() || (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())) {
        // Destroyed by its own thread: nothing may wait for it any more.
        if (thread_.joinable()) {
            thread_.detach();
        }
        return;
    }
    Stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

WorkerThread::WorkerThread(const char* name) {
    std::strncpy(name_, name, sizeof name_ - 1);
}

bool WorkerThread::Start() {
    return Launch([this](WorkerThread&) { return Run(); });
}

bool WorkerThread::StartFunction(Function function) { return Launch(std::move(function)); }

bool WorkerThread::Launch(Function function) {
    if (IsRunning() || !function) {
        return false;
    }
    if (thread_.joinable()) {
        // An earlier run ended by itself; reap it before reusing the object.
        thread_.join();
    }
    stop_.Reset();
    handshake_.store(0);
    try {
        thread_ = std::thread(&WorkerThread::Entry, this, std::move(function));
    } catch (const std::system_error&) {
        return false;
    }
    // The hand-shake orders the start: id published, then our side records the
    // thread, then the worker may run. Each side blocks on the flag until the other
    // flips it.
    AwaitHandshake(1);
    running_.store(true, std::memory_order_release);
    handshake_.store(0, std::memory_order_release);
    handshake_.notify_all();
    AwaitHandshake(1);
    return true;
}

void WorkerThread::AwaitHandshake(int value) {
    for (int seen = handshake_.load(std::memory_order_acquire); seen != value;
         seen = handshake_.load(std::memory_order_acquire)) {
        handshake_.wait(seen, std::memory_order_acquire);
    }
}

void WorkerThread::Entry(Function function) {
    if (name_[0] != '\0') {
        pthread_setname_np(pthread_self(), name_);
    }
    t_current = this;
    id_.store(std::this_thread::get_id(), std::memory_order_release);
    handshake_.store(1, std::memory_order_release);
    handshake_.notify_all();
    AwaitHandshake(0);
    handshake_.store(1, std::memory_order_release);
    handshake_.notify_all();
    try {
        function(*this);
    } catch (const ThreadStopUnwind&) {
        // Ended on its own stop request; the stack has unwound to here.
    }
    t_current = nullptr;
    id_.store(std::thread::id(), std::memory_order_release);
    running_.store(false, std::memory_order_release);
    // Last, and nothing of this object is touched after it: the function may hold the
    // only reference to what owns this object, which then goes here.
    function = nullptr;
}

bool WorkerThread::IsOwnThread() const {
    return id_.load(std::memory_order_acquire) == std::this_thread::get_id();
}

void WorkerThread::EndOwnThread() { throw ThreadStopUnwind{}; }

void WorkerThread::CheckStop() {
    if (IsOwnThread() && stop_.IsSet()) {
        EndOwnThread();
    }
}

bool WorkerThread::Stop() {
    if (!IsRunning()) {
        return false;
    }
    if (IsOwnThread()) {
        EndOwnThread();
    }
    stop_.Set();
    return Join();
}

bool WorkerThread::Join() {
    if (IsOwnThread() || !thread_.joinable()) {
        return false;
    }
    thread_.join();
    return true;
}

bool WorkerThread::LockWithStop(Mutex& mutex) {
    WorkerThread* self = t_current;
    if (self == nullptr) {
        mutex.Lock();
        return true;
    }
    if (mutex.LockOrStop(self->stop_)) {
        return true;
    }
    self->EndOwnThread();
}

WorkerThread* WorkerThread::Current() { return t_current; }

}  // namespace tavik
