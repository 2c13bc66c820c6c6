// Viewer ends for testing the DVR simulator on loopback: a frame-level viewer built on
// FrameReceiver, a byte-level wire reader that shows frames exactly as sent (CRC
// failures, junk and all), and small media sources that record what they were asked.
// Every wait here is bounded.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dvr-sim/AudioSource.h"
#include "dvr-sim/SimSession.h"
#include "dvr-sim/TalkSink.h"
#include "dvr-sim/VideoSource.h"
#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "support/FrameBytes.h"
#include "support/WaitUntil.h"

namespace tavik::test {

inline std::string LoginPayload() {
    return std::string(reinterpret_cast<const char*>(sim::SimSession::kLoginCredential),
                       sim::SimSession::kLoginBytes);
}

inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) {
        s.push_back(static_cast<char>(v));
    }
    return s;
}

// A viewer that speaks frames, as the real one does.
class TestViewer : public RecordingSink {
public:
    TestViewer() { BuildCrcTable(); }

    bool Connect(uint16_t port, const char* address = "127.0.0.1") {
        const SocketHandle s = CreateTcpSocket(SOCK_STREAM, 1);
        ConnectHost(s, address, port);
        if (WaitWritable(s, kWaitLimitMs) != 1) {
            CloseTcpSocket(s);
            return false;
        }
        link_.Attach(s);
        return true;
    }
    void Close() { link_.CloseSocket(); }

    bool Send(uint8_t type, const std::string& payload) {
        return link_.SendPacket(type, 0, reinterpret_cast<const uint8_t*>(payload.data()),
                                static_cast<int>(payload.size()));
    }
    bool Login() { return Send(MSG_LOGIN, LoginPayload()); }

    // Receives until done() holds or timeoutMs passed; true when done() held.
    bool PumpUntil(const std::function<bool()>& done, uint32_t timeoutMs = kWaitLimitMs) {
        const uint32_t start = NowMs();
        while (!done()) {
            if (ElapsedMs(start, NowMs()) > timeoutMs) {
                return false;
            }
            Step();
        }
        return true;
    }
    // Receives for ms milliseconds.
    void PumpFor(uint32_t ms) {
        const uint32_t start = NowMs();
        while (ElapsedMs(start, NowMs()) < ms) {
            Step();
        }
    }

    // The first frame of a type, or null.
    const Received* Find(uint8_t type) const {
        for (const Received& r : frames) {
            if (r.type == type) {
                return &r;
            }
        }
        return nullptr;
    }
    int Count(uint8_t type) const {
        int n = 0;
        for (const Received& r : frames) {
            n += r.type == type;
        }
        return n;
    }
    // Whole pictures of a channel received so far: their end-of-frame records.
    int Pictures(int channel) const {
        int n = 0;
        for (const Received& r : frames) {
            n += r.type == MSG_VIDEO && r.subtype == 0x80 && !r.payload.empty() &&
                 static_cast<uint8_t>(r.payload[0]) == channel;
        }
        return n;
    }
    // Logs in and waits for the reply; its payload, or "" when none came.
    std::string LoginAndWait() {
        if (!Login() || !PumpUntil([&] { return Find(MSG_LOGIN) != nullptr; })) {
            return "";
        }
        return Find(MSG_LOGIN)->payload;
    }

    bool closed = false;  // the simulator hung up

private:
    void Step() {
        if (closed) {
            SleepMs(1);
            return;
        }
        const int step = link_.ReceiveStep();
        if (step < 0 || (step == 0 && WaitReadable(link_.socket(), 2) < 0)) {
            closed = true;
        }
    }

    FrameReceiver link_{this};
};

// What the simulator put on the wire, cut into frames by searching for "HEAD" byte by
// byte, so junk between frames and bad CRCs stay visible.
struct WireFrameSeen {
    size_t junkBefore;  // bytes between the previous frame (or the start) and this one
    uint8_t type;
    uint8_t subtype;
    int length;  // as announced
    bool complete;
    bool crcOk;
    std::string payload;
};

inline std::vector<WireFrameSeen> CutWire(const std::string& bytes) {
    std::vector<WireFrameSeen> out;
    size_t pos = 0;
    size_t junk = 0;
    while (pos + 8 <= bytes.size()) {
        if (bytes.compare(pos, 4, "HEAD") != 0) {
            ++pos;
            ++junk;
            continue;
        }
        WireFrameSeen f{};
        f.junkBefore = junk;
        f.type = static_cast<uint8_t>(bytes[pos + 4]);
        f.subtype = static_cast<uint8_t>(bytes[pos + 5]);
        f.length = static_cast<uint8_t>(bytes[pos + 6]) << 8 | static_cast<uint8_t>(bytes[pos + 7]);
        junk = 0;
        if (f.length > MAX_FRAME_PAYLOAD) {
            // A lone header: the real frame follows at once.
            f.complete = false;
            out.push_back(f);
            pos += 8;
            continue;
        }
        const size_t total = 12 + static_cast<size_t>(f.length);
        if (pos + total > bytes.size()) {
            break;
        }
        f.complete = true;
        f.payload = bytes.substr(pos + 8, static_cast<size_t>(f.length));
        f.crcOk = CheckFrameCrc(reinterpret_cast<const uint8_t*>(bytes.data()) + pos + 4,
                                static_cast<int>(total) - 4);
        out.push_back(f);
        pos += total;
    }
    return out;
}

// Sends small recognisable frames and remembers every request.
class RecordingVideoSource : public sim::VideoSource {
public:
    struct Log {
        std::mutex lock;
        std::vector<sim::VideoRequest> requests;  // guarded by lock
        std::vector<sim::VideoRequest> Snapshot() {
            std::lock_guard<std::mutex> guard(lock);
            return requests;
        }
    };
    RecordingVideoSource(Log* log, size_t imageBytes) : log_(log), imageBytes_(imageBytes) {}
    bool NextFrame(const sim::VideoRequest& request, sim::VideoFrame* frame) override {
        {
            std::lock_guard<std::mutex> guard(log_->lock);
            log_->requests.push_back(request);
        }
        frame->image.assign(imageBytes_, static_cast<uint8_t>(request.channel));
        return true;
    }

private:
    Log* log_;
    size_t imageBytes_;
};

// Full payloads whose bytes carry the channel, counted.
class CountingAudioSource : public sim::AudioSource {
public:
    explicit CountingAudioSource(std::atomic<int>* payloads) : payloads_(payloads) {}
    int NextPayload(int channel, uint8_t* out) override {
        std::fill(out, out + kPayloadBytes, static_cast<uint8_t>(channel));
        ++*payloads_;
        return kPayloadBytes;
    }

private:
    std::atomic<int>* payloads_;
};

class RecordingTalkSink : public sim::TalkSink {
public:
    struct Log {
        std::mutex lock;
        std::vector<std::string> events;  // guarded by lock: "on", "off", or the payload
        std::vector<std::string> Snapshot() {
            std::lock_guard<std::mutex> guard(lock);
            return events;
        }
    };
    explicit RecordingTalkSink(Log* log) : log_(log) {}
    void TalkChanged(bool on) override {
        std::lock_guard<std::mutex> guard(log_->lock);
        log_->events.push_back(on ? "on" : "off");
    }
    void TalkAudio(const uint8_t* payload, int length) override {
        std::lock_guard<std::mutex> guard(log_->lock);
        log_->events.emplace_back(reinterpret_cast<const char*>(payload), length);
    }

private:
    Log* log_;
};

}  // namespace tavik::test
