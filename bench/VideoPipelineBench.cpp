// How fast the viewer turns a DVR's D1 stream into BGR rows, against plain libavcodec.
//
// A stream of 720 x 576 frames is encoded once in memory. The viewer's path: the
// recorded FrameImages go over loopback as a DVR sends them, the
// receive thread's ReceiveStep and AssembleVideo queue them, and the display loop's
// FetchFrame decodes them to BGR rows. The sender keeps a few frames ahead of the
// display loop, so no frame is dropped and the figure is the pipeline's own rate. The
// plain path: the same access units through avcodec_send_packet /
// avcodec_receive_frame and sws_scale to BGR24.
//
// Two figures per path. Frames per second is wall-clock time; the viewer's path needs
// three busy threads (display, receive, and the DVR's sender, which in real life runs on
// the DVR) where the plain path needs one, and on a machine with two cores shared with
// other work that ratio says as much about the scheduler as about the code. CPU time per
// frame of each path's own threads hardly depends on scheduling: it is the work the path
// does for a frame.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "link/LinkManager.h"
#include "media/PictureBuffer.h"
#include "platform/Clock.h"
#include "platform/Log.h"

namespace tavik {
namespace {

using bench::Clock;
using bench::Recording;
using bench::Seconds;
using bench::ThreadCpuSeconds;

constexpr int kFrames = 250;
constexpr int kFramesAhead = 7;  // below the 8 the FrameQueue holds: nothing is dropped
constexpr uint32_t kGiveUpMs = 120000;
constexpr int kRuns = 3;

using bench::SampleThreads;
using bench::SpentBy;
using ThreadTime = bench::ThreadSample;
using ThreadTimes = bench::ThreadSamples;

// What all threads but the excluded ones spent between two samples.
ThreadTime SpentByOthers(const ThreadTimes& before, const ThreadTimes& after,
                         std::initializer_list<pid_t> excluded) {
    ThreadTime sum;
    for (const auto& entry : after) {
        if (std::find(excluded.begin(), excluded.end(), entry.first) == excluded.end()) {
            const ThreadTime spent = SpentBy(entry.first, before, after);
            sum.runNs += spent.runNs;
            sum.waitNs += spent.waitNs;
        }
    }
    return sum;
}

// One timed run of a path, per frame from the second picture on.
struct PathRun {
    double framesPerSecond = 0;  // wall clock; 0 when the stream did not come through
    double cpuMs = 0;            // CPU time of the path's own threads
    double displayCpuMs = 0;     // viewer: the display thread inside FetchFrame
    double receiveCpuMs = 0;     // viewer: the receive thread and the decoder's helpers
    double waitMs = 0;           // the path's threads ready to run, without a core
    double senderCpuMs = 0;      // viewer: the simulated DVR's sender (not the viewer's)
};

double PerFrameMs(uint64_t ns, int frames) {
    return static_cast<double>(ns) / 1e6 / frames;
}

// Plays the DVR's part on one loopback connection: the login reply, then the recorded
// frames exactly as a DVR puts them on the wire, never more than kFramesAhead frames
// ahead of the display loop.
class ReplayDvr {
public:
    explicit ReplayDvr(const Recording& recording) : recording_(recording) {}
    ~ReplayDvr() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // The port the viewer connects to, or 0.
    uint16_t Start() {
        const uint16_t port = link_.Listen();
        if (port != 0) {
            thread_ = std::thread([this] { Serve(); });
        }
        return port;
    }

    pid_t SenderThread() const { return senderTid_.load(); }

    void FrameTaken() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++taken_;
        }
        wake_.notify_all();
    }

private:
    void Serve() {
        senderTid_ = gettid();
        if (!link_.Accept(
                kGiveUpMs, [this] { return Stopping(); }, false)) {
            return;
        }
        const sim::FrameStamp stamp = sim::FrameStamp::Now();
        for (int sent = 0; sent < static_cast<int>(recording_.images.size()); ++sent) {
            {
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait(guard, [&] { return stop_ || sent - taken_ < kFramesAhead; });
                if (stop_) {
                    return;
                }
            }
            if (!link_.Send(recording_.images[static_cast<size_t>(sent)], stamp)) {
                return;
            }
        }
        std::unique_lock<std::mutex> guard(lock_);
        wake_.wait(guard, [&] { return stop_; });
    }

    bool Stopping() {
        std::lock_guard<std::mutex> guard(lock_);
        return stop_;
    }

    const Recording& recording_;
    bench::ReplayLink link_;  // sender thread, but for Listen
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    int taken_ = 0;                    // lock_
    bool stop_ = false;                // lock_
    std::atomic<pid_t> senderTid_{0};  // set by the sender thread as it starts
};

