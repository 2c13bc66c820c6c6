// What the RTSP bridge costs: its CPU per D1 stream at 25 fps with one client and with ten
// on one path, the time from a picture's last byte from the DVR to the picture leaving the
// bridge, sixteen CIF channels of four DVRs served to sixteen clients at once (frames each
// client got against those its DVR sent, and the bridge's resident memory), and how long a
// client joining a running path waits for its first picture.
//
// The bridge runs in a process of its own that holds nothing else (this program started
// again with --serve), so its CPU time and resident memory are the bridge's alone: its main
// loop, the RTSP server's threads and pool, the links' receive and supervisor threads and
// the clients' GStreamer pipelines on the server side. The simulated DVRs and the RTSP
// clients (GStreamer's rtspsrc playing both tracks) run in this first process and are not
// counted. Both processes read the same clock (NowMs, CLOCK_MONOTONIC), so a picture's
// arrival at the bridge and its whole access unit at a client compare directly.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "bridge/LibavRtspClient.h"
#include "bridge/RtspBridge.h"
#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "dvr-sim/EncodedVideoSource.h"
#include "link/FrameImage.h"
#include "platform/Clock.h"
#include "platform/Log.h"

extern char** environ;

namespace tavik::bench {
namespace {

constexpr int kResolutionCif = 2;
constexpr uint32_t kStartLimitMs = 30000;  // a link made and a first picture, on a busy machine
constexpr uint32_t kReplyLimitMs = 30000;  // the bridge process answering a command
constexpr int kWarmFrames = 50;            // pictures every client has before a measurement
constexpr int kMeasuredFrames = 375;       // 15 s at 25 fps
constexpr int kWallFrames = 500;           // 20 s at 25 fps, per channel
constexpr int kJoins = 8;
constexpr size_t kMaxHanded = 200000;

// Everything that waits in this process waits here, woken by whatever it waits for.
struct Progress {
    std::mutex lock;
    std::condition_variable changed;

    void Notify() {
        std::lock_guard<std::mutex> guard(lock);
        changed.notify_all();
    }
    // False when done() did not come true within limitMs.
    bool WaitFor(const std::function<bool()>& done, uint32_t limitMs) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(limitMs), done);
    }
};

Progress progress;

// A picture somewhere on its way: when it was there (NowMs) and whether it is a key frame.
struct Unit {
    uint32_t atMs = 0;
    bool key = false;
};

bool Before(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) < 0;
}

// ---------------------------------------------------------------------------------------
// The bridge's process.

// A thread's name with its numbers taken out, so the threads of every client's pipeline
// ("appsrc3:src", "appsrc7:src") add up under one name.
std::string Kind(const std::string& name) {
    std::string kind;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] >= '0' && name[i] <= '9') {
            if (i == 0 || name[i - 1] < '0' || name[i - 1] > '9') {
                kind += 'N';
            }
        } else {
            kind += name[i];
        }
    }
    return kind;
}

