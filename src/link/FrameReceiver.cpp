#include "link/FrameReceiver.h"

#include <algorithm>
#include <cstring>

#include "platform/Clock.h"
#include "platform/WorkerThread.h"

namespace tavik {

namespace {

// Longest a send waits for room in a full socket buffer without any byte going out.
constexpr uint32_t kRoomWaitMs = 1000;

}  // namespace

FrameReceiver::~FrameReceiver() {
    CloseSocket();
}

void FrameReceiver::Attach(SocketHandle socket) {
    CloseSocket();
    socket_ = socket;
    ResetReceiveState();
    inboxStart_ = 0;
    inboxEnd_ = 0;
    lastReceiveMs_.store(NowMs(), std::memory_order_relaxed);
    linkLost_.store(false, std::memory_order_release);
}

void FrameReceiver::CloseSocket() {
    if (socket_ != kInvalidSocket) {
        CloseTcpSocket(socket_);
        socket_ = kInvalidSocket;
    }
}

void FrameReceiver::MarkLinkLost() {
    if (!linkLost_.exchange(true, std::memory_order_acq_rel) && sink_ != nullptr) {
        sink_->LinkEnded();
    }
}

void FrameReceiver::ResetReceiveState() {
    state_ = HUNT;
    filled_ = 0;
    wanted_ = 4;
}

int FrameReceiver::ReceiveStep() {
    if (inboxStart_ == inboxEnd_) {
        const int got = RecvAvailable(socket_, inbox_, sizeof inbox_);
        if (got < 0) {
            MarkLinkLost();
            return -1;
        }
        drained_ = got < static_cast<int>(sizeof inbox_);
        if (got == 0) {
            return 0;
        }
        lastReceiveMs_.store(NowMs(), std::memory_order_relaxed);
        inboxStart_ = 0;
        inboxEnd_ = got;
    }
    // Each step still takes exactly the bytes it wants, so frames are cut as if every
    // step had read the socket itself.
    while (inboxStart_ < inboxEnd_) {
        const int take = std::min(wanted_, inboxEnd_ - inboxStart_);
        std::memcpy(frame_ + filled_, inbox_ + inboxStart_, static_cast<size_t>(take));
        inboxStart_ += take;
        filled_ += take;
        wanted_ -= take;
        if (wanted_ == 0) {
            CompleteStep();
        }
    }
    return 1;
}

void FrameReceiver::CompleteStep() {
    switch (state_) {
        case HUNT:
            // Candidates are whole 4-byte windows; the hunt does not slide byte by byte.
            if (std::memcmp(frame_, kFrameMagic, 4) == 0) {
                state_ = HEADER;
            }
            filled_ = 0;
            wanted_ = 4;
            break;
        case HEADER: {
            const int length = (frame_[2] << 8) | frame_[3];
            if (length > MAX_FRAME_PAYLOAD) {
                ResetReceiveState();
                break;
            }
            state_ = BODY;
            wanted_ = length + 4;
            break;
        }
        case BODY:
            if (CheckFrameCrc(frame_, filled_)) {
                const int length = filled_ - 8;
                frame_[2] = static_cast<uint8_t>(length & 0xFF);
                frame_[3] = static_cast<uint8_t>(length >> 8);
                if (sink_ != nullptr) {
                    sink_->DispatchFrame(frame_, frame_ + kFrameHeaderBytes);
                }
            }
            ResetReceiveState();
            break;
    }
}

bool FrameReceiver::SendAll(const uint8_t* data, int count) {
    // A worker's wait for room also ends on its stop request: the talk-back capture and
    // the receive thread are joined under the manager lock, so they must not sit out a
    // DVR that has stopped reading. What the stop leaves is part of a frame, on a link
    // being torn down or whose talk-back is ending; the DVR's receiver hunts for the
    // next "HEAD", so that costs at most the frame.
    WorkerThread* self = WorkerThread::Current();
    const int stopFd = self != nullptr ? self->StopRequest().Fd() : -1;
    int sent = 0;
    while (socket_ != kInvalidSocket) {
        const int r = SendWithDeadline(socket_, data + sent, count - sent, 0);
        if (r < 0) {
            MarkLinkLost();
            return false;
        }
        sent += r;
        if (sent == count) {
            return true;
        }
        if (r == 0) {
            // The socket buffer is full: wait for room rather than spin. A peer that
            // never reads again leaves us here at most this long per attempt.
            if (WaitWritableOrStop(socket_, kRoomWaitMs, stopFd) <= 0) {
                return false;
            }
        }
    }
    return false;
}

int FrameReceiver::BuildFrame(uint8_t* out, uint8_t type, uint8_t subtype,
                              const uint8_t* payload, int length) {
    std::memcpy(out, kFrameMagic, 4);
    out[4] = type;
    out[5] = subtype;
    out[6] = static_cast<uint8_t>(length >> 8);
    out[7] = static_cast<uint8_t>(length & 0xFF);
    if (length > 0) {
        std::memcpy(out + 8, payload, static_cast<size_t>(length));
    }
    const uint32_t crc = Crc32Update(0, out + 4, 4 + length);
    uint8_t* trailer = out + 8 + length;
    trailer[0] = static_cast<uint8_t>(crc);
    trailer[1] = static_cast<uint8_t>(crc >> 8);
    trailer[2] = static_cast<uint8_t>(crc >> 16);
    trailer[3] = static_cast<uint8_t>(crc >> 24);
    return kFrameOverheadBytes + length;
}

bool FrameReceiver::SendFrameLocked(uint8_t type, uint8_t subtype, const uint8_t* payload,
                                    int length) {
    // The peer has gone: nothing sent now could reach it.
    if (length < 0 || length > MAX_FRAME_PAYLOAD || LinkLost()) {
        return false;
    }
    // The whole frame goes to the socket in one write: one system call, and one
    // segment for the peer to take in, instead of four.
    return SendAll(outbox_, BuildFrame(outbox_, type, subtype, payload, length));
}

bool FrameReceiver::SendFrame(uint8_t type, uint8_t subtype, const uint8_t* payload, int length) {
    std::lock_guard<std::mutex> guard(sendLock_);
    return SendFrameLocked(type, subtype, payload, length);
}

bool FrameReceiver::SendPacket(uint8_t type, uint8_t subtype, const uint8_t* payload, int length) {
    std::lock_guard<std::mutex> guard(sendLock_);
    if (length <= MAX_FRAME_PAYLOAD) {
        return SendFrameLocked(type, subtype, payload, length);
    }
    const uint8_t total[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length >> 16),
                              static_cast<uint8_t>(length >> 24)};
    if (!SendFrameLocked(type, FRAG_BEGIN, total, 4)) {
        return false;
    }
    for (int offset = 0; offset < length; offset += MAX_FRAME_PAYLOAD) {
        const int chunk = length - offset < MAX_FRAME_PAYLOAD ? length - offset : MAX_FRAME_PAYLOAD;
        if (!SendFrameLocked(type, FRAG_DATA, payload + offset, chunk)) {
            return false;
        }
    }
    return SendFrameLocked(type, FRAG_END, total, 4);
}