// One run through the viewer's link; framesPerSecond is 0 when the stream did not
// come through.
PathRun PipelineRun(const Recording& recording) {
    PathRun result;
    ReplayDvr dvr(recording);
    const uint16_t port = dvr.Start();
    if (port == 0) {
        return result;
    }
    LinkManager manager;
    const uint32_t id = manager.AddConnection("127.0.0.1", port, "", "");
    if (manager.StartLive(id) != 1) {
        return result;
    }
    // The newest frame always stays queued, so the last one is never taken.
    const int wanted = kFrames - 1;
    const pid_t display = gettid();
    PictureInfo picture;
    PictureBuffer rows;
    Clock::time_point start;
    ThreadTimes first;
    double fetchCpuSeconds = 0;
    int taken = 0;
    int decoded = 0;
    const uint32_t begin = NowMs();
    while (taken < wanted && ElapsedMs(begin, NowMs()) < kGiveUpMs) {
        // The window's loop pauses 10 ms when nothing is queued; here the pause would be
        // measured instead of the pipeline, so the loop only yields. That polling is not
        // the viewer's work, so only the display thread's time inside a FetchFrame that
        // took a frame counts as its CPU time.
        const double cpuBefore = ThreadCpuSeconds();
        if (!manager.FetchFrame(id, &picture, &rows)) {
            std::this_thread::yield();
            continue;
        }
        if (taken > 0) {
            fetchCpuSeconds += ThreadCpuSeconds() - cpuBefore;
        }
        manager.SetKeyFrameWindow(id, 12);
        if (taken++ == 0) {
            start = Clock::now();  // from the first picture on, the link is warm
            first = SampleThreads();
        }
        dvr.FrameTaken();
        decoded += picture.pixels != nullptr ? 1 : 0;
    }
    const double seconds = Seconds(start);
    const ThreadTimes last = SampleThreads();
    const VideoStatistics stats = manager.GetVideoStatistics(id);
    manager.StopLive(id);
    manager.RemoveConnection(id);
    std::printf("viewer path:  %d frames taken, %d with a picture, %llu dropped\n", taken, decoded,
                static_cast<unsigned long long>(stats.framesDropped));
    if (taken != wanted || decoded != wanted) {
        return result;
    }
    const int timed = wanted - 1;
    const ThreadTime displayTime = SpentBy(display, first, last);
    const ThreadTime others = SpentByOthers(first, last, {display, dvr.SenderThread()});
    result.framesPerSecond = timed / seconds;
    result.displayCpuMs = fetchCpuSeconds * 1e3 / timed;
    result.receiveCpuMs = PerFrameMs(others.runNs, timed);
    result.cpuMs = result.displayCpuMs + result.receiveCpuMs;
    result.waitMs = PerFrameMs(displayTime.waitNs + others.waitNs, timed);
    result.senderCpuMs = PerFrameMs(SpentBy(dvr.SenderThread(), first, last).runNs, timed);
    return result;
}

// One run through libavcodec and sws_scale alone; framesPerSecond is 0 when a frame
// gave no picture.
PathRun PlainRun(const Recording& recording) {
    PathRun result;
    bench::PlainDecoder decoder(2);
    int pictures = 0;
    Clock::time_point start;
    ThreadTimes first;
    for (size_t i = 0; decoder.IsOpen() && i < recording.accessUnits.size(); ++i) {
        if (i == 1) {
            start = Clock::now();  // the same warm-up as the viewer's path
            first = SampleThreads();
        }
        pictures += decoder.Decode(recording.accessUnits[i]) ? 1 : 0;
    }
    // The viewer's path times frames 2..249; this one times 2..250, one frame more.
    const double seconds = Seconds(start);
    // Only this path's threads live now: the decoding thread and the decoder's helpers.
    const ThreadTime all = SpentByOthers(first, SampleThreads(), {});
    std::printf("plain decode: %d of %zu frames with a picture\n", pictures,
                recording.accessUnits.size());
    if (pictures != kFrames) {
        return result;
    }
    const int timed = kFrames - 1;
    result.framesPerSecond = timed / seconds;
    result.cpuMs = PerFrameMs(all.runNs, timed);
    result.waitMs = PerFrameMs(all.waitNs, timed);
    return result;
}

}  // namespace
}  // namespace tavik