uint64_t ProcessCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& t) {
        return static_cast<uint64_t>(t.tv_sec) * 1000000000ull +
               static_cast<uint64_t>(t.tv_usec) * 1000ull;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Serves the DVRs given as PORT/CHANNELS, one argument each, and answers the first
// process's commands on stdin, one a line: "mark" starts a measurement, "report" prints
// what the bridge spent since, every picture it handed over and its memory; "quit" or
// the end of stdin ends it.
int Serve(int argc, char** argv) {
    SetLogLevel(LogLevel::Error);
    gst_init(nullptr, nullptr);
    const long baseKb = StatusKb("VmRSS:");
    bridge::DvrCatalog catalog;
    for (int i = 0; i < argc; ++i) {
        unsigned port = 0;
        int channels = 0;
        if (std::sscanf(argv[i], "%u/%d", &port, &channels) != 2) {
            std::fprintf(stderr, "tavik-bench-bridge: bad DVR %s\n", argv[i]);
            return 2;
        }
        catalog.Add("Bench " + std::to_string(i + 1), "127.0.0.1", port, "", channels);
    }

    std::mutex handedLock;
    std::vector<bridge::HandedFrame> handed;  // handedLock
    bridge::BridgeSettings settings;
    settings.port = 0;
    settings.onVideoHanded = [&](const bridge::HandedFrame& frame) {
        std::lock_guard<std::mutex> guard(handedLock);
        if (handed.size() < kMaxHanded) {
            handed.push_back(frame);
        }
    };
    bridge::RtspBridge server(settings, std::move(catalog));
    std::string error;
    if (!server.Start(&error)) {
        std::printf("failed %s\n", error.c_str());
        return 1;
    }
    std::printf("port %u\n", server.port());
    std::fflush(stdout);

    uint64_t cpuAtMark = ProcessCpuNs();
    auto wallAtMark = Clock::now();
    ThreadSamples threadsAtMark = SampleThreads();
    for (std::string command; std::getline(std::cin, command) && command != "quit";) {
        if (command == "mark") {
            {
                std::lock_guard<std::mutex> guard(handedLock);
                handed.clear();
            }
            threadsAtMark = SampleThreads();
            wallAtMark = Clock::now();
            cpuAtMark = ProcessCpuNs();
            std::printf("ok\n");
        } else if (command == "report") {
            const uint64_t cpu = ProcessCpuNs() - cpuAtMark;
            const double wall = Seconds(wallAtMark);
            const ThreadSamples now = SampleThreads();
            std::vector<bridge::HandedFrame> frames;
            {
                std::lock_guard<std::mutex> guard(handedLock);
                frames.swap(handed);
            }
            std::printf("cpu %llu %.0f\n", static_cast<unsigned long long>(cpu), wall * 1e9);
            struct NameSum {
                uint64_t runNs = 0;
                long wakes = 0;
                int threads = 0;
            };
            std::map<std::string, NameSum> byName;
            for (const auto& entry : now) {
                const ThreadSample spent = SpentBy(entry.first, threadsAtMark, now);
                NameSum& sum = byName[Kind(spent.name)];
                sum.runNs += spent.runNs;
                sum.wakes += spent.wakes;
                ++sum.threads;
            }
            for (const auto& [name, sum] : byName) {
                std::printf("thread %llu %ld %d %s\n", static_cast<unsigned long long>(sum.runNs),
                            sum.wakes, sum.threads, name.c_str());
            }
            std::printf("rss %ld %ld %ld\n", StatusKb("VmRSS:"), StatusKb("VmHWM:"), baseKb);
            for (const bridge::HandedFrame& f : frames) {
                std::printf("handed %d %d %u %u %d %d\n", f.place, f.channel, f.arrivalMs,
                            f.handedMs, f.key ? 1 : 0, f.clients);
            }
            std::printf("end\n");
        } else {
            std::printf("unknown %s\n", command.c_str());
        }
        std::fflush(stdout);
    }
    server.Stop();
    return 0;
}

// ---------------------------------------------------------------------------------------
// The first process: DVRs, clients, and the bridge's process steered through two pipes.

struct Report {
    double cpuNs = 0;
    double wallNs = 0;
    struct Thread {
        std::string name;
        uint64_t runNs = 0;
        long wakes = 0;
        int count = 0;
    };
    std::vector<Thread> threads;
    long rssKb = 0;
    long hwmKb = 0;
    long baseKb = 0;
    std::vector<bridge::HandedFrame> handed;
};

class BridgeProcess {
public:
    BridgeProcess() = default;
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;
    ~BridgeProcess() { Quit(); }

    // Starts the bridge on the DVRs ("PORT/CHANNELS" each); its port, or 0.
    uint16_t Start(const std::vector<std::string>& dvrs) {
        int commands[2];
        int answers[2];
        if (pipe2(commands, O_CLOEXEC) != 0) {
            return 0;
        }
        if (pipe2(answers, O_CLOEXEC) != 0) {
            close(commands[0]);
            close(commands[1]);
            return 0;
        }
        std::vector<std::string> args = {"tavik-bench-bridge", "--serve"};
        args.insert(args.end(), dvrs.begin(), dvrs.end());
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, commands[0], 0);
        posix_spawn_file_actions_adddup2(&actions, answers[1], 1);
        // By its own path rather than /proc/self/exe, so its threads carry the program's name.
        char self[PATH_MAX] = {};
        const bool found = readlink("/proc/self/exe", self, sizeof self - 1) > 0;
        const bool started =
            found && posix_spawn(&pid_, self, &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        close(commands[0]);
        close(answers[1]);
        toBridge_ = commands[1];
        fromBridge_ = answers[0];
        if (!started) {
            pid_ = -1;
            return 0;
        }
        std::string line;
        unsigned port = 0;
        if (!ReadLine(&line, kStartLimitMs) || std::sscanf(line.c_str(), "port %u", &port) != 1) {
            std::printf("  the bridge did not start: %s\n", line.c_str());
            return 0;
        }
        return static_cast<uint16_t>(port);
    }

    bool Mark() {
        std::string line;
        return Send("mark") && ReadLine(&line, kReplyLimitMs) && line == "ok";
    }

    bool Collect(Report* report) {
        if (!Send("report")) {
            return false;
        }
        for (std::string line; ReadLine(&line, kReplyLimitMs);) {
            if (line == "end") {
                return true;
            }
            std::istringstream in(line);
            std::string kind;
            in >> kind;
            if (kind == "cpu") {
                in >> report->cpuNs >> report->wallNs;
            } else if (kind == "thread") {
                Report::Thread t;
                in >> t.runNs >> t.wakes >> t.count;
                std::getline(in >> std::ws, t.name);
                report->threads.push_back(t);
            } else if (kind == "rss") {
                in >> report->rssKb >> report->hwmKb >> report->baseKb;
            } else if (kind == "handed") {
                bridge::HandedFrame f;
                int key = 0;
                in >> f.place >> f.channel >> f.arrivalMs >> f.handedMs >> key >> f.clients;
                f.key = key != 0;
                report->handed.push_back(f);
            }
        }
        return false;
    }

    void Quit() {
        if (toBridge_ >= 0) {
            Send("quit");
            close(toBridge_);
            toBridge_ = -1;
        }
        if (pid_ > 0) {
            // Stop closes every client and link within the link's limits; past them it is
            // stuck and is ended. Its output ends as it exits.
            std::string ignored;
            while (ReadLine(&ignored, kReplyLimitMs)) {
            }
            if (!ended_) {
                kill(pid_, SIGKILL);
            }
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (fromBridge_ >= 0) {
            close(fromBridge_);
            fromBridge_ = -1;
        }
    }

private:
    bool Send(const std::string& command) {
        const std::string line = command + "\n";
        return write(toBridge_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }

    // The next line from the bridge within limitMs; false at its end (ended_) or the limit.
    bool ReadLine(std::string* line, uint32_t limitMs) {
        line->clear();
        const uint32_t start = NowMs();
        for (;;) {
            const size_t newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                *line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return true;
            }
            const uint32_t spent = ElapsedMs(start, NowMs());
            if (spent >= limitMs) {
                return false;
            }
            pollfd fd{fromBridge_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(limitMs - spent)) <= 0) {
                return false;
            }
            char chunk[65536];
            const ssize_t got = read(fromBridge_, chunk, sizeof chunk);
            if (got <= 0) {
                ended_ = got == 0;
                return false;
            }
            buffer_.append(chunk, static_cast<size_t>(got));
        }
    }

    pid_t pid_ = -1;
    int toBridge_ = -1;
    int fromBridge_ = -1;
    std::string buffer_;
    bool ended_ = false;  // its output has ended: it exits
};

// The simulator's own video, noting when each channel's pictures were made: with the
// bridge the one viewer of each channel, each picture is sent as soon as it is made.
struct MadeLog {
    std::mutex lock;
    std::map<int, std::vector<Unit>> made;  // lock; by channel
};

class NotingVideoSource final : public sim::VideoSource {
public:
    NotingVideoSource(const sim::MediaFormat& format, int resolutionCode, MadeLog& log)
        : inner_(format, resolutionCode), log_(log) {}

    bool NextFrame(const sim::VideoRequest& request, sim::VideoFrame* frame) override {
        if (!inner_.NextFrame(request, frame) || frame->image.size() < kImageData) {
            return false;
        }
        {
            std::lock_guard<std::mutex> guard(log_.lock);
            const bool key = FrameKind(ReadLe32(frame->image.data() + kImageChunkWord)) == 0;
            log_.made[request.channel].push_back({NowMs(), key});
        }
        progress.Notify();
        return true;
    }

private:
    sim::EncodedVideoSource inner_;
    MadeLog& log_;
};

struct Dvr {
    MadeLog made;
    std::unique_ptr<sim::DvrSimulator> simulator;

    Dvr(int channels, int resolutionCode) {
        sim::DvrSimOptions options;
        options.channels = channels;
        options.resolutionCode = resolutionCode;
        options.fps = kFps;
        options.media = sim::MakeDefaultMedia(options);
        options.media.video = [this, resolutionCode](const sim::MediaFormat& format) {
            return std::unique_ptr<sim::VideoSource>(
                std::make_unique<NotingVideoSource>(format, resolutionCode, made));
        };
        simulator = std::make_unique<sim::DvrSimulator>(options);
    }

    std::vector<Unit> Made(int channel) {
        std::lock_guard<std::mutex> guard(made.lock);
        return made.made[channel];
    }

    size_t MadeSince(int channel, uint32_t fromMs) {
        std::lock_guard<std::mutex> guard(made.lock);
        const auto& units = made.made[channel];
        return static_cast<size_t>(std::count_if(
            units.begin(), units.end(), [&](const Unit& u) { return !Before(u.atMs, fromMs); }));
    }
};

// GStreamer's RTSP client playing both tracks of a path over TCP, noting when each whole
// H.264 access unit came and whether it was a key frame; the sound is depayloaded and
// dropped.
class Client {
public:
    Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client() {
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            gst_object_unref(pipeline_);
        }
    }

    bool Start(const std::string& url) {
        startMs_ = NowMs();
        pipeline_ = gst_pipeline_new("client");
        GstElement* source = gst_element_factory_make("rtspsrc", "source");
        if (source == nullptr) {
            return false;
        }
        g_object_set(source, "location", url.c_str(), "latency", 0, nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "protocols", "tcp");
        gst_bin_add(GST_BIN(pipeline_), source);
        g_signal_connect(source, "pad-added", G_CALLBACK(&Client::PadAdded), this);
        return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

    uint32_t startMs() const { return startMs_; }
    size_t count() const { return count_.load(); }
    std::vector<Unit> units() {
        std::lock_guard<std::mutex> guard(lock_);
        return units_;
    }
    // When the first unit came; 0 until it did.
    uint32_t firstMs() {
        std::lock_guard<std::mutex> guard(lock_);
        return units_.empty() ? 0 : units_.front().atMs;
    }

private:
    static void PadAdded(GstElement*, GstPad* pad, gpointer data) {
        auto* self = static_cast<Client*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        const char* media = caps != nullptr
                                ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media")
                                : nullptr;
        const bool video = media != nullptr && std::string(media) == "video";
        if (caps != nullptr) {
            gst_caps_unref(caps);
        }
        GstElement* bin = gst_parse_bin_from_description(
            video ? "rtph264depay ! video/x-h264,alignment=au ! appsink name=sink sync=false"
                  : "fakesink sync=false async=false",
            TRUE, nullptr);
        if (video) {
            GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
            GstAppSinkCallbacks callbacks{};
            callbacks.new_sample = &Client::NewVideo;
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, self, nullptr);
            gst_object_unref(sink);
        }
        gst_bin_add(GST_BIN(self->pipeline_), bin);
        gst_element_sync_state_with_parent(bin);
        GstPad* input = gst_element_get_static_pad(bin, "sink");
        gst_pad_link(pad, input);
        gst_object_unref(input);
    }

    static GstFlowReturn NewVideo(GstAppSink* sink, gpointer data) {
        auto* self = static_cast<Client*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        const uint32_t now = NowMs();
        const bool key =
            !GST_BUFFER_FLAG_IS_SET(gst_sample_get_buffer(sample), GST_BUFFER_FLAG_DELTA_UNIT);
        gst_sample_unref(sample);
        {
            std::lock_guard<std::mutex> guard(self->lock_);
            self->units_.push_back({now, key});
        }
        self->count_.fetch_add(1);
        progress.Notify();
        return GST_FLOW_OK;
    }

    GstElement* pipeline_ = nullptr;
    uint32_t startMs_ = 0;
    std::atomic<size_t> count_{0};  // the video sink's streaming thread counts
    std::mutex lock_;
    std::vector<Unit> units_;  // lock_
};

