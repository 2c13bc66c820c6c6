// What the viewer window costs: CPU per frame of the whole window showing a D1 stream at
// 25 fps in its 480 x 360 video area (receive, decode, one conversion straight to the
// painted 32-bit picture, and painting, on Qt's offscreen platform), beside plain
// single-thread libavcodec decoding with a BGR24 conversion of the same frames; and the
// CPU of a window that is connected to a DVR sending nothing; and what full screen costs
// the display thread: decoding and converting each D1 picture, fitted to a 1920 x 1080
// screen, beside the same into the window's 480 x 360 area and a zoomed part of it.
//
// The DVR's end replays the recorded stream over loopback at 25 frames per second, as a
// DVR would; its sending thread is not counted. CPU times come from
// /proc/self/task/*/schedstat, so they hardly depend on what else the machine runs.
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "config/AppPaths.h"
#include "config/ConfigStore.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SoundDevices.h"
#include "viewer/ControlId.h"
#include "viewer/LiveViewWindow.h"
#include "viewer/ViewerController.h"
#include "link/FrameImage.h"
#include "media/PictureTarget.h"
#include "media/VideoDecoder.h"
#include <memory>
#include <vector>

namespace tavik::bench {
namespace {

constexpr int kFrames = 250;
constexpr int kRuns = 3;
constexpr uint32_t kGiveUpMs = 120000;
// Under the five seconds of silence after which the viewer takes the link for lost and
// makes it again.
constexpr int kIdleSeconds = 4;

// CPU nanoseconds each thread of this process has run, by thread id.
uint64_t ThreadRunNs(pid_t tid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(tid));
    unsigned long long run = 0;
    if (FILE* file = std::fopen(path, "r")) {
        if (std::fscanf(file, "%llu", &run) != 1) {
            run = 0;
        }
        std::fclose(file);
    }
    return run;
}

// CPU nanoseconds of the whole process, threads that have ended included.
uint64_t ProcessCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& t) {
        return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_usec) * 1000u;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

uint64_t ProcessRunNs() {
    uint64_t sum = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (tid > 0) {
                sum += ThreadRunNs(tid);
            }
        }
        closedir(tasks);
    }
    return sum;
}

// Counts paints of the video area.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

struct WindowRun {
    double cpuMs = 0;         // whole viewer per frame (all threads but the DVR's sender)
    double guiMs = 0;         // of that, the GUI thread: taking pictures and painting them
    int frames = 0;           // decoded in the timed part
    int paints = 0;           // of the video area in the timed part
    double idlePercent = -1;  // connected, nothing sent: CPU as a share of one core
    double idleSeconds = 0;
    bool idleSilent = false;     // nothing came in the idle part: no link made again
    uint32_t idleSinceLastMs = 0;  // from the DVR's last bytes to the idle part's start
    uintmax_t recordedBytes = 0;  // in the files a recording run wrote
    int recordedFiles = 0;
    std::map<std::string, ThreadSample> threads;      // in the timed part, by thread name
    std::map<std::string, ThreadSample> idleThreads;  // while the DVR is silent, by name
};

// What each thread but the DVR's sender spent between two samples, by thread name (the
// GUI thread, this one, as "GUI").
std::map<std::string, ThreadSample> SpentByName(const ThreadSamples& before,
                                                const ThreadSamples& after, pid_t gui,
                                                pid_t sender) {
    std::map<std::string, ThreadSample> byName;
    for (const auto& [tid, sample] : after) {
        if (tid == sender) {
            continue;
        }
        const ThreadSample spent = SpentBy(tid, before, after);
        ThreadSample& sum = byName[tid == gui ? std::string("GUI") : sample.name];
        sum.runNs += spent.runNs;
        sum.wakes += spent.wakes;
    }
    return byName;
}