int main() {
    using namespace tavik;
    SetLogLevel(LogLevel::Error);
    Recording recording;
    if (!bench::Record(kFrames, &recording)) {
        std::fprintf(stderr, "tavik-bench-video: could not encode the test stream\n");
        return 1;
    }
    size_t bytes = 0;
    for (const auto& image : recording.images) {
        bytes += image.size();
    }
    std::printf("video pipeline, %d frames of %dx%d, %zu bytes of FrameImages\n", kFrames,
                bench::kWidth, bench::kHeight, bytes);
    // Two cores are shared with everything else on the machine: the best of a few runs
    // shows each path's own rate, the lowest CPU time its own cost.
    PathRun plainRuns[kRuns];
    PathRun pipelineRuns[kRuns];
    for (int run = 0; run < kRuns; ++run) {
        plainRuns[run] = PlainRun(recording);
        pipelineRuns[run] = PipelineRun(recording);
    }
    std::printf(
        "\nper run, per frame:  frames/s  CPU ms  (display + receive)  waited for a core ms"
        "  [DVR sender CPU ms]\n");
    PathRun plain;
    PathRun pipeline;
    plain.cpuMs = pipeline.cpuMs = pipeline.displayCpuMs = pipeline.receiveCpuMs = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        const PathRun& p = plainRuns[run];
        const PathRun& v = pipelineRuns[run];
        std::printf("  plain  run %d: %8.1f  %6.3f  %21s  %6.3f\n", run + 1, p.framesPerSecond,
                    p.cpuMs, "", p.waitMs);
        std::printf("  viewer run %d: %8.1f  %6.3f  (%6.3f + %6.3f)     %6.3f  [%5.3f]\n", run + 1,
                    v.framesPerSecond, v.cpuMs, v.displayCpuMs, v.receiveCpuMs, v.waitMs,
                    v.senderCpuMs);
        if (p.framesPerSecond > 0) {
            plain.framesPerSecond = std::max(plain.framesPerSecond, p.framesPerSecond);
            plain.cpuMs = std::min(plain.cpuMs, p.cpuMs);
        }
        if (v.framesPerSecond > 0) {
            pipeline.framesPerSecond = std::max(pipeline.framesPerSecond, v.framesPerSecond);
            pipeline.cpuMs = std::min(pipeline.cpuMs, v.cpuMs);
            pipeline.displayCpuMs = std::min(pipeline.displayCpuMs, v.displayCpuMs);
            pipeline.receiveCpuMs = std::min(pipeline.receiveCpuMs, v.receiveCpuMs);
        }
    }
    if (plain.framesPerSecond <= 0 || pipeline.framesPerSecond <= 0) {
        std::printf("a path did not deliver every picture: no ratio\n");
        return 0;
    }
    std::printf("\nbest of %d runs:                  frames/s   CPU ms/frame\n", kRuns);
    std::printf("plain libavcodec + sws_scale:   %8.1f   %8.3f\n", plain.framesPerSecond,
                plain.cpuMs);
    std::printf("ReceiveStep..FetchFrame:        %8.1f   %8.3f  (display %.3f, receive %.3f)\n",
                pipeline.framesPerSecond, pipeline.cpuMs, pipeline.displayCpuMs,
                pipeline.receiveCpuMs);
    std::printf("ratio viewer/plain, wall clock: %8.3f (goal >= 0.9)\n",
                pipeline.framesPerSecond / plain.framesPerSecond);
    if (plain.cpuMs > 0 && pipeline.displayCpuMs > 0) {
        std::printf(
            "ratio viewer/plain, CPU time:   %8.3f (pipeline: plain CPU ms / viewer CPU ms per "
            "frame, goal >= 0.95)\n",
            plain.cpuMs / pipeline.cpuMs);
        std::printf("ratio display thread/plain:     %8.3f (plain CPU ms / display CPU ms)\n",
                    plain.cpuMs / pipeline.displayCpuMs);
    } else {
        std::printf("no CPU times: /proc/self/task/*/schedstat cannot be read here\n");
    }
    std::printf(
        "\nframes/s: wall clock from the second picture on. The viewer's path keeps three\n"
        "threads busy (display, receive, and the simulated DVR's sender) on the machine's %ld\n"
        "cores, the plain path one, so this ratio moves with whatever else runs.\n"
        "CPU ms/frame: CPU time of the path's own threads per frame, whatever the scheduler\n"
        "did. Plain: the decoding thread and libavcodec's helpers. Viewer: the display thread\n"
        "inside FetchFrame (decode and conversion) plus the receive thread and libavcodec's\n"
        "helpers; not the DVR's sender and not the benchmark's polling between fetches.\n"
        "Display and receive threads run in parallel, so with a core each the viewer's rate\n"
        "is bounded by the display thread: the third ratio.\n"
        "waited for a core: time the path's threads were ready to run but had no core.\n",
        sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
}