std::string Url(uint16_t port, int place, int channel) {
    return "rtsp://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(place) + "/" +
           std::to_string(channel);
}

std::vector<Client*> Pointers(const std::vector<std::unique_ptr<Client>>& clients) {
    std::vector<Client*> pointers;
    for (const auto& c : clients) {
        pointers.push_back(c.get());
    }
    return pointers;
}

// Waits until every client has at least `more` units beyond what it had at the call.
bool WaitForMore(const std::vector<Client*>& clients, size_t more, uint32_t limitMs) {
    std::vector<size_t> from;
    for (const auto& c : clients) {
        from.push_back(c->count());
    }
    return progress.WaitFor(
        [&] {
            for (size_t i = 0; i < clients.size(); ++i) {
                if (clients[i]->count() < from[i] + more) {
                    return false;
                }
            }
            return true;
        },
        limitMs);
}

double CpuPercent(const Report& report) {
    return report.wallNs > 0 ? report.cpuNs / report.wallNs * 100.0 : 0;
}

// The bridge process's threads by name. Each client has two "video:src" threads (its
// pipeline's, from the source through the parser to the payloader, and the server's that
// writes the packets to the client's connection) and two "audio:src"; "tavik-receive" is
// the DVR link's.
void PrintThreads(const Report& report) {
    std::printf(
        "    by thread (name: threads, %% of one core, wake-ups/s; video:src and audio:src: "
        "two each per client, its pipeline and its sender):");
    std::vector<Report::Thread> threads = report.threads;
    std::sort(threads.begin(), threads.end(),
              [](const auto& a, const auto& b) { return a.runNs > b.runNs; });
    int shown = 0;
    for (const Report::Thread& t : threads) {
        if (t.runNs == 0 && t.wakes == 0) {
            continue;
        }
        std::printf("%s %s: %d, %.2f, %.0f", shown % 3 == 0 ? "\n     " : ";", t.name.c_str(),
                    t.count, static_cast<double>(t.runNs) / report.wallNs * 100.0,
                    static_cast<double>(t.wakes) / (report.wallNs / 1e9));
        ++shown;
    }
    std::printf("\n");
}