// Sleeps until the GUI thread has something to do, as the application's event loop
// does; a timer wakes it now and then to look at the counters.
void RunEvents() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The window connected to a replaying DVR: frames 2 .. N-1 timed (the newest frame stays
// queued until another comes, and the first warms up), then, when idle is asked for,
// kIdleSeconds with the DVR silent.
// With record, the window records the stream (its R key) from the first picture on.
WindowRun RunWindow(const Recording& recording, const std::string& home, bool idle, bool record) {
    WindowRun result;
    ReplayLink dvr;
    const uint16_t port = dvr.Listen();
    if (port == 0) {
        return result;
    }
    const AppPaths paths = AppPaths::ForHome(home);
    std::filesystem::remove(paths.SetupFile());
    {
        DvrList list;
        ConfigStore store(paths.SetupFile(), &list);
        store.Load();
        store.Add(u"Bench DVR", u"127.0.0.1", u"", u"", port, u"", u"", CONNECT_STATIC_IP);
        paths.CreateConfigFolder();
        store.Save();
    }
    viewer::LiveViewWindow window(paths, 480, 800);
    window.show();
    // Pictures wake the GUI thread by themselves; this only ends a wait when none come,
    // seldom enough that the bench's own wake-ups stay out of the viewer's figure.
    QTimer wake;
    wake.start(1000);
    PaintCounter counter;
    window.Control(viewer::ID_VIDEO_AREA)->installEventFilter(&counter);
    viewer::ViewerController& controller = window.controller();

    std::atomic<bool> stop{false};
    std::atomic<bool> sent{false};
    std::atomic<pid_t> senderTid{0};
    std::thread sender([&] {
        senderTid = gettid();
        if (!dvr.Accept(
                kGiveUpMs, [&] { return stop.load(); }, false)) {
            return;
        }
        const auto start = Clock::now();
        for (int k = 0; k < kFrames && !stop; ++k) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * k / kFps));
            if (!dvr.Send(recording.images[static_cast<size_t>(k)], sim::FrameStamp::Now())) {
                return;
            }
        }
        sent = true;
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    controller.ToggleConnection();

    const auto decoded = [&] {
        return static_cast<int>(controller.linkManager()
                                    ->GetVideoStatistics(viewer::ViewerController::kConnectionId)
                                    .framesDecoded);
    };
    const uint32_t begin = NowMs();
    while (decoded() < 1 && ElapsedMs(begin, NowMs()) < kGiveUpMs) {
        RunEvents();
    }
    if (record) {
        controller.ToggleRecording();
    }
    const pid_t gui = gettid();
    const int firstFrame = decoded();
    const int firstPaints = counter.paints;
    const uint64_t firstAll = ProcessRunNs() - ThreadRunNs(senderTid);
    const uint64_t firstGui = ThreadRunNs(gui);
    const ThreadSamples threadsBefore = SampleThreads();
    while (decoded() < kFrames - 1 && ElapsedMs(begin, NowMs()) < kGiveUpMs) {
        RunEvents();
    }
    // The last picture painted: its post is already there, so nothing here waits for an
    // event that may not come (the idle part must begin as the DVR falls silent).
    QCoreApplication::processEvents();
    result.frames = decoded() - firstFrame;
    result.threads = SpentByName(threadsBefore, SampleThreads(), gui, senderTid);
    result.paints = counter.paints - firstPaints;
    if (result.frames > 0) {
        result.cpuMs = static_cast<double>(ProcessRunNs() - ThreadRunNs(senderTid) - firstAll) /
                       1e6 / result.frames;
        result.guiMs = static_cast<double>(ThreadRunNs(gui) - firstGui) / 1e6 / result.frames;
    }
    if (record) {
        controller.ToggleRecording();
        std::error_code ignored;
        for (const auto& file : std::filesystem::directory_iterator(paths.VideoFolder(), ignored)) {
            result.recordedBytes += file.file_size(ignored);
            ++result.recordedFiles;
        }
    }
    if (idle && sent) {
        // Nothing wakes the GUI thread but the viewer's own work: the bench's timer stops.
        wake.stop();
        bool over = false;
        QTimer::singleShot(kIdleSeconds * 1000, [&over] { over = true; });
        LinkManager& link = *controller.linkManager();
        const uint32_t id = viewer::ViewerController::kConnectionId;
        const uint32_t lastReceive = link.GetLinkStatus(id).lastReceiveMs;
        const ThreadSamples idleBefore = SampleThreads();
        const uint64_t before = ProcessCpuNs() - ThreadRunNs(senderTid);
        const auto start = Clock::now();
        while (!over) {
            RunEvents();
        }
        const double seconds = Seconds(start);
        const uint64_t after = ProcessCpuNs() - ThreadRunNs(senderTid);
        // Bytes in the window mean the link was taken for lost and made again.
        result.idleSilent = link.GetLinkStatus(id).lastReceiveMs == lastReceive;
        result.idleSinceLastMs = ElapsedMs(lastReceive, NowMs()) - static_cast<uint32_t>(seconds * 1000);
        result.idleThreads = SpentByName(idleBefore, SampleThreads(), gui, senderTid);
        result.idleSeconds = seconds;
        result.idlePercent = static_cast<double>(after > before ? after - before : 0) / 1e9 /
                             seconds * 100.0;
    }
    stop = true;
    controller.DisconnectDvr();
    sender.join();
    return result;
}

