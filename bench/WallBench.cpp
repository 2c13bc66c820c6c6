// What the camera wall costs: a wall of 4 D1 tiles (2x2), one of 16 CIF tiles and one of 16
// D1 tiles (4x4), each tile fed by a DVR of its own that replays a recorded stream over
// loopback at 25 fps.
// Printed: the CPU per frame of the whole wall (receive, decode, one conversion straight to
// each tile's size on screen, painting; on Qt's offscreen platform) and of its threads by
// name, beside plain single-thread libavcodec decoding with a BGR24 conversion of the same
// frames, both as the wall meets them (a thread per tile at 25 fps, all at once) and back to
// back (a warm cache's best); per tile the
// frames shown against those received and the time from a frame's last byte in to its
// picture taken for the screen (median, 95th percentile); the GUI thread's update passes
// and wake-ups per second; and the process's resident memory.
//
// CPU times come from /proc/self/task/*/schedstat, the DVRs' sending threads left out.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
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
// The wall's window, the side panel and the toolbar included.
constexpr int kWallWidth = 1280;
constexpr int kWallHeight = 960;
constexpr uint32_t kGiveUpMs = 120000;

struct WallSetup {
    const char* name;
    viewer::WallGrid grid;
    int tiles;
    int width;
    int height;
    int resolutionCode;
    bool minimise;  // then minimised, while its links stay open and after they closed
};

constexpr WallSetup kSetups[] = {
    {"4 D1 tiles (2x2)", viewer::WallGrid::TwoByTwo, 4, 720, 576, 0, false},
    {"16 CIF tiles (4x4)", viewer::WallGrid::FourByFour, 16, 352, 288, 2, true},
    // The most the wall shows at once, at the largest size a DVR sends.
    {"16 D1 tiles (4x4)", viewer::WallGrid::FourByFour, 16, 720, 576, 0, false},
};

// Independent DVRs send out of step with each other: tile i's frames come i / tiles of
// a frame interval after tile 0's.
std::chrono::microseconds PhaseOf(int i, int tiles) {
    return std::chrono::microseconds(1000000 / kFps * i / tiles);
}

// CPU ms per frame of plain decoding as the wall meets it: one thread per tile, each
// decoding and converting the recording with PlainDecoder at kFps, all at once and in the
// senders' phases, so that the streams share the cores and their caches as the tiles do.
// 0 when a frame gave no picture.
double PlainStreamsCpuMsPerFrame(const Recording& recording, int streams) {
    std::vector<double> cpu(static_cast<size_t>(streams), 0);
    std::atomic<bool> failed{false};
    std::vector<std::thread> decoders;
    const auto begin = Clock::now();
    for (int i = 0; i < streams; ++i) {
        decoders.emplace_back([&, i] {
            PlainDecoder decoder(1);
            const auto start = begin + PhaseOf(i, streams);
            double from = 0;
            for (size_t k = 0; k < recording.accessUnits.size(); ++k) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(1000 * k / kFps));
                if (k == 1) {
                    from = ThreadCpuSeconds();  // from the second frame on, as the wall counts
                }
                if (!decoder.Decode(recording.accessUnits[k])) {
                    failed = true;
                    return;
                }
            }
            cpu[static_cast<size_t>(i)] = ThreadCpuSeconds() - from;
        });
    }
    for (std::thread& decoder : decoders) {
        decoder.join();
    }
    if (failed) {
        return 0;
    }
    double sum = 0;
    for (const double c : cpu) {
        sum += c;
    }
    return sum * 1e3 / static_cast<double>(streams) /
           static_cast<double>(recording.accessUnits.size() - 1);
}

// Processes the GUI thread's events for ms milliseconds (a timer wakes it at least once a
// second), then returns the CPU the threads spent meanwhile, by name, in % of one core.
std::map<std::string, double> CpuWhileRunning(uint32_t ms, const std::set<pid_t>& senders) {
    const pid_t gui = gettid();
    const ThreadSamples before = SampleThreads();
    const auto from = Clock::now();
    const uint32_t begin = NowMs();
    while (ElapsedMs(begin, NowMs()) < ms) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double seconds = Seconds(from);
    const ThreadSamples after = SampleThreads();
    std::map<std::string, double> byName;
    for (const auto& [tid, sample] : after) {
        if (senders.count(tid) == 0) {
            byName[tid == gui ? std::string("GUI") : sample.name] +=
                static_cast<double>(SpentBy(tid, before, after).runNs) / 1e9 / seconds * 100.0;
        }
    }
    return byName;
}