// The CPU of one D1 stream with its clients; the figure.
double PrintCpu(const Report& report, int clients, double goalPercent) {
    std::printf(
        "  bridge CPU: %.2f %% of one core for the D1 stream with %d client%s (over %.1f s)"
        "   goal <= %.0f %%\n",
        CpuPercent(report), clients, clients == 1 ? "" : "s", report.wallNs / 1e9, goalPercent);
    PrintThreads(report);
    return CpuPercent(report);
}

// goal: what the figure is held against, or empty.
void PrintMemory(const Report& report, const char* goal) {
    std::printf(
        "  bridge resident memory: %.1f MB now, %.1f MB at its peak (%.1f MB of it before "
        "the bridge started: libraries and GStreamer's registry)%s\n",
        static_cast<double>(report.rssKb) / 1024.0, static_cast<double>(report.hwmKb) / 1024.0,
        static_cast<double>(report.baseKb) / 1024.0, goal);
}

// What one client's units tell of the way through the bridge.
struct Pairing {
    std::vector<uint32_t> ms;  // the DVR's last byte to the client's whole access unit
    size_t keys = 0;           // pairs of which either is a key frame
    size_t keysAgree = 0;      // of them, pairs of two key frames
    size_t unpaired = 0;       // units before a key frame set the pairing, or after it broke
};

