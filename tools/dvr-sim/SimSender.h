// The sending side of one viewer session: writes LinkFrames on the session's socket
// and, when asked to, spoils them the ways SimFaults lists.
//
// Frames go out whole (one buffer, one write loop) under one lock, so the receive thread
// (login replies) and the streaming thread (media) never interleave on the wire. A
// viewer that stops reading makes the write give up after a second without progress,
// or at once when the sending thread is asked to stop; the sender then counts as
// broken and every later send fails at once, so neither thread can be held up again
// by that viewer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "DvrSimOptions.h"
#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"

namespace tavik::sim {

class SimSender {
public:
    static constexpr int kMaxGarbageBytes = 1024;

    SimSender(FrameReceiver& link, const SimFaults& faults) : link_(link), faults_(faults) {}
    SimSender(const SimSender&) = delete;
    SimSender& operator=(const SimSender&) = delete;

    // Sends one frame of at most MAX_FRAME_PAYLOAD bytes. True when it went out (or was
    // swallowed by a stall); false once the link is broken, closed or hung up. On a
    // worker thread a pending stop request ends the thread here, before the frame.
    bool SendFrame(uint8_t type, uint8_t subtype, const uint8_t* payload, int length);

    // Closes the socket; no send can be under way or follow.
    void CloseLink();

    // closeAfterFrames frames went out: the session should hang up.
    bool HangUpDue() const { return hangUp_.load(std::memory_order_acquire); }
    // A send failed: the viewer is gone or has stopped reading.
    bool Broken() const { return broken_.load(std::memory_order_acquire); }
    int FramesSent() const { return sent_.load(std::memory_order_acquire); }

private:
    // Writes the first count bytes of buffer_; false when the viewer is gone, took no
    // byte for a second, or the calling worker was asked to stop.
    bool Write(int count);
    int BuildFrame(uint8_t type, uint8_t subtype, const uint8_t* payload, int length, bool badCrc,
                   bool oversizedFirst);

    FrameReceiver& link_;
    const SimFaults faults_;
    std::mutex lock_;  // held for a whole frame; guards buffer_ and the socket's use
    uint8_t buffer_[kMaxGarbageBytes + 8 + kFrameOverheadBytes + MAX_FRAME_PAYLOAD];  // lock_
    std::atomic<int> sent_{0};         // written under lock_
    std::atomic<bool> broken_{false};  // written under lock_
    std::atomic<bool> hangUp_{false};  // written under lock_
    bool closed_ = false;              // guarded by lock_
};

}  // namespace tavik::sim