void PrintCpu(const char* what, const std::map<std::string, double>& byName) {
    double all = 0;
    for (const auto& [name, percent] : byName) {
        all += percent;
    }
    std::printf("  %s: %.2f %% of one core (", what, all);
    for (const auto& [name, percent] : byName) {
        if (percent >= 0.005) {
            std::printf(" %s %.2f", name.c_str(), percent);
        }
    }
    std::printf(" )\n");
}

// The wall minimised while its DVRs go on sending: first while its links are still open,
// then once the time unseen has closed them.
struct MinimisedFigures {
    std::map<std::string, double> open;    // % of a core by thread, the first 10 s
    std::map<std::string, double> closed;  // the same, once the links have closed
    double closedAfterSeconds = 0;
    bool allClosed = false;
};

MinimisedFigures MeasureMinimised(viewer::WallWindow& wall, const std::set<pid_t>& senders) {
    constexpr uint32_t kMeasureMs = 10000;
    MinimisedFigures figures;
    wall.showMinimized();
    const uint32_t minimised = NowMs();
    figures.open = CpuWhileRunning(kMeasureMs, senders);
    const auto anyLinked = [&] {
        for (int i = 0; i < viewer::WallLayout::kMaxTiles; ++i) {
            if (wall.tile(i)->linked()) {
                return true;
            }
        }
        return false;
    };
    while (anyLinked() && ElapsedMs(minimised, NowMs()) < kGiveUpMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    figures.allClosed = !anyLinked();
    figures.closedAfterSeconds = ElapsedMs(minimised, NowMs()) / 1000.0;
    // What closing the links left behind settles first.
    wall.linkManager().WaitForClosedLinks(kGiveUpMs);
    figures.closed = CpuWhileRunning(kMeasureMs, senders);
    wall.showNormal();
    return figures;
}

void PrintMinimised(const MinimisedFigures& figures) {
    std::printf("  minimised, the DVRs sending on:\n");
    PrintCpu("  links still open, the first 10 s", figures.open);
    std::printf("    links closed %.1f s after minimising%s\n", figures.closedAfterSeconds,
                figures.allClosed ? "" : " (not all: gave up waiting)");
    PrintCpu("  after the links closed, 10 s", figures.closed);
}

struct TileFigures {
    uint64_t received = 0;
    int shown = 0;
    std::vector<uint32_t> latencyMs;
};

void RunWall(const WallSetup& setup, const std::string& home, long startKb) {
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
                const auto start = Clock::now() + PhaseOf(i, setup.tiles);
                // A wall to be minimised goes on getting the stream over again.
                for (int k = 0; (k < kFrames || setup.minimise) && !stop; ++k) {
                    if (k == kFrames) {
                        ++finished;
                    }
                    std::this_thread::sleep_until(start +
                                                  std::chrono::milliseconds(1000 * k / kFps));
                    if (!dvr.Send(recording.images[static_cast<size_t>(k % kFrames)],
                                  sim::FrameStamp::Now())) {
                        break;
                    }
                }
            }
            if (!setup.minimise) {
                ++finished;
            }
        });
    }
    while (sendersUp < setup.tiles) {
        std::this_thread::yield();
    }
    const std::set<pid_t> senderSet(senderTids.begin(), senderTids.end());

    const long beforeWallKb = StatusKb("VmRSS:");
    viewer::WallWindow wall(paths);
    wall.resize(kWallWidth, kWallHeight);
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
    const uint64_t passesBefore = wall.passes();
    const auto timed = Clock::now();
    while (finished < setup.tiles && ElapsedMs(begin, NowMs()) < kGiveUpMs) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QCoreApplication::processEvents();
    const double seconds = Seconds(timed);
    const ThreadSamples threadsAfter = SampleThreads();
    const ThreadSample guiSpent = SpentBy(gui, threadsBefore, threadsAfter);
    // Where the wall's time goes, by the threads' names (the GUI thread by its role).
    std::map<std::string, uint64_t> byName;
    uint64_t cpuNs = 0;  // every thread but the DVRs' senders
    for (const auto& [tid, after] : threadsAfter) {
        if (senderSet.count(tid) == 0) {
            const ThreadSample spent = SpentBy(tid, threadsBefore, threadsAfter);
            byName[tid == gui ? std::string("GUI") : after.name] += spent.runNs;
            cpuNs += spent.runNs;
        }
    }
    const uint64_t passes = wall.passes() - passesBefore;
    uint64_t decoded = 0;
    for (int i = 0; i < setup.tiles; ++i) {
        const VideoStatistics statistics =
            wall.linkManager().GetVideoStatistics(wall.tile(i)->connectionId());
        decoded += statistics.framesDecoded;
        tiles[static_cast<size_t>(i)].received = statistics.framesReceived;
    }
    decoded -= decodedBefore;
    const long rssKb = StatusKb("VmRSS:");
    const MinimisedFigures minimised =
        setup.minimise ? MeasureMinimised(wall, senderSet) : MinimisedFigures{};
    stop = true;
    for (std::thread& sender : senders) {
        sender.join();
    }
    // After the wall's figures, so that the plain decoders' memory is not counted in them.
    const double plainPacedMs = PlainStreamsCpuMsPerFrame(recording, setup.tiles);

    std::printf("\n%s, %d frames of %dx%d at %d fps per tile, wall %dx%d\n", setup.name,
                kFrames, setup.width, setup.height, kFps, kWallWidth, kWallHeight);
    const double wallMs =
        decoded > 0 ? static_cast<double>(cpuNs) / 1e6 / static_cast<double>(decoded) : 0;
    std::printf("  CPU ms per frame: wall %.2f (all tiles, every thread but the DVRs')\n", wallMs);
    std::printf(
        "    plain libavcodec + BGR24: %.2f with %d streams at %d fps at once (wall/plain %.2f, "
        "goal <= 1.2), %.2f back to back\n",
        plainPacedMs, setup.tiles, kFps, plainPacedMs > 0 ? wallMs / plainPacedMs : 0, plainMs);
    std::printf("  CPU of the wall: %.0f %% of one core over %.1f s\n",
                static_cast<double>(cpuNs) / 1e9 / seconds * 100.0, seconds);
    std::printf(
        "  GUI thread: %.1f update passes/s (screen refresh %.0f Hz), %.1f wake-ups/s, %.2f "
        "ms CPU per frame\n",
        static_cast<double>(passes) / seconds,
        wall.screen() != nullptr ? wall.screen()->refreshRate() : 0.0,
        static_cast<double>(guiSpent.wakes) / seconds,
        decoded > 0 ? static_cast<double>(guiSpent.runNs) / 1e6 / static_cast<double>(decoded) : 0);
    std::printf("  CPU ms per frame by thread:");
    for (const auto& [name, runNs] : byName) {
        std::printf(
            " %s %.2f", name.c_str(),
            decoded > 0 ? static_cast<double>(runNs) / 1e6 / static_cast<double>(decoded) : 0);
    }
    std::printf("\n");
    // The recorded stream and the DVRs' ends are the benchmark's, not the wall's.
    std::printf(
        "  resident memory: %.1f MB in all; the wall's: %.1f MB (the program at its start, %.1f "
        "MB, and %.1f MB that opening the wall added)\n",
        static_cast<double>(rssKb) / 1024.0,
        static_cast<double>(startKb + rssKb - beforeWallKb) / 1024.0,
        static_cast<double>(startKb) / 1024.0, static_cast<double>(rssKb - beforeWallKb) / 1024.0);
    std::printf(
        "  tile   received   shown   last byte -> taken for the screen, ms: median   95th\n");
    for (int i = 0; i < setup.tiles; ++i) {
        const TileFigures& t = tiles[static_cast<size_t>(i)];
        std::printf("  %4d   %8llu   %5d   %44.0f   %4.0f\n", i + 1,
                    static_cast<unsigned long long>(t.received), t.shown,
                    Percentile(t.latencyMs, 0.5), Percentile(t.latencyMs, 0.95));
    }
    if (setup.minimise) {
        PrintMinimised(minimised);
    }
}

}  // namespace
}  // namespace tavik::bench