// Pairs a client's units in [fromMs, untilMs) with the pictures the bridge handed over
// (in order, of one path): its first key frame with the last key frame to arrive before
// it came (key frames are ten pictures apart, the way a few ms), and each unit after it
// with the next picture. A unit that came before its picture arrived shows the pairing
// broke (a picture lost between): it starts again at the next key frame. Key frames
// that meet key frames show the pairing held.
void Pair(const std::vector<Unit>& units, const std::vector<bridge::HandedFrame>& handed,
          uint32_t fromMs, uint32_t untilMs, Pairing* out) {
    size_t next = handed.size();  // the picture the next unit is; none until a key frame
    for (const Unit& unit : units) {
        if (Before(unit.atMs, fromMs) || !Before(unit.atMs, untilMs)) {
            continue;
        }
        if (next < handed.size() && Before(unit.atMs, handed[next].arrivalMs)) {
            next = handed.size();
        }
        if (next >= handed.size() && unit.key) {
            for (size_t i = 0; i < handed.size() && !Before(unit.atMs, handed[i].arrivalMs); ++i) {
                next = handed[i].key ? i : next;
            }
        }
        if (next >= handed.size()) {
            ++out->unpaired;
            continue;
        }
        const bridge::HandedFrame& picture = handed[next++];
        out->ms.push_back(ElapsedMs(picture.arrivalMs, unit.atMs));
        if (unit.key || picture.key) {
            ++out->keys;
            out->keysAgree += unit.key == picture.key ? 1 : 0;
        }
    }
}

