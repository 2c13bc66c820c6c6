#include "SimSender.h"

#include <algorithm>
#include <cstring>

#include "platform/WorkerThread.h"
#include "platform/Clock.h"

namespace tavik::sim {

namespace {

// Junk that a frame hunt can never take for "HEAD".
constexpr uint8_t kGarbageByte = 0xA5;

// How long a viewer may take no byte at all before it counts as gone, and how often a
// wait for room on its socket looks for a stop request.
constexpr uint32_t kNoProgressLimitMs = 1000;
constexpr uint32_t kWaitSliceMs = 20;

bool Every(int k, int frameNumber) {
    return k > 0 && frameNumber % k == 0;
}

}  // namespace

int SimSender::BuildFrame(uint8_t type, uint8_t subtype, const uint8_t* payload, int length,
                          bool badCrc, bool oversizedFirst) {
    int n = std::clamp(faults_.garbageBytes, 0, kMaxGarbageBytes);
    std::memset(buffer_, kGarbageByte, static_cast<size_t>(n));
    if (oversizedFirst) {
        // A header that promises 1,025 bytes and nothing after it: the peer drops it and
        // resumes its hunt at the real frame that follows.
        const uint8_t bogus[8] = {'H', 'E', 'A', 'D', type, subtype, 0x04, 0x01};
        std::memcpy(buffer_ + n, bogus, sizeof bogus);
        n += sizeof bogus;
    }
    uint8_t* frame = buffer_ + n;
    std::memcpy(frame, kFrameMagic, 4);
    frame[4] = type;
    frame[5] = subtype;
    frame[6] = static_cast<uint8_t>(length >> 8);
    frame[7] = static_cast<uint8_t>(length & 0xFF);
    if (length > 0) {
        std::memcpy(frame + 8, payload, static_cast<size_t>(length));
    }
    uint32_t crc = Crc32Update(0, frame + 4, 4 + length);
    if (badCrc) {
        crc = ~crc;
    }
    for (int i = 0; i < 4; ++i) {
        frame[8 + length + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    return n + kFrameOverheadBytes + length;
}

bool SimSender::Write(int count) {
    const SocketHandle socket = link_.socket();
    WorkerThread* self = WorkerThread::Current();
    uint32_t lastProgress = NowMs();
    int sent = 0;
    while (sent < count) {
        const int r = SendWithDeadline(socket, buffer_ + sent, count - sent, 0);
        if (r < 0) {
            return false;
        }
        if (r > 0) {
            sent += r;
            lastProgress = NowMs();
            continue;
        }
        // A stop request must not wait out a viewer that has stopped reading; the frame
        // is left half sent, which only matters to a session that is ending anyway.
        if ((self != nullptr && self->StopRequest().IsSet()) ||
            ElapsedMs(lastProgress, NowMs()) >= kNoProgressLimitMs ||
            WaitWritable(socket, kWaitSliceMs) < 0) {
            return false;
        }
    }
    return true;
}

bool SimSender::SendFrame(uint8_t type, uint8_t subtype, const uint8_t* payload, int length) {
    if (length < 0 || length > MAX_FRAME_PAYLOAD) {
        return false;
    }
    if (WorkerThread* self = WorkerThread::Current()) {
        self->CheckStop();
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (closed_ || Broken() || HangUpDue()) {
        return false;
    }
    const int number = sent_.load(std::memory_order_relaxed) + 1;
    if (faults_.stallAfterFrames > 0 && number > faults_.stallAfterFrames) {
        return true;
    }
    const int total = BuildFrame(type, subtype, payload, length, Every(faults_.badCrcEvery, number),
                                 Every(faults_.oversizedEvery, number));
    if (!Write(total)) {
        broken_.store(true, std::memory_order_release);
        return false;
    }
    sent_.store(number, std::memory_order_release);
    if (faults_.closeAfterFrames > 0 && number >= faults_.closeAfterFrames) {
        hangUp_.store(true, std::memory_order_release);
    }
    return true;
}

void SimSender::CloseLink() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
    link_.CloseSocket();
}

}  // namespace tavik::sim
