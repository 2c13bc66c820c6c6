// One TCP link to a DVR (or, in the simulator, to a viewer): the frame sender and the
// receive state machine that cuts the byte stream back into frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "link/LinkFrame.h"
#include "platform/Socket.h"
#include "platform/StopEvent.h"

namespace tavik {

// Where completed frames go. header points at type, subtype and the length in host
// order (low byte, high byte); payload at the length bytes after it.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void DispatchFrame(const uint8_t* header, const uint8_t* payload) = 0;
    // Told once, on the thread that found the link lost (the receiving thread, or one
    // whose send failed for good), with LinkLost() already true, so it can wake whoever
    // waits on the link.
    virtual void LinkEnded() {}
};

class FrameReceiver {
public:
    enum State : int8_t { HUNT = 0, HEADER = 1, BODY = 2 };

    explicit FrameReceiver(FrameSink* sink = nullptr) : sink_(sink) {}
    virtual ~FrameReceiver();
    FrameReceiver(const FrameReceiver&) = delete;
    FrameReceiver& operator=(const FrameReceiver&) = delete;

    // Takes ownership of an open socket (closing any earlier one) and resets the
    // receive state to HUNT; the link counts as up again.
    void Attach(SocketHandle socket);
    // Closes the socket; sends fail from then on.
    void CloseSocket();
    SocketHandle socket() const { return socket_; }

    // When nothing is buffered, one non-blocking read of whatever has arrived; then the
    // state machine over every buffered byte. 1 when bytes were stepped through
    // (whether or not a frame completed), 0 when nothing was available, -1 when the
    // peer has ended the stream or the socket failed: the link is lost for good.
    int ReceiveStep();
    // The last read took all the socket had (it did not fill the buffer): a step now
    // would find nothing, so a receiving thread may go straight to waiting for the socket.
    bool Drained() const { return drained_; }
    // True once ReceiveStep found the link lost, or a send found the connection broken
    // for good (reset by the peer): a failed command then reads as the lost link it is,
    // whether or not the receiving thread has come to the end of the stream yet. Safe
    // from any thread.
    bool LinkLost() const { return linkLost_.load(std::memory_order_acquire); }
    // NowMs() when bytes last came in, or when the socket was attached before any did:
    // how long the peer has been silent, for whoever watches the link. Safe from any
    // thread.
    uint32_t LastReceiveMs() const { return lastReceiveMs_.load(std::memory_order_relaxed); }

    // Sends one frame of at most MAX_FRAME_PAYLOAD bytes. False once the link is lost.
    bool SendFrame(uint8_t type, uint8_t subtype, const uint8_t* payload, int length);
    // Sends a message of any length, fragmenting it above MAX_FRAME_PAYLOAD. The
    // whole message goes out under one lock, so senders on different threads never
    // interleave frames on the wire.
    bool SendPacket(uint8_t type, uint8_t subtype, const uint8_t* payload, int length);
    // Writes count bytes on the socket. A full socket buffer is waited out, up to a
    // second at a time; false when the socket is closed, fails, or stays full that long,
    // and, on a worker thread, as soon as the worker is asked to stop.
    bool SendAll(const uint8_t* data, int count);

    // Queues a message (fragmented as SendPacket does) for the receiving thread to send,
    // so the caller never waits for a peer that has stopped reading. False once the link
    // is lost, or when more than kQueueLimitBytes wait unsent already: the peer is not
    // reading, and a command would only arrive stale. Any thread.
    bool QueuePacket(uint8_t type, uint8_t subtype, const uint8_t* payload, int length);
    // Set while queued messages wait for the receiving thread; its Fd() is for poll().
    StopEvent& QueueReady() { return queueReady_; }
    // Receiving thread: writes what the socket takes of the queue now, without waiting.
    // False when the socket failed (the link is then lost).
    bool SendQueued();
    // Messages wait in the queue (the receiving thread waits for room on the socket).
    bool HasQueued();

    static constexpr size_t kQueueLimitBytes = 65536;

    State state() const { return state_; }

private:
    void ResetReceiveState();
    // Sets the lost flag; the first to set it tells the sink.
    void MarkLinkLost();
    // Moves the state machine on once the current step has all the bytes it wanted.
    void CompleteStep();
    bool SendFrameLocked(uint8_t type, uint8_t subtype, const uint8_t* payload, int length);
    // Writes one whole frame (at most MAX_FRAME_PAYLOAD bytes of payload) at out; its size.
    static int BuildFrame(uint8_t* out, uint8_t type, uint8_t subtype, const uint8_t* payload,
                          int length);

    FrameSink* const sink_;
    SocketHandle socket_ = kInvalidSocket;  // written before the receive thread starts

    // Receive state: owned by the thread that calls ReceiveStep.
    int32_t filled_ = 0;
    int32_t wanted_ = 4;
    State state_ = HUNT;
    uint8_t frame_[kFrameHeaderBytes + MAX_FRAME_PAYLOAD + 4];
    // Bytes read but not yet stepped through: one read takes several frames' worth.
    uint8_t inbox_[65536];
    int32_t inboxStart_ = 0;
    int32_t inboxEnd_ = 0;
    bool drained_ = true;

    // Set by the thread that finds the link lost (ReceiveStep's, or a sender's); cleared
    // by Attach before the receive thread starts; read by any thread.
    std::atomic<bool> linkLost_{false};
    // Written by Attach and by the thread that calls ReceiveStep; read by any thread.
    std::atomic<uint32_t> lastReceiveMs_{0};

    std::mutex sendLock_;  // held across one whole SendPacket, and by SendQueued
    uint8_t outbox_[kFrameOverheadBytes + MAX_FRAME_PAYLOAD];  // sendLock_: the frame being sent

    std::mutex queueLock_;         // never held across a wait
    std::vector<uint8_t> queued_;  // queueLock_: whole frames, sent from queuedStart_ on
    size_t queuedStart_ = 0;       // queueLock_
    StopEvent queueReady_;
};

}  // namespace tavik