bool FrameReceiver::QueuePacket(uint8_t type, uint8_t subtype, const uint8_t* payload,
                                int length) {
    if (length < 0 || static_cast<size_t>(length) > kQueueLimitBytes || LinkLost()) {
        return false;
    }
    // A fragmented message adds a first and a last frame of 4 bytes each.
    const bool fragmented = length > MAX_FRAME_PAYLOAD;
    const size_t frames =
        fragmented ? static_cast<size_t>((length + MAX_FRAME_PAYLOAD - 1) / MAX_FRAME_PAYLOAD) + 2 : 1;
    const size_t bytes =
        frames * kFrameOverheadBytes + static_cast<size_t>(length) + (fragmented ? 8 : 0);
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        if (queued_.size() - queuedStart_ + bytes > kQueueLimitBytes) {
            return false;  // the DVR has not read for a while: the message would only go stale
        }
        const auto append = [this](uint8_t frameType, uint8_t frameSubtype, const uint8_t* data,
                                   int count) {
            const size_t at = queued_.size();
            queued_.resize(at + kFrameOverheadBytes + static_cast<size_t>(count));
            BuildFrame(queued_.data() + at, frameType, frameSubtype, data, count);
        };
        if (length <= MAX_FRAME_PAYLOAD) {
            append(type, subtype, payload, length);
        } else {
            const uint8_t total[4] = {static_cast<uint8_t>(length),
                                      static_cast<uint8_t>(length >> 8),
                                      static_cast<uint8_t>(length >> 16),
                                      static_cast<uint8_t>(length >> 24)};
            append(type, FRAG_BEGIN, total, 4);
            for (int offset = 0; offset < length; offset += MAX_FRAME_PAYLOAD) {
                append(type, FRAG_DATA, payload + offset,
                       std::min(MAX_FRAME_PAYLOAD, length - offset));
            }
            append(type, FRAG_END, total, 4);
        }
    }
    queueReady_.Set();
    return true;
}

bool FrameReceiver::HasQueued() {
    std::lock_guard<std::mutex> guard(queueLock_);
    return queuedStart_ < queued_.size();
}

bool FrameReceiver::SendQueued() {
    queueReady_.Reset();  // a message queued from here on sets it again
    // Frames of a blocking SendPacket and of the queue never interleave on the wire.
    std::lock_guard<std::mutex> sending(sendLock_);
    std::lock_guard<std::mutex> guard(queueLock_);
    while (queuedStart_ < queued_.size() && socket_ != kInvalidSocket) {
        // One non-blocking write: what the socket does not take now waits for room.
        const int r = SendWithDeadline(socket_, queued_.data() + queuedStart_,
                                       static_cast<int>(std::min<size_t>(
                                           queued_.size() - queuedStart_, 1 << 20)),
                                       0);
        if (r < 0) {
            queued_.clear();
            queuedStart_ = 0;
            MarkLinkLost();
            return false;
        }
        if (r == 0) {
            break;
        }
        queuedStart_ += static_cast<size_t>(r);
    }
    if (queuedStart_ == queued_.size()) {
        queued_.clear();
        queuedStart_ = 0;
    }
    return true;
}

}  // namespace tavik