// Each wall runs in a process of its own, so that its memory is its own: a process keeps
// what it freed, and the next wall would reuse it unseen.
int main(int argc, char** argv) {
    using namespace tavik;
    using namespace tavik::bench;
    constexpr int kSetupCount = static_cast<int>(std::size(kSetups));
    if (argc != 3 || std::strcmp(argv[1], "--setup") != 0) {
        for (int i = 0; i < kSetupCount; ++i) {
            std::fflush(stdout);
            const std::string index = std::to_string(i);
            char option[] = "--setup";
            char* const args[] = {argv[0], option, const_cast<char*>(index.c_str()), nullptr};
            pid_t child = 0;
            int status = 0;
            if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args, environ) != 0 ||
                waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0) {
                std::printf("%s: the benchmark's process did not finish\n", kSetups[i].name);
            }
        }
        return 0;
    }
    const int which = std::atoi(argv[2]);
    if (which < 0 || which >= kSetupCount) {
        std::fprintf(stderr, "tavik-bench-wall: no setup %s\n", argv[2]);
        return 2;
    }
    SetLogLevel(LogLevel::Error);
    SoundDevices::SetOutputName(SoundDevices::kNoDevice);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    const long startKb = StatusKb("VmRSS:");
    char home[] = "/tmp/tavik-bench-wall-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        std::fprintf(stderr, "tavik-bench-wall: no temporary folder\n");
        return 1;
    }
    RunWall(kSetups[which], home, startKb);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
