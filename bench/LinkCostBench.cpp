// What one live DVR connection costs the viewer, measured on the real programs over
// loopback, each figure within this one run:
//
//   idle       CPU of `tavik-cli watch` logged in to a DVR that sends nothing.
//   streaming  CPU per frame of the `tavik-cli watch` process on a D1 25 fps stream once
//              it is connected (and over its whole run, start-up included), against
//              single-thread libavcodec + sws_scale on the same frames.
//   latency    From the last byte of a frame on the socket to its picture being ready,
//              through the window's display step on a LinkManager connection.
//
// The DVR is the simulator's library in this process (idle, streaming) or a sender of a
// recorded stream paced like a DVR (latency). The plain decode against the viewer's
// pipeline, thread by thread, is tavik-bench-video's figure.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "dvr-sim/DvrSimulator.h"
#include "link/LinkManager.h"
#include "media/PictureBuffer.h"
#include "media/PictureInfo.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/WorkerThread.h"

extern char** environ;

namespace tavik {
namespace {

using bench::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr auto kIdleWindow = seconds(10);
// Long enough that the program is still running when the window closes, even when its
// first once-a-second report comes late.
constexpr int kIdleCliSeconds = 14;
constexpr int kStreamCliSeconds = 10;
constexpr int kLatencyFrames = 250;
constexpr auto kFrameInterval = milliseconds(1000 / bench::kFps);
// A program or a link that takes longer than this beyond its own run is given up on.
constexpr auto kGiveUp = seconds(30);
constexpr uint32_t kGiveUpMs = 30000;
constexpr int32_t kKeyFrameWindow = 12;  // what the window sets after every pass

// The benchmark's only call into the viewer's display loop, kept in one place so the
// latency figure follows the loop when it changes. One pass as the window makes it:
// take the older of two queued frames and decode it, set the key-frame window, and when
// nothing was queued wait (a worker: its stop ends the wait) until two frames are.
struct DisplayPass {
    bool taken = false;
    Clock::time_point fetchStart;
    Clock::time_point fetched;  // FetchFrame returned: the picture is ready
};

DisplayPass DisplayStep(LinkManager& manager, uint32_t id, PictureInfo* picture,
                        PictureBuffer* rows) {
    DisplayPass pass;
    pass.fetchStart = Clock::now();
    pass.taken = manager.FetchFrame(id, picture, rows);
    pass.fetched = Clock::now();
    manager.SetKeyFrameWindow(id, kKeyFrameWindow);
    if (!pass.taken) {
        manager.WaitForFrames(id, Mutex::kNoTimeout);
    }
    return pass;
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double CpuSeconds(const timeval& user, const timeval& system) {
    return static_cast<double>(user.tv_sec + system.tv_sec) +
           static_cast<double>(user.tv_usec + system.tv_usec) * 1e-6;
}

// A tavik-cli run, its stdout and stderr read through one pipe.
class CliRun {
public:
    CliRun() = default;
    CliRun(const CliRun&) = delete;
    CliRun& operator=(const CliRun&) = delete;
    ~CliRun() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    bool Start(std::vector<std::string> args) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        args.insert(args.begin(), TAVIK_CLI_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        pid_t pid = -1;
        const bool started =
            posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        fd_ = fds[0];
        pid_ = started ? pid : -1;
        return started;
    }

    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // The next whole line of output, waiting for it until deadline; false at the end of
    // the output or at the deadline.
    bool NextLine(Clock::time_point deadline, std::string* line) {
        for (;;) {
            const size_t end = output_.find('\n', lineStart_);
            if (end != std::string::npos) {
                *line = output_.substr(lineStart_, end - lineStart_);
                lineStart_ = end + 1;
                return true;
            }
            if (!ReadSome(deadline)) {
                return false;
            }
        }
    }

    // True while the program has not ended.
    bool Running() const {
        siginfo_t info{};
        return pid_ > 0 &&
               waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }

    // Reads the output to its end, which comes as the program exits, then reaps it; a
    // program still writing at deadline is killed. True when it ended by itself;
    // *cpuSeconds is then the user and system time of all its threads.
    bool Finish(Clock::time_point deadline, double* cpuSeconds) {
        while (ReadSome(deadline)) {
        }
        if (pid_ <= 0) {
            return false;
        }
        const bool ended = eof_;
        if (!ended) {
            kill(pid_, SIGKILL);
        }
        int status = 0;
        rusage usage{};
        const pid_t reaped = wait4(pid_, &status, 0, &usage);
        pid_ = -1;
        *cpuSeconds = CpuSeconds(usage.ru_utime, usage.ru_stime);
        return ended && reaped > 0 && WIFEXITED(status);
    }

private:
    // One wait for output and one read; false at the end of the output or the deadline.
    bool ReadSome(Clock::time_point deadline) {
        if (eof_ || fd_ < 0) {
            return false;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            return true;
        }
        if (ready <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            return true;
        }
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        output_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
    size_t lineStart_ = 0;  // where the next line for NextLine begins
    bool eof_ = false;
};

std::string Target(int port) {
    return "127.0.0.1:" + std::to_string(port);
}

void ShowOutput(const char* what, const std::string& output) {
    std::printf("%s: tavik-cli said:\n%s\n", what, output.c_str());
}

// --- idle -------------------------------------------------------------------------

struct IdleFigure {
    bool ok = false;
    double percent = 0;  // of one core
    double windowSeconds = 0;
};

IdleFigure MeasureIdle() {
    IdleFigure figure;
    // No media factories: the DVR logs the viewer in and then sends nothing at all.
    sim::DvrSimOptions options;
    sim::DvrSimulator dvr(options);
    const int port = dvr.Start();
    CliRun cli;
    if (port <= 0 ||
        !cli.Start({"watch", Target(port), "--seconds", std::to_string(kIdleCliSeconds)})) {
        std::printf("idle: could not start the simulator or tavik-cli\n");
        return figure;
    }
    // The first report comes a second after the program logged in and selected the
    // channel: from then on it is an idle connected viewer.
    const auto giveUp = Clock::now() + seconds(kIdleCliSeconds) + kGiveUp;
    std::string line;
    bool connected = false;
    while (!connected && cli.NextLine(giveUp, &line)) {
        connected = line.rfind("at ", 0) == 0;
    }
    clockid_t cpuClock{};
    timespec cpu0{};
    timespec cpu1{};
    bool sampled = false;
    Clock::time_point start;
    Clock::time_point end;
    if (connected && clock_getcpuclockid(cli.pid(), &cpuClock) == 0) {
        start = Clock::now();
        sampled = clock_gettime(cpuClock, &cpu0) == 0;
        std::this_thread::sleep_until(start + kIdleWindow);
        end = Clock::now();
        // Read before the program ended only if it still runs after the read.
        sampled = sampled && clock_gettime(cpuClock, &cpu1) == 0 && cli.Running();
    }
    double total = 0;
    cli.Finish(giveUp, &total);
    if (!connected || !sampled) {
        std::printf("idle: no figure (%s)\n", connected ? "tavik-cli ended within the window"
                                                        : "tavik-cli did not connect in time");
        ShowOutput("idle", cli.output());
        return figure;
    }
    const double cpu = static_cast<double>(cpu1.tv_sec - cpu0.tv_sec) +
                       static_cast<double>(cpu1.tv_nsec - cpu0.tv_nsec) * 1e-9;
    figure.windowSeconds = std::chrono::duration<double>(end - start).count();
    figure.percent = cpu / figure.windowSeconds * 100;
    figure.ok = true;
    std::printf("idle: %.3f s of CPU in a %.2f s window (%.3f s over the whole run)\n", cpu,
                figure.windowSeconds, total);
    return figure;
}

// --- streaming --------------------------------------------------------------------

struct StreamFigure {
    bool ok = false;
    double cliMsPerFrame = 0;         // whole run
    double plainMsPerFrame = 0;       // back to back
    double plainPacedMsPerFrame = 0;  // at the stream's frame rate
    unsigned long long decoded = 0;
    unsigned long long received = 0;
    unsigned long long dropped = 0;
    double cliCpuSeconds = 0;
    double cliSeconds = 0;
    // From the first once-a-second line to the last one read while the program ran.
    bool steadyOk = false;
    double steadyMsPerFrame = 0;
    double steadyCpuSeconds = 0;
    double steadySeconds = 0;
    unsigned long long steadyDecoded = 0;
};

// The CPU of the program's connected part: its CPU clock is read as each once-a-second
// line comes, and the window runs from the first line to the last one read while the
// program still ran; its frames are those the later lines say were decoded.
class SteadyWindow {
public:
    explicit SteadyWindow(pid_t pid) : clockOk_(clock_getcpuclockid(pid, &clock_) == 0) {}

    // Takes one line of the program's output; only "at" lines count.
    void Line(const std::string& line, const CliRun& cli) {
        double at = 0;
        unsigned long long received = 0;
        unsigned long long decoded = 0;
        timespec cpu{};
        if (!clockOk_ || ended_ ||
            std::sscanf(line.c_str(), "at %lf s: received %llu decoded %llu", &at, &received,
                        &decoded) != 3) {
            return;
        }
        // Read before the program ended only if it still runs after the read.
        if (clock_gettime(clock_, &cpu) != 0 || !cli.Running()) {
            ended_ = true;
            return;
        }
        const double cpuSeconds =
            static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
        if (!started_) {
            started_ = true;
            startCpu_ = cpuSeconds;
            startAt_ = at;
            return;
        }
        decoded_ += decoded;
        endCpu_ = cpuSeconds;
        endAt_ = at;
    }

    // Fills the steady figures; false when fewer than two lines were read in time.
    bool Fill(StreamFigure* figure) const {
        if (!started_ || decoded_ == 0) {
            return false;
        }
        figure->steadyCpuSeconds = endCpu_ - startCpu_;
        figure->steadySeconds = endAt_ - startAt_;
        figure->steadyDecoded = decoded_;
        figure->steadyMsPerFrame = figure->steadyCpuSeconds * 1e3 / static_cast<double>(decoded_);
        return true;
    }

private:
    clockid_t clock_{};
    const bool clockOk_;
    bool started_ = false;
    bool ended_ = false;  // a read came too late: later lines are left out too
    double startCpu_ = 0;
    double startAt_ = 0;
    double endCpu_ = 0;
    double endAt_ = 0;
    unsigned long long decoded_ = 0;  // by the lines after the first
};

// Serves the recorded FrameImages in turn, from the first (a key frame) again whenever
// the session wants a key frame and after the last: the CLI decodes the very frames the
// plain decoder does, and the simulator spends nothing on encoding beside it.
class ReplayVideoSource : public sim::VideoSource {
public:
    explicit ReplayVideoSource(const bench::Recording& recording) : recording_(recording) {}

    bool NextFrame(const sim::VideoRequest& request, sim::VideoFrame* frame) override {
        if (recording_.images.empty()) {
            return false;
        }
        if (request.keyFrameWanted || next_ >= recording_.images.size()) {
            next_ = 0;
        }
        frame->image = recording_.images[next_++];
        return true;
    }

private:
    const bench::Recording& recording_;
    size_t next_ = 0;
};

StreamFigure MeasureStreaming(const bench::Recording& recording) {
    StreamFigure figure;
    figure.plainMsPerFrame = bench::PlainCpuMsPerFrame(recording, false);
    figure.plainPacedMsPerFrame = bench::PlainCpuMsPerFrame(recording, true);
    sim::DvrSimOptions options;
    options.resolutionCode = bench::kResolutionD1;
    options.fps = bench::kFps;
    options.media.video = [&recording](const sim::MediaFormat&) {
        return std::make_unique<ReplayVideoSource>(recording);
    };
    sim::DvrSimulator dvr(options);
    const int port = dvr.Start();
    CliRun cli;
    if (port <= 0 ||
        !cli.Start({"watch", Target(port), "--seconds", std::to_string(kStreamCliSeconds)})) {
        std::printf("streaming: could not start the simulator or tavik-cli\n");
        return figure;
    }
    const auto giveUp = Clock::now() + seconds(kStreamCliSeconds) + kGiveUp;
    SteadyWindow steady(cli.pid());
    std::string line;
    while (cli.NextLine(giveUp, &line) && line.rfind("total ", 0) != 0) {
        steady.Line(line, cli);
    }
    const bool ended = cli.Finish(giveUp, &figure.cliCpuSeconds);
    const std::string& out = cli.output();
    const size_t total = out.rfind("total ");
    const bool parsed =
        total != std::string::npos &&
        std::sscanf(out.c_str() + total, "total %lf s: received %llu decoded %llu dropped %llu",
                    &figure.cliSeconds, &figure.received, &figure.decoded, &figure.dropped) == 4;
    if (!ended || !parsed || figure.decoded == 0 || figure.plainMsPerFrame <= 0) {
        std::printf("streaming: no figure (%s)\n", !ended ? "tavik-cli did not end in time"
                                                   : figure.plainMsPerFrame <= 0
                                                       ? "the plain decode failed"
                                                       : "no decoded frames reported");
        ShowOutput("streaming", out);
        return figure;
    }
    figure.cliMsPerFrame = figure.cliCpuSeconds * 1e3 / static_cast<double>(figure.decoded);
    figure.ok = true;
    figure.steadyOk = steady.Fill(&figure);
    std::printf(
        "streaming: tavik-cli %.3f s of CPU, %.1f s watched, received %llu decoded %llu "
        "dropped %llu; plain decode %.3f ms/frame\n",
        figure.cliCpuSeconds, figure.cliSeconds, figure.received, figure.decoded, figure.dropped,
        figure.plainMsPerFrame);
    if (figure.steadyOk) {
        std::printf("streaming: connected window %.1f s: %.3f s of CPU, decoded %llu\n",
                    figure.steadySeconds, figure.steadyCpuSeconds, figure.steadyDecoded);
    } else {
        std::printf("streaming: no connected window (fewer than two reports read in time)\n");
        ShowOutput("streaming", out);
    }
    return figure;
}

// --- latency ----------------------------------------------------------------------

// The frame number rides in the frame's time stamp, so each picture names the frame it
// came from whatever the link dropped on the way.
sim::FrameStamp StampFor(int frame) {
    sim::FrameStamp stamp;
    stamp.yearHigh = 20;
    stamp.yearLow = 24;
    stamp.month = 1;
    stamp.day = 1;
    stamp.hour = static_cast<int8_t>(frame / 3600);
    stamp.minute = static_cast<int8_t>(frame / 60 % 60);
    stamp.second = static_cast<int8_t>(frame % 60);
    return stamp;
}

int FrameOf(const PictureInfo& picture) {
    return picture.dateTime[4] * 3600 + picture.dateTime[5] * 60 + picture.dateTime[6];
}

struct LatencyFigure {
    bool ok = false;
    double medianMs = 0;
    double p95Ms = 0;
    double worstMs = 0;
    double fetchMedianMs = 0;  // of that, inside FetchFrame (decode and conversion)
    int matched = 0;
    int missing = 0;  // measured frames whose picture never came
    int strays = 0;   // pictures of no measured frame, or of one already seen
    VideoStatistics stats;
};

void PrintLatency(const char* what, const LatencyFigure& f) {
    char text[32] = "-";
    if (f.ok) {
        std::snprintf(text, sizeof text, "%.1f ms", f.medianMs);
    }
    std::printf("%-10s   %-44s %14s  %s\n", "", what, text, "~ interval + decode");
    if (f.ok) {
        std::printf("%-10s     %-42s %11.1f ms\n", "", "95th percentile", f.p95Ms);
        std::printf("%-10s     %-42s %11.1f ms\n", "", "worst", f.worstMs);
        std::printf("%-10s     %-42s %11.1f ms\n", "", "in FetchFrame (decode, convert), median",
                    f.fetchMedianMs);
        std::printf("%-10s     %-42s %14d\n", "", "frames missing (dropped or not decoded)",
                    f.missing);
    }
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const size_t rank =
        static_cast<size_t>(std::ceil(p / 100 * static_cast<double>(values.size())));
    return values[std::max<size_t>(rank, 1) - 1];
}

// noDelay: the sender's socket sends every write at once (TCP_NODELAY).
LatencyFigure MeasureLatency(const bench::Recording& recording, bool noDelay) {
    LatencyFigure figure;
    // The newest frame stays queued until the next arrives: one more frame is sent than
    // measured, so the last measured one is taken too.
    const int frames = kLatencyFrames + 1;
    std::vector<Clock::time_point> sentAt(frames);         // sender thread until joined
    std::vector<Clock::time_point> readyAt(frames);        // display thread until stopped
    std::vector<double> fetchMs(frames);                   // display thread until stopped
    std::vector<char> ready(static_cast<size_t>(frames));  // display thread until stopped

    bench::ReplayLink dvr;
    const uint16_t port = dvr.Listen();
    if (port == 0) {
        std::printf("latency: could not listen on loopback\n");
        return figure;
    }
    LinkManager manager;
    const uint32_t id = manager.AddConnection("127.0.0.1", port, "", "");

    std::mutex lock;
    std::condition_variable changed;
    bool giveUp = false;      // lock
    bool senderDone = false;  // lock
    bool liveFailed = false;  // lock
    bool lastSeen = false;    // lock
    int sent = 0;             // sender thread until joined
    int strays = 0;           // display thread until stopped

    std::thread sender([&] {
        const auto stopping = [&] {
            std::lock_guard<std::mutex> guard(lock);
            return giveUp;
        };
        if (dvr.Accept(kGiveUpMs, stopping, noDelay)) {
            // Paced by the clock like a camera: frame k is due k intervals after the first.
            const auto first = Clock::now();
            for (int k = 0; k < frames && !stopping(); ++k) {
                std::this_thread::sleep_until(first + k * kFrameInterval);
                if (!dvr.Send(recording.images[static_cast<size_t>(k)], StampFor(k))) {
                    break;
                }
                sentAt[static_cast<size_t>(k)] = Clock::now();
                sent = k + 1;
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        senderDone = true;
        changed.notify_all();
    });

    // The window's display thread: StartLive, then its display step over and over.
    WorkerThread display;
    display.StartFunction([&](WorkerThread& self) {
        if (manager.StartLive(id) != 1) {
            std::lock_guard<std::mutex> guard(lock);
            liveFailed = true;
            changed.notify_all();
            return 0;
        }
        PictureInfo picture;
        PictureBuffer rows;
        for (;;) {
            self.CheckStop();
            const DisplayPass pass = DisplayStep(manager, id, &picture, &rows);
            if (!pass.taken || picture.pixels == nullptr) {
                continue;
            }
            const int k = FrameOf(picture);
            if (k < 0 || k >= kLatencyFrames || ready[static_cast<size_t>(k)]) {
                ++strays;
                continue;
            }
            ready[static_cast<size_t>(k)] = 1;
            readyAt[static_cast<size_t>(k)] = pass.fetched;
            fetchMs[static_cast<size_t>(k)] = Ms(pass.fetched - pass.fetchStart);
            if (k == kLatencyFrames - 1) {
                std::lock_guard<std::mutex> guard(lock);
                lastSeen = true;
                changed.notify_all();
            }
        }
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        const bool sending =
            changed.wait_until(guard, Clock::now() + frames * kFrameInterval + kGiveUp,
                               [&] { return senderDone || liveFailed; });
        // The last measured picture comes a frame interval and a decode after the
        // sender's last frame, unless the link lost it.
        if (sending && !liveFailed) {
            changed.wait_until(guard, Clock::now() + seconds(5), [&] { return lastSeen; });
        }
        giveUp = true;
    }
    changed.notify_all();
    display.Stop();
    sender.join();
    figure.stats = manager.GetVideoStatistics(id);
    manager.StopLive(id);
    manager.RemoveConnection(id);

    std::vector<double> latency;
    std::vector<double> fetch;
    for (int k = 0; k < kLatencyFrames && k < sent; ++k) {
        if (ready[static_cast<size_t>(k)]) {
            latency.push_back(Ms(readyAt[static_cast<size_t>(k)] - sentAt[static_cast<size_t>(k)]));
            fetch.push_back(fetchMs[static_cast<size_t>(k)]);
        }
    }
    figure.matched = static_cast<int>(latency.size());
    figure.missing = kLatencyFrames - figure.matched;
    figure.strays = strays;
    std::printf(
        "latency%s: %d frames sent, %d of %d measured frames' pictures seen, %d missing, "
        "%d stray; link counters: received %llu dropped %llu decoded %llu not-decoded %llu\n",
        noDelay ? " (TCP_NODELAY)" : "", sent, figure.matched, kLatencyFrames, figure.missing,
        figure.strays, static_cast<unsigned long long>(figure.stats.framesReceived),
        static_cast<unsigned long long>(figure.stats.framesDropped),
        static_cast<unsigned long long>(figure.stats.framesDecoded),
        static_cast<unsigned long long>(figure.stats.framesNotDecoded));
    if (latency.empty()) {
        return figure;
    }
    figure.medianMs = Percentile(latency, 50);
    figure.p95Ms = Percentile(latency, 95);
    figure.worstMs = Percentile(latency, 100);
    figure.fetchMedianMs = Percentile(fetch, 50);
    figure.ok = true;
    return figure;
}

}  // namespace
}  // namespace tavik

int main() {
    using namespace tavik;
    SetLogLevel(LogLevel::Error);
    std::printf("link costs: idle and streaming tavik-cli, and frame latency (about 50 s)\n");
    bench::Recording recording;
    if (!bench::Record(kLatencyFrames + 1, &recording)) {
        std::fprintf(stderr, "tavik-bench-link: could not encode the test stream\n");
        return 1;
    }
    const IdleFigure idle = MeasureIdle();
    const StreamFigure streaming = MeasureStreaming(recording);
    const LatencyFigure latency = MeasureLatency(recording, false);
    const LatencyFigure latencyNoDelay = MeasureLatency(recording, true);

    const double intervalMs = Ms(kFrameInterval);
    char text[64];
    std::printf("\n%-10s %-46s %14s  %s\n", "figure", "what", "measured", "goal");
    if (idle.ok) {
        std::snprintf(text, sizeof text, "%.2f %%", idle.percent);
    }
    std::printf("%-10s %-46s %14s  %s\n", "idle",
                "CPU of a connected viewer, no video, % of a core", idle.ok ? text : "-",
                "<= 0.5 %");
    const bool pacedOk = streaming.steadyOk && streaming.plainPacedMsPerFrame > 0;
    if (pacedOk) {
        std::snprintf(text, sizeof text, "%.2f",
                      streaming.steadyMsPerFrame / streaming.plainPacedMsPerFrame);
    }
    std::printf("%-10s %-46s %14s  %s\n", "streaming",
                "connected CLI / plain decode, both at 25 fps", pacedOk ? text : "-", "<= 1.3");
    if (streaming.steadyOk) {
        std::snprintf(text, sizeof text, "%.2f",
                      streaming.steadyMsPerFrame / streaming.plainMsPerFrame);
        std::printf("%-10s   %-44s %14s\n", "", "connected CLI / plain decode back to back", text);
    }
    if (streaming.ok) {
        std::snprintf(text, sizeof text, "%.2f",
                      streaming.cliMsPerFrame / streaming.plainMsPerFrame);
        std::printf("%-10s   %-44s %14s\n", "", "the same over the whole run, start-up incl.",
                    text);
        if (streaming.steadyOk) {
            std::printf("%-10s   %-44s %14.3f\n", "", "CLI CPU ms per decoded frame, connected",
                        streaming.steadyMsPerFrame);
        }
        std::printf("%-10s   %-44s %14.3f\n", "", "CLI CPU ms per decoded frame, whole run",
                    streaming.cliMsPerFrame);
        std::printf("%-10s   %-44s %14.3f\n", "", "plain decode + BGR24 CPU ms, at 25 fps",
                    streaming.plainPacedMsPerFrame);
        std::printf("%-10s   %-44s %14.3f\n", "", "plain decode + BGR24 CPU ms, back to back",
                    streaming.plainMsPerFrame);
    }
    std::printf("%-10s %s\n", "latency", "last byte on the socket to picture ready");
    std::printf("%-10s   %-44s %11.1f ms\n", "", "frame interval at 25 fps", intervalMs);
    PrintLatency("median, sender's socket as the simulator's", latency);
    PrintLatency("median, sender's socket with TCP_NODELAY", latencyNoDelay);
    std::printf("%-10s %-46s %14s  %s\n", "pipeline", "plain CPU / viewer CPU per frame",
                "tavik-bench-video", ">= 0.95");

    std::printf(
        "\nidle: tavik-cli watch against the in-process simulator with no media, so it logs\n"
        "  in and then receives nothing. Its CPU clock (all threads, from the kernel) is read\n"
        "  when it prints its first once-a-second report, a second after it logged in and\n"
        "  selected the channel, and again 10 s later while it still runs: start-up is not\n"
        "  in the window.\n"
        "streaming: tavik-cli watch --seconds %d on recorded D1 H.264 frames that the\n"
        "  simulator replays at %d fps (so it encodes nothing beside the CLI).\n"
        "  Connected: its CPU clock (all threads, from the kernel) read as its first\n"
        "  once-a-second report comes and again at its last one read while it still runs,\n"
        "  over the frames the reports in between say were decoded; this is the figure held\n"
        "  to the goal. Whole run: user + system time of the process from wait4 (start-up\n"
        "  and log-in included) over the frames its 'total' line says were decoded. Each is\n"
        "  divided by the CPU time of one thread decoding (libavcodec, one thread) and\n"
        "  converting to BGR24 the same frames from memory, per frame: paced at 25 fps as\n"
        "  the CLI decodes (the figure held to the goal: between frames the caches cool,\n"
        "  for both), and back to back (median of %d passes, caches warm).\n"
        "latency: a sender paced at %d fps by the clock replays %d recorded D1 frames over\n"
        "  loopback and notes when each frame's last byte was written; a worker thread runs\n"
        "  StartLive and then the display step on a LinkManager connection and notes when\n"
        "  FetchFrame returned each picture. Frames are matched by a frame number carried in\n"
        "  the time stamp. By design the newest frame stays queued until the next arrives,\n"
        "  so expect about one frame interval (%.0f ms) plus the display loop's pauses and\n"
        "  the decode. Two runs: the sender's socket as the simulator's, where Nagle's\n"
        "  algorithm may hold a frame's last small writes until the viewer acknowledges the\n"
        "  data before them (a delayed acknowledgement waits up to 40 ms); and with\n"
        "  TCP_NODELAY on the sender, which leaves the viewer's own part.\n"
        "pipeline: printed by tavik-bench-video (plain decode CPU over the viewer's pipeline\n"
        "  CPU per frame).\n",
        kStreamCliSeconds, bench::kFps, bench::kPlainPasses, bench::kFps, kLatencyFrames + 1,
        intervalMs);
    return 0;
}
