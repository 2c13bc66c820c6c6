// What the camera wall costs: a wall of 4 D1 tiles (2x2) and one of 16 CIF tiles (4x4), each
// tile fed by a DVR of its own that replays a recorded stream over loopback at 25 fps.
// Printed: the CPU per frame of the whole wall (receive, decode, one conversion straight to
// each tile's size on screen, painting; on Qt's offscreen platform) beside plain
// single-thread libavcodec decoding with a BGR24 conversion of the same frames; per tile the
// frames shown against those received and the time from a frame's last byte in to its
// picture taken for the screen (median, 95th percentile); the GUI thread's update passes
// and wake-ups per second; and the process's resident memory.
//
// CPU times come from /proc/self/task/*/schedstat, the DVRs' sending threads left out.
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "config/AppPaths.h"
#include "config/ConfigStore.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/SoundDevices.h"
#include "viewer/VideoArea.h"
#include "viewer/wall/WallLayoutFile.h"
#include "viewer/wall/WallTile.h"
#include "viewer/wall/WallWindow.h"

namespace tavik::bench {
namespace {

constexpr int kFrames = 250;
constexpr uint32_t kGiveUpMs = 120000;

struct WallSetup {
    const char* name;
    viewer::WallGrid grid;
    int tiles;
    int width;
    int height;
    int resolutionCode;
};

constexpr WallSetup kSetups[] = {
    {"4 D1 tiles (2x2)", viewer::WallGrid::TwoByTwo, 4, 720, 576, 0},
    {"16 CIF tiles (4x4)", viewer::WallGrid::FourByFour, 16, 352, 288, 2},
};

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

// Every thread's run time but the DVRs' senders'.
uint64_t RunNsBut(const std::set<pid_t>& senders) {
    uint64_t sum = 0;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (tid > 0 && senders.count(tid) == 0) {
                sum += ThreadRunNs(tid);
            }
        }
        closedir(tasks);
    }
    return sum;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

double Percentile(std::vector<uint32_t> values, double part) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(part * values.size()));
    return values[at];
}

struct TileFigures {
    uint64_t received = 0;
    int shown = 0;
    std::vector<uint32_t> latencyMs;
};