// The way through the bridge for one path: arrival to handed from the feed's hook, and
// arrival to a client having the whole access unit.
void PrintLatency(const Report& report, const std::vector<std::unique_ptr<Client>>& clients,
                  uint32_t fromMs, uint32_t untilMs) {
    std::vector<uint32_t> handedMs;
    std::vector<uint32_t> pipelines;
    for (const bridge::HandedFrame& f : report.handed) {
        handedMs.push_back(ElapsedMs(f.arrivalMs, f.handedMs));
        pipelines.push_back(static_cast<uint32_t>(f.clients));
    }
    Pairing pairing;
    for (const auto& client : clients) {
        Pair(client->units(), report.handed, fromMs, untilMs, &pairing);
    }
    std::printf(
        "  last byte from the DVR -> handed to every client's source (%zu pictures, each to "
        "%.0f client pipelines): median %.0f ms, 95th %.0f ms   goal <= 5 ms median\n",
        handedMs.size(), Percentile(pipelines, 0.5), Percentile(handedMs, 0.5),
        Percentile(handedMs, 0.95));
    std::printf(
        "  last byte from the DVR -> whole access unit at the client (%zu units): median %.0f "
        "ms, 95th %.0f ms (key frames met by key frames: %zu of %zu; left unpaired, before the "
        "first key frame or after a break: "
        "%zu)\n",
        pairing.ms.size(), Percentile(pairing.ms, 0.5), Percentile(pairing.ms, 0.95),
        pairing.keysAgree, pairing.keys, pairing.unpaired);
}

// What reached one end of those sent from the other, counted over whole stretches from
// one key frame to the next, so neither end's timing can move a picture in or out.
struct Delivery {
    size_t sent = 0;
    size_t got = 0;
};

// Each key frame that came in [fromMs, untilMs) is paired with the last key frame sent
// before it came (key frames are ten pictures apart, the way a few ms); from one such pair
// to the next, the pictures sent and those that came are counted. A key frame lost on the
// way only makes a stretch longer.
Delivery Count(const std::vector<Unit>& sent, const std::vector<Unit>& got, uint32_t fromMs,
               uint32_t untilMs) {
    Delivery delivery;
    size_t lastGot = got.size();
    size_t lastSent = sent.size();
    for (size_t g = 0; g < got.size(); ++g) {
        if (!got[g].key || Before(got[g].atMs, fromMs) || !Before(got[g].atMs, untilMs)) {
            continue;
        }
        size_t s = sent.size();
        for (size_t i = 0; i < sent.size() && !Before(got[g].atMs, sent[i].atMs); ++i) {
            s = sent[i].key ? i : s;
        }
        if (s == sent.size() || (lastSent != sent.size() && s <= lastSent)) {
            continue;
        }
        if (lastGot != got.size()) {
            delivery.sent += s - lastSent;
            delivery.got += g - lastGot;
        }
        lastGot = g;
        lastSent = s;
    }
    return delivery;
}

