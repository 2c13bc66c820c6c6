// What the benchmarks share: a D1 stream of the simulator's test scene encoded once in
// memory, libavcodec and sws_scale alone as the yardstick for the viewer's decoding, and
// the DVR's end of a loopback link that replays the stream frame by frame.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dvr-sim/FrameImageBuilder.h"
#include "dvr-sim/SimSender.h"
#include "dvr-sim/VideoFramer.h"
#include "dvr-sim/VideoSource.h"
#include "link/FrameReceiver.h"
#include "media/LibavHandles.h"
#include "platform/TcpListener.h"

namespace tavik::bench {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kResolutionD1 = 0;
constexpr int kFps = 25;

inline double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU time of the calling thread.
double ThreadCpuSeconds();

// What one thread of this process has cost so far, from /proc/self/task; as a
// difference, what it cost between two samples.
struct ThreadSample {
    std::string name;     // as top -H shows it
    uint64_t runNs = 0;   // on a core
    uint64_t waitNs = 0;  // runnable, waiting for a core
    long wakes = 0;       // voluntary context switches: it slept and was woken
};
using ThreadSamples = std::map<pid_t, ThreadSample>;

ThreadSamples SampleThreads();
// What thread tid cost between two samples; nothing when it had ended by the second.
ThreadSample SpentBy(pid_t tid, const ThreadSamples& before, const ThreadSamples& after);

// A figure of /proc/self/status in kB, field with its colon ("VmRSS:"); 0 when absent.
long StatusKb(const char* field);

// The value below which part (0..1) of values lie; 0 for none.
double Percentile(std::vector<uint32_t> values, double part);

struct Recording {
    std::vector<std::vector<uint8_t>> accessUnits;  // for the plain decoder
    std::vector<std::vector<uint8_t>> images;       // FrameImages as a DVR sends them
};

// Encodes frames of the slowly panning test scene at D1 (or width x height, announced
// with resolutionCode) as the simulator does; false when the encoder could not be had.
bool Record(int frames, Recording* out, int width = kWidth, int height = kHeight,
            int resolutionCode = kResolutionD1);

// Passes of back-to-back plain decoding whose median PlainCpuMsPerFrame gives.
constexpr int kPlainPasses = 3;

// CPU ms per frame of one thread decoding and converting the recording to BGR24 with
// PlainDecoder, from the second frame on: back to back (the median of kPlainPasses
// passes), or paced at kFps as a live viewer decodes. 0 when a frame gave no picture.
double PlainCpuMsPerFrame(const Recording& recording, bool paced);

// libavcodec and sws_scale alone: one access unit in, BGR24 rows out.
class PlainDecoder {
public:
    // threads 1 keeps all the work on the calling thread, as the viewer's decoder does;
    // more adds libavcodec's slice threads.
    explicit PlainDecoder(int threads);
    bool IsOpen() const { return open_; }
    // True when the access unit gave a picture and it was converted.
    bool Decode(const std::vector<uint8_t>& accessUnit);

private:
    CodecContextPtr context_;
    AvFramePtr frame_;
    AvPacketPtr packet_;
    ScalerPtr scaler_;
    std::vector<uint8_t> input_;  // the access unit with libavcodec's padding
    std::vector<uint8_t> bgr_;
    bool open_ = false;
};

// The DVR's end of one loopback connection: takes the viewer, answers its login and
// sends FrameImages exactly as a DVR puts them on the wire. Everything but Listen runs
// on one sending thread.
class ReplayLink {
public:
    ReplayLink() = default;
    ReplayLink(const ReplayLink&) = delete;
    ReplayLink& operator=(const ReplayLink&) = delete;

    // The port the viewer connects to, or 0.
    uint16_t Listen();
    // Waits up to timeoutMs for the viewer, giving up early once stopping() is true,
    // then sends the login reply (accepted, one channel, model 1, PAL). Without noDelay
    // the socket is left as the simulator leaves its own: Nagle's algorithm may hold a
    // frame's last small writes until the viewer acknowledges what went before. With
    // noDelay (TCP_NODELAY) every write leaves at once.
    bool Accept(uint32_t timeoutMs, const std::function<bool()>& stopping, bool noDelay);
    // Returns once the frame's last byte has been written to the socket.
    bool Send(const std::vector<uint8_t>& image, const sim::FrameStamp& stamp);

private:
    TcpListener listener_;
    FrameReceiver link_;
    sim::SimSender sender_{link_, sim::SimFaults{}};
    sim::VideoFramer framer_{sender_};
    sim::VideoFrame frame_;
};

}  // namespace tavik::bench