// CPU ms per frame of one thread decoding the recording with the viewer's decoder and
// converting each picture's crop (width 0: whole) into a width x height 32-bit target,
// as the display thread does; from the second frame on. 0 when a frame gave no picture.
double ConvertCpuMsPerFrame(const Recording& recording, int width, int height,
                            const PictureCrop& crop) {
    VideoDecoder decoder;
    constexpr int kModel = 1;  // sends its H.264 data as it is
    if (!decoder.Init(1, kModel)) {
        return 0;
    }
    // Rows padded as the window's are.
    const int stride = PictureTargetStride(width);
    const size_t bytes = static_cast<size_t>(stride) * height + kPictureTargetSlackBytes;
    std::vector<uint8_t> rows(bytes);
    const PictureTarget target{rows.data(), width, height, stride, crop};
    double start = 0;
    for (size_t i = 0; i < recording.images.size(); ++i) {
        if (i == 1) {
            start = ThreadCpuSeconds();
        }
        // The H.264 data as a DVR sends it, which the viewer's decoder takes.
        const std::vector<uint8_t>& image = recording.images[i];
        const uint32_t chunkBytes = ChunkWords(ReadLe32(image.data() + kImageChunkWord)) * 4;
        if (chunkBytes < kChunkOverheadBytes || kImageChunkWord + chunkBytes > image.size() ||
            !decoder.DecodePicture(1, image.data() + kImageData, chunkBytes - kChunkOverheadBytes,
                                   kWidth, kHeight) ||
            !decoder.ScalePicture(target)) {
            return 0;
        }
    }
    return (ThreadCpuSeconds() - start) * 1e3 / static_cast<double>(recording.images.size() - 1);
}

// Each thread's CPU and wake-ups, divided by per (frames or seconds).
void PrintByThread(const char* what, const std::map<std::string, ThreadSample>& threads,
                   double per) {
    std::printf("         %s", what);
    for (const auto& [name, cost] : threads) {
        if ((cost.runNs > 0 || cost.wakes > 0) && per > 0) {
            std::printf("  %s %.3f (%.1f)", name.c_str(),
                        static_cast<double>(cost.runNs) / 1e6 / per,
                        static_cast<double>(cost.wakes) / per);
        }
    }
    std::printf("\n");
}

// The window recording what it shows (its R key), beside the runs above.
void PrintRecordingCost(const Recording& recording, const std::string& home) {
    const WindowRun window = RunWindow(recording, home, false, true);
    std::printf("\nrecording (R) while showing, the same stream without sound:\n");
    if (window.frames <= 0) {
        std::printf("  no pictures\n");
        return;
    }
    std::printf("  window CPU ms per frame: %.3f, %d frames, %d file(s) of %.0f kB\n",
                window.cpuMs, window.frames, window.recordedFiles,
                static_cast<double>(window.recordedBytes) / 1e3);
    PrintByThread("by thread, CPU ms (wake-ups) per frame:", window.threads, window.frames);
}

void PrintFullScreenCost(const Recording& recording) {
    // D1 fitted to 1920 x 1080 keeping its shape: 1350 x 1080.
    const int fitWidth = 1080 * kWidth / kHeight;
    struct Case {
        const char* name;
        int width, height;
        PictureCrop crop;
    };
    const Case cases[] = {
        {"window area 480x360, whole picture", 480, 360, {}},
        {"full screen 1920x1080, fitted", fitWidth, 1080, {}},
        {"full screen, zoomed 8x (90x72 crop)", fitWidth, 1080, {314, 252, 90, 72}},
    };
    std::printf("\ndisplay thread, decode + convert, one thread, CPU ms per frame (lowest of %d):\n",
                kRuns);
    for (const Case& c : cases) {
        double best = 1e9;
        for (int run = 0; run < kRuns; ++run) {
            const double ms = ConvertCpuMsPerFrame(recording, c.width, c.height, c.crop);
            if (ms > 0) {
                best = std::min(best, ms);
            }
        }
        if (best >= 1e9) {
            std::printf("  %-38s no pictures\n", c.name);
        } else {
            std::printf("  %-38s %4dx%-4d %8.3f\n", c.name, c.width, c.height, best);
        }
    }
}

}  // namespace
}  // namespace tavik::bench

