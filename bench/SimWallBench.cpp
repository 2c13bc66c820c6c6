// What a simulated DVR costs serving a camera wall: sixteen sessions at 25 fps, on four
// channels (each channel encoded once for the sessions watching it) and, for comparison,
// on sixteen channels (an encoder per session, as when every session had its own). For
// CIF and D1 it prints the simulator's CPU per second of streaming, its encoders, and the
// pictures it encoded and sent per second.
//
// The simulator is the library in this process; the sixteen viewers are one thread that
// logs them in, picks their channels and reads what comes, whose own CPU is taken off.
#include <sys/resource.h>
#include <sys/socket.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "dvr-sim/H264Encoder.h"
#include "dvr-sim/SimSession.h"
#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Socket.h"

namespace tavik {
namespace {

constexpr int kSessions = 16;
constexpr int kFps = 25;
constexpr uint32_t kWarmUpMs = 2000;
constexpr uint32_t kWindowMs = 10000;
constexpr uint32_t kConnectMs = 5000;

double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The viewers' end: frames are only ever sent from here, so nothing is dispatched.
struct NoFrames : FrameSink {
    void DispatchFrame(const uint8_t*, const uint8_t*) override {}
};

struct Measured {
    bool ok = false;
    double simCpuPerSecond = 0;
    sim::VideoEncoding before;
    sim::VideoEncoding after;
    double seconds = 0;
};

// Logs kSessions viewers in on port, session i watching channel i % channels + 1, reads
// through the warm-up and the window, and measures the window.
Measured Serve(sim::DvrSimulator& dvr, uint16_t port, int channels) {
    Measured m;
    NoFrames sink;
    std::vector<std::unique_ptr<FrameReceiver>> viewers;
    for (int i = 0; i < kSessions; ++i) {
        const SocketHandle s = CreateTcpSocket(SOCK_STREAM, 1);
        ConnectHost(s, "127.0.0.1", port);
        if (WaitWritable(s, kConnectMs) != 1) {
            CloseTcpSocket(s);
            return m;
        }
        viewers.push_back(std::make_unique<FrameReceiver>(&sink));
        viewers.back()->Attach(s);
        const uint8_t channel[2] = {static_cast<uint8_t>(i % channels + 1), 0};
        if (!viewers.back()->SendPacket(MSG_LOGIN, 0, sim::SimSession::kLoginCredential,
                                        sim::SimSession::kLoginBytes) ||
            !viewers.back()->SendPacket(MSG_SELECT_CHANNEL, 0, channel, sizeof channel)) {
            return m;
        }
    }
    std::vector<uint8_t> buffer(1 << 16);
    auto drainUntil = [&](uint32_t start, uint32_t ms) {
        while (ElapsedMs(start, NowMs()) < ms) {
            for (auto& v : viewers) {
                while (recv(v->socket(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
                }
            }
            // Wait for the first viewer's next bytes; the others have theirs by then too.
            WaitReadable(viewers.front()->socket(), 5);
        }
    };
    drainUntil(NowMs(), kWarmUpMs);
    m.before = dvr.Encoding();
    const double processBefore = CpuSeconds(RUSAGE_SELF);
    const double readerBefore = CpuSeconds(RUSAGE_THREAD);
    const uint32_t start = NowMs();
    drainUntil(start, kWindowMs);
    m.seconds = ElapsedMs(start, NowMs()) / 1000.0;
    const double reader = CpuSeconds(RUSAGE_THREAD) - readerBefore;
    const double process = CpuSeconds(RUSAGE_SELF) - processBefore;
    m.after = dvr.Encoding();
    m.simCpuPerSecond = (process - reader) / m.seconds;
    for (auto& v : viewers) {
        v->CloseSocket();
    }
    m.ok = true;
    return m;
}

void Run(const char* size, int resolutionCode, int channels) {
    sim::DvrSimOptions options;
    options.channels = 16;
    options.fps = kFps;
    options.resolutionCode = resolutionCode;
    options.maxViewers = kSessions;
    options.media = sim::MakeDefaultMedia(options);
    options.media.audio = nullptr;
    sim::DvrSimulator dvr(options);
    const int port = dvr.Start();
    if (port <= 0) {
        std::printf("%-4s %2d channels: the simulator did not start\n", size, channels);
        return;
    }
    const Measured m = Serve(dvr, static_cast<uint16_t>(port), channels);
    dvr.Stop();
    if (!m.ok) {
        std::printf("%-4s %2d channels: the viewers could not connect\n", size, channels);
        return;
    }
    const double encoded = static_cast<double>(m.after.framesEncoded - m.before.framesEncoded);
    const double served = static_cast<double>(m.after.framesServed - m.before.framesServed);
    std::printf(
        "%-4s %2d sessions on %2d channels: simulator CPU %.3f s/s, %2d encoders running "
        "(%llu made), %.1f pictures encoded/s, %.1f sent/s\n",
        size, kSessions, channels, m.simCpuPerSecond, m.after.encodersRunning,
        static_cast<unsigned long long>(m.after.encodersMade), encoded / m.seconds,
        served / m.seconds);
    std::fflush(stdout);
}

}  // namespace
}  // namespace tavik

int main() {
    tavik::SetLogLevel(tavik::LogLevel::Error);
    if (!tavik::sim::H264Encoder::Available()) {
        std::printf("no libx264 encoder in this libavcodec: nothing to measure\n");
        return 0;
    }
    tavik::BuildCrcTable();
    std::printf("tavik-bench-sim: a DVR simulator serving %d sessions at %d fps, %u s each\n",
                tavik::kSessions, tavik::kFps, tavik::kWindowMs / 1000);
    for (const auto& [size, code] : {std::pair{"CIF", 2}, std::pair{"D1", 0}}) {
        tavik::Run(size, code, 4);
        tavik::Run(size, code, 16);
    }
    return 0;
}