void RunWall(const WallSetup& setup, const std::string& home) {
    Recording recording;
    if (!Record(kFrames, &recording, setup.width, setup.height, setup.resolutionCode)) {
        std::printf("%s: could not encode the test stream\n", setup.name);
        return;
    }
    const double plainMs = PlainCpuMsPerFrame(recording, false);

    std::vector<std::unique_ptr<ReplayLink>> dvrs;
    const AppPaths paths = AppPaths::ForHome(home);
    std::filesystem::remove(paths.SetupFile());
    viewer::WallLayouts layouts;
    layouts.hasLast = true;
    layouts.last.grid = setup.grid;
    {
        DvrList list;
        ConfigStore store(paths.SetupFile(), &list);
        store.Load();
        for (int i = 0; i < setup.tiles; ++i) {
            dvrs.push_back(std::make_unique<ReplayLink>());
            const uint16_t port = dvrs.back()->Listen();
            if (port == 0) {
                std::printf("%s: no loopback port\n", setup.name);
                return;
            }
            const std::u16string name = u"Bench " + std::u16string(1, u'A' + i);
            store.Add(name, u"127.0.0.1", u"", u"", port, u"", u"", CONNECT_STATIC_IP);
            layouts.last.tiles[static_cast<size_t>(i)] = {QString::fromStdU16String(name), 1};
        }
        paths.CreateConfigFolder();
        store.Save();
    }
    QString error;
    viewer::WallLayoutFile::Save(paths.WallFile(), layouts, &error);

    std::vector<TileFigures> tiles(static_cast<size_t>(setup.tiles));
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    std::vector<pid_t> senderTids(static_cast<size_t>(setup.tiles), 0);
    std::atomic<int> sendersUp{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < setup.tiles; ++i) {
        senders.emplace_back([&, i] {
            senderTids[static_cast<size_t>(i)] = gettid();
            ++sendersUp;
            ReplayLink& dvr = *dvrs[static_cast<size_t>(i)];
            if (dvr.Accept(
                    kGiveUpMs, [&] { return stop.load(); }, false)) {
                const auto start = Clock::now();
                for (int k = 0; k < kFrames && !stop; ++k) {
                    std::this_thread::sleep_until(start +
                                                  std::chrono::milliseconds(1000 * k / kFps));
                    if (!dvr.Send(recording.images[static_cast<size_t>(k)],
                                  sim::FrameStamp::Now())) {
                        break;
                    }
                }
            }
            ++finished;
        });
    }
    while (sendersUp < setup.tiles) {
        std::this_thread::yield();
    }
    const std::set<pid_t> senderSet(senderTids.begin(), senderTids.end());

    viewer::WallWindow wall(paths);
    wall.resize(1600, 1000);
    wall.show();
    for (int i = 0; i < setup.tiles; ++i) {
        viewer::WallTile* tile = wall.tile(i);
        TileFigures* figures = &tiles[static_cast<size_t>(i)];
        tile->onPicture = [tile, figures] {
            ++figures->shown;
            const uint32_t arrival = tile->video()->posted().arrivalMs;
            if (arrival != 0) {
                figures->latencyMs.push_back(ElapsedMs(arrival, NowMs()));
            }
        };
    }
    // Pictures wake the GUI thread by themselves; this only ends a wait when none come.
    QTimer wake;
    wake.start(1000);
    const auto allDecoding = [&] {
        for (int i = 0; i < setup.tiles; ++i) {
            if (wall.linkManager().GetVideoStatistics(wall.tile(i)->connectionId()).framesDecoded <
                1) {
                return false;
            }
        }
        return true;
    };
    const uint32_t begin = NowMs();
    while (!allDecoding() && ElapsedMs(begin, NowMs()) < kGiveUpMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    uint64_t decodedBefore = 0;
    for (int i = 0; i < setup.tiles; ++i) {
        decodedBefore +=
            wall.linkManager().GetVideoStatistics(wall.tile(i)->connectionId()).framesDecoded;
        // Shown counts from the first picture on, as received does; latency once warm.
        tiles[static_cast<size_t>(i)].latencyMs.clear();
    }
    const pid_t gui = gettid();
    const ThreadSamples threadsBefore = SampleThreads();
    const uint64_t cpuBefore = RunNsBut(senderSet);
    const uint64_t passesBefore = wall.passes();
    const auto timed = Clock::now();
    while (finished < setup.tiles && ElapsedMs(begin, NowMs()) < kGiveUpMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
    const double seconds = Seconds(timed);
    const uint64_t cpuNs = RunNsBut(senderSet) - cpuBefore;
    const ThreadSample guiSpent = SpentBy(gui, threadsBefore, SampleThreads());
    const uint64_t passes = wall.passes() - passesBefore;
    uint64_t decoded = 0;
    for (int i = 0; i < setup.tiles; ++i) {
        const VideoStatistics statistics =
            wall.linkManager().GetVideoStatistics(wall.tile(i)->connectionId());
        decoded += statistics.framesDecoded;
        tiles[static_cast<size_t>(i)].received = statistics.framesReceived;
    }
    decoded -= decodedBefore;
    const long rssKb = ResidentKb();

    std::printf("\n%s, %d frames of %dx%d at %d fps per tile, wall 1600x1000\n", setup.name,
                kFrames, setup.width, setup.height, kFps);
    std::printf(
        "  CPU ms per frame: wall %.2f (all tiles, every thread but the DVRs'), plain "
        "libavcodec %.2f\n",
        decoded > 0 ? static_cast<double>(cpuNs) / 1e6 / static_cast<double>(decoded) : 0, plainMs);
    std::printf("  CPU of the wall: %.0f %% of one core over %.1f s\n",
                static_cast<double>(cpuNs) / 1e9 / seconds * 100.0, seconds);
    std::printf(
        "  GUI thread: %.1f update passes/s (screen refresh %.0f Hz), %.1f wake-ups/s, %.2f "
        "ms CPU per frame\n",
        static_cast<double>(passes) / seconds,
        wall.screen() != nullptr ? wall.screen()->refreshRate() : 0.0,
        static_cast<double>(guiSpent.wakes) / seconds,
        decoded > 0 ? static_cast<double>(guiSpent.runNs) / 1e6 / static_cast<double>(decoded) : 0);
    std::printf("  resident memory: %.1f MB\n", static_cast<double>(rssKb) / 1024.0);
    std::printf(
        "  tile   received   shown   last byte -> taken for the screen, ms: median   95th\n");
    for (int i = 0; i < setup.tiles; ++i) {
        const TileFigures& t = tiles[static_cast<size_t>(i)];
        std::printf("  %4d   %8llu   %5d   %44.0f   %4.0f\n", i + 1,
                    static_cast<unsigned long long>(t.received), t.shown,
                    Percentile(t.latencyMs, 0.5), Percentile(t.latencyMs, 0.95));
    }
    stop = true;
    for (std::thread& sender : senders) {
        sender.join();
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
    char name[] = "tavik-bench-wall";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    for (const WallSetup& setup : kSetups) {
        char home[] = "/tmp/tavik-bench-wall-XXXXXX";
        if (mkdtemp(home) == nullptr) {
            std::fprintf(stderr, "tavik-bench-wall: no temporary folder\n");
            return 1;
        }
        RunWall(setup, home);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    return 0;
}