int main() {
    using namespace tavik;
    using namespace tavik::bench;
    SetLogLevel(LogLevel::Error);
    SoundDevices::SetOutputName(SoundDevices::kNoDevice);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "tavik-bench-window";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    Recording recording;
    if (!Record(kFrames, &recording)) {
        std::fprintf(stderr, "tavik-bench-window: could not encode the test stream\n");
        return 1;
    }
    char home[] = "/tmp/tavik-bench-window-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        std::fprintf(stderr, "tavik-bench-window: no temporary folder\n");
        return 1;
    }
    std::printf("viewer window, %d frames of %dx%d at %d fps into a 480x360 video area\n", kFrames,
                kWidth, kHeight, kFps);
    std::printf(
        "\nper run, per frame:   plain CPU ms (at %d fps)   window CPU ms (GUI thread)   frames  "
        "paints\n",
        kFps);
    double plainBest = 1e9;
    double pacedBest = 1e9;
    double windowBest = 1e9;
    double guiBest = 1e9;
    double idle = -1;
    for (int run = 0; run < kRuns; ++run) {
        // Plain decoding in every run beside the window, so both meet the same machine.
        const double plain = PlainCpuMsPerFrame(recording, false);
        const double paced = PlainCpuMsPerFrame(recording, true);
        const WindowRun window = RunWindow(recording, home, run == kRuns - 1, false);
        std::printf("  run %d:              %8.3f (%8.3f)      %8.3f (%6.3f)            %5d  %6d\n",
                    run + 1, plain, paced, window.cpuMs, window.guiMs, window.frames,
                    window.paints);
        PrintByThread("by thread, CPU ms (wake-ups) per frame:", window.threads, window.frames);
        if (plain > 0) {
            plainBest = std::min(plainBest, plain);
        }
        if (paced > 0) {
            pacedBest = std::min(pacedBest, paced);
        }
        if (window.frames > 0) {
            windowBest = std::min(windowBest, window.cpuMs);
            guiBest = std::min(guiBest, window.guiMs);
        }
        if (window.idlePercent >= 0 && !window.idleSilent) {
            std::printf("         silent DVR: the link was made again within the %d s (they began "
                        "%u ms after the DVR's last bytes): no idle figure\n",
                        kIdleSeconds, window.idleSinceLastMs);
        } else if (window.idlePercent >= 0) {
            idle = window.idlePercent;
            std::printf("         silent DVR from %u ms after its last bytes,\n",
                        window.idleSinceLastMs);
            PrintByThread("by thread, CPU ms (wake-ups) per second:", window.idleThreads,
                          window.idleSeconds);
        }
    }
    const double plainPaced = pacedBest;
    if (plainBest >= 1e9 || plainPaced >= 1e9 || windowBest >= 1e9) {
        std::printf("a path did not deliver its pictures: no ratio\n");
        return 0;
    }
    std::printf("\nlowest of %d runs, CPU ms per frame:\n", kRuns);
    std::printf("plain libavcodec + BGR24, one thread, at %d fps: %6.3f\n", kFps, plainPaced);
    std::printf("plain libavcodec + BGR24, one thread, back to back: %6.3f\n", plainBest);
    std::printf("window (receive, decode, convert, paint): %6.3f  (GUI thread %.3f)\n", windowBest,
                guiBest);
    std::printf("ratio window/plain, both at %d fps:     %8.3f (goal <= 1.3)\n", kFps,
                windowBest / plainPaced);
    std::printf("ratio window/plain back to back:        %8.3f\n", windowBest / plainBest);
    if (idle >= 0) {
        std::printf("connected, DVR silent for %d s:         %8.3f %% of a core (goal <= 0.5)\n",
                    kIdleSeconds, idle);
    }
    std::printf(
        "\nwindow: CPU of every thread of the viewer (GUI, display, receive, libavcodec's\n"
        "helpers) from the first decoded frame to the last, per decoded frame; the DVR's\n"
        "sending thread is left out. The GUI thread takes each picture from the display\n"
        "thread and paints it; a picture replaced before it was taken is not painted.\n"
        "plain: one thread decoding the same frames from memory and converting them to\n"
        "BGR24, paced at the stream's rate as the window decodes (the figure held to the\n"
        "goal: between frames the caches cool, for both), and back to back.\n");
    PrintRecordingCost(recording, home);
    PrintFullScreenCost(recording);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