// One D1 path: one client, clients joining it, then ten clients.
void RunOnePath() {
    std::printf(
        "\nOne D1 path (720x576, 25 fps), clients of GStreamer's rtspsrc playing both tracks\n");
    Dvr dvr(1, kResolutionD1);
    const int dvrPort = dvr.simulator->Start();
    if (dvrPort <= 0) {
        std::printf("  the DVR did not start\n");
        return;
    }
    BridgeProcess bridge;
    const uint16_t port = bridge.Start({std::to_string(dvrPort) + "/1"});
    if (port == 0) {
        return;
    }
    const std::string url = Url(port, 1, 1);
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(std::make_unique<Client>());
    if (!clients[0]->Start(url) || !WaitForMore(Pointers(clients), kWarmFrames, kStartLimitMs)) {
        std::printf("  the first client got no pictures\n");
        return;
    }

    // The bridge's CPU with the clients there are; negative when it could not be had.
    const auto measure = [&](int goalPercent) {
        Report report;
        if (!bridge.Mark()) {
            std::printf("  the bridge did not answer\n");
            return -1.0;
        }
        const uint32_t from = NowMs();
        if (!WaitForMore(Pointers(clients), kMeasuredFrames,
                         kStartLimitMs + kMeasuredFrames * 80)) {
            std::printf("  (the clients fell short of %d pictures)\n", kMeasuredFrames);
        }
        const uint32_t until = NowMs();
        if (!bridge.Collect(&report)) {
            std::printf("  the bridge did not report\n");
            return -1.0;
        }
        const double percent = PrintCpu(report, static_cast<int>(clients.size()), goalPercent);
        PrintLatency(report, clients, from, until);
        PrintMemory(report, "");
        return percent;
    };
    const double alone = measure(2);
    if (alone < 0) {
        return;
    }

    // Each joins a few pictures after the one before, so they fall at different places
    // between two key frames.
    std::vector<uint32_t> waits;
    int keyFirst = 0;
    for (int j = 0; j < kJoins; ++j) {
        WaitForMore({clients[0].get()}, 3 + static_cast<size_t>(j * 3) % 7, kStartLimitMs);
        Client joiner;
        if (joiner.Start(url) &&
            progress.WaitFor([&] { return joiner.count() > 0; }, kStartLimitMs)) {
            waits.push_back(ElapsedMs(joiner.startMs(), joiner.firstMs()));
            keyFirst += joiner.units().front().key ? 1 : 0;
        }
    }
    std::printf(
        "  a client joining the running path, from its connect to its first whole access unit: "
        "median %.0f ms, worst %.0f ms over %zu of %d joins (a key frame first: %d)   goal <= "
        "500 ms\n",
        Percentile(waits, 0.5), waits.empty() ? 0.0 : Percentile(waits, 1.0), waits.size(), kJoins,
        keyFirst);
    // A player's whole wait: libavformat's RTSP client with its probing of the streams,
    // and the first picture decoded by libavcodec.
    std::vector<uint32_t> decoded;
    std::vector<uint32_t> opened;
    for (int j = 0; j < kJoins; ++j) {
        WaitForMore({clients[0].get()}, 3 + static_cast<size_t>(j * 3) % 7, kStartLimitMs);
        const uint32_t start = NowMs();
        test::LibavRtspClient player;
        if (player.Open(url, static_cast<int>(kStartLimitMs)) != 0) {
            continue;
        }
        const uint32_t open = ElapsedMs(start, NowMs());
        test::LibavRtspClient::Picture picture;
        if (player.NextPicture(&picture, static_cast<int>(kStartLimitMs))) {
            decoded.push_back(ElapsedMs(start, NowMs()));
            opened.push_back(open);
        }
    }
    std::printf(
        "  the same through libavformat's RTSP client, to its first picture decoded: median "
        "%.0f ms, worst %.0f ms over %zu of %d joins (of it the open with libavformat's probing "
        "of the streams: median %.0f ms)\n",
        Percentile(decoded, 0.5), decoded.empty() ? 0.0 : Percentile(decoded, 1.0), decoded.size(),
        kJoins, Percentile(opened, 0.5));

    std::printf("\n  ten clients on the same path:\n");
    while (clients.size() < 10) {
        clients.push_back(std::make_unique<Client>());
        clients.back()->Start(url);
    }
    if (!WaitForMore(Pointers(clients), kWarmFrames, kStartLimitMs)) {
        std::printf("  not every client got pictures\n");
        return;
    }
    const double ten = measure(3);
    if (ten >= 0) {
        std::printf("  each client beyond the first: %.2f %% of one core\n", (ten - alone) / 9);
    }
}

// Sixteen CIF channels, four DVRs of four, each channel played by one client.
void RunSixteenChannels() {
    constexpr int kDvrs = 4;
    constexpr int kChannels = 4;
    std::printf(
        "\nSixteen channels at once: %d DVRs of %d CIF channels (352x288, 25 fps), one client "
        "each\n",
        kDvrs, kChannels);
    std::vector<std::unique_ptr<Dvr>> dvrs;
    std::vector<std::string> served;  // each DVR as PORT/CHANNELS
    for (int d = 0; d < kDvrs; ++d) {
        dvrs.push_back(std::make_unique<Dvr>(kChannels, kResolutionCif));
        const int dvrPort = dvrs.back()->simulator->Start();
        if (dvrPort <= 0) {
            std::printf("  a DVR did not start\n");
            return;
        }
        served.push_back(std::to_string(dvrPort) + "/" + std::to_string(kChannels));
    }
    BridgeProcess bridge;
    const uint16_t port = bridge.Start(served);
    if (port == 0) {
        return;
    }
    std::vector<std::unique_ptr<Client>> clients;
    for (int d = 0; d < kDvrs; ++d) {
        for (int c = 1; c <= kChannels; ++c) {
            clients.push_back(std::make_unique<Client>());
            clients.back()->Start(Url(port, d + 1, c));
        }
    }
    if (!WaitForMore(Pointers(clients), kWarmFrames, 2 * kStartLimitMs)) {
        std::printf("  not every client got pictures\n");
        return;
    }
    if (!bridge.Mark()) {
        std::printf("  the bridge did not answer\n");
        return;
    }
    const uint32_t from = NowMs();
    const auto madeEnough = [&] {
        for (auto& dvr : dvrs) {
            for (int c = 1; c <= kChannels; ++c) {
                if (dvr->MadeSince(c, from) < static_cast<size_t>(kWallFrames)) {
                    return false;
                }
            }
        }
        return true;
    };
    if (!progress.WaitFor(madeEnough, kStartLimitMs + kWallFrames * 80)) {
        std::printf("  (the DVRs fell short of %d pictures a channel)\n", kWallFrames);
    }
    const uint32_t until = NowMs();
    Report report;
    if (!bridge.Collect(&report)) {
        std::printf("  the bridge did not report\n");
        return;
    }
    std::printf(
        "  pictures each client got of those its DVR sent over %.1f s, from key frame to key "
        "frame (and those the bridge handed to the client's source):\n",
        static_cast<double>(ElapsedMs(from, until)) / 1000.0);
    std::map<std::pair<int, int>, std::vector<Unit>> handed;
    for (const bridge::HandedFrame& f : report.handed) {
        handed[{f.place, f.channel}].push_back({f.arrivalMs, f.key});
    }
    double worst = 100.0;
    std::string worstPath;
    for (int d = 0; d < kDvrs; ++d) {
        std::printf("   ");
        for (int c = 1; c <= kChannels; ++c) {
            Client& client = *clients[static_cast<size_t>(d * kChannels + c - 1)];
            const std::vector<Unit> made = dvrs[static_cast<size_t>(d)]->Made(c);
            const Delivery toClient = Count(made, client.units(), from, until);
            const Delivery toBridge = Count(made, handed[{d + 1, c}], from, until);
            const double part = toClient.sent > 0 ? 100.0 * static_cast<double>(toClient.got) /
                                                        static_cast<double>(toClient.sent)
                                                  : 0;
            const std::string path = std::to_string(d + 1) + "/" + std::to_string(c);
            if (part < worst || worstPath.empty()) {
                worst = part;
                worstPath = path;
            }
            std::printf(" %s: %zu of %zu (%zu of %zu);", path.c_str(), toClient.got, toClient.sent,
                        toBridge.got, toBridge.sent);
        }
        std::printf("\n");
    }
    std::printf("  worst client: %.1f %% of the frames sent (path %s)   goal >= 99 %%\n", worst,
                worstPath.c_str());
    std::printf("  bridge CPU: %.1f %% of one core for all sixteen (%.2f %% per CIF stream)\n",
                CpuPercent(report), CpuPercent(report) / 16);
    PrintThreads(report);
    PrintMemory(report, "   goal <= 60 MB");
}

}  // namespace
}  // namespace tavik::bench

int main(int argc, char** argv) {
    using namespace tavik::bench;
    if (argc >= 2 && std::strcmp(argv[1], "--serve") == 0) {
        return Serve(argc - 2, argv + 2);
    }
    tavik::SetLogLevel(tavik::LogLevel::Error);
    // A bridge process that died is reported by its missing answers, not by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    gst_init(nullptr, nullptr);
    std::printf(
        "tavik-bench-bridge: the RTSP bridge runs in a process of its own; its CPU and memory "
        "are that process's (main loop, RTSP server threads and pool, link receive and "
        "supervisor threads, server-side GStreamer pipelines), the simulated DVRs and the "
        "clients are not counted\n");
    RunOnePath();
    RunSixteenChannels();
    return 0;
}
