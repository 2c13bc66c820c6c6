// A long run of connects and disconnects against the simulator, to show what they leave
// behind: open descriptors, threads and memory, and how long a Disconnect takes.
//
// Eight simulated DVRs run side by side, one well behaved and one for each of its faults
// (junk before every frame, bad CRCs, oversized headers, media before the login reply, a
// refused login, hanging up after some frames, going silent after some frames); the cycles
// go to them in turn. A cycle: connect, watch a few pictures, listen on and off, talk on
// and off, disconnect. First through a LinkManager driven as the window drives it (a
// display thread connects and fetches; commands and the disconnect come from the main
// thread, the display thread stopped first), then through the window itself, on Qt's
// offscreen platform, with its controller. Between the two, all eight at once, each link
// kept up by a supervisor with a display thread, while the main thread, standing for a
// window's, works every link round and round; it prints the longest any one call took.
// Sound goes to and comes from ALSA's "null" device.
//
//   tavik-soak [LINK_CYCLES [WINDOW_CYCLES [MANY_LINK_ROUNDS]]]    (default 200, 50, 150)
//
// Each phase prints descriptors, threads and RSS at its start and end, RSS after every
// round of eight cycles, and per DVR what the cycles achieved and the longest Disconnect.
// The exit code is 1 when a goal is missed: descriptors or threads grew, RSS grew by more
// than kRssSlackMb after the warm-up, a Disconnect took kDisconnectGoalMs or longer, or a
// call with all links at once took 50 ms or longer.
#include <dirent.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "config/AppPaths.h"
#include "config/ConfigStore.h"
#include "link/LinkManager.h"
#include "link/LinkSupervisor.h"
#include "media/PictureBuffer.h"
#include "platform/Clock.h"
#include "platform/SoundDevices.h"
#include "platform/WorkerThread.h"
#include "viewer/LiveViewWindow.h"
#include "viewer/ViewerController.h"

namespace tavik::bench {
namespace {

constexpr int kPicturesToWatch = 3;
// Bounds of the waits for the DVR's side; a step that runs out is counted, not retried.
constexpr int kStepLimitMs = 5000;
constexpr double kDisconnectGoalMs = 200;
constexpr double kRssSlackMb = 8;

struct Fault {
    const char* name;
    void (*apply)(sim::DvrSimOptions&);
};

// Junk comes in whole 4-byte windows, the receiver's hunting step, so the frames behind it
// are found; the frame counts leave room for the pictures of a cycle, or part of them.
const Fault kFaults[] = {
    {"none", [](sim::DvrSimOptions&) {}},
    {"junk before frames", [](sim::DvrSimOptions& o) { o.faults.garbageBytes = 12; }},
    {"bad CRCs", [](sim::DvrSimOptions& o) { o.faults.badCrcEvery = 13; }},
    {"oversized headers", [](sim::DvrSimOptions& o) { o.faults.oversizedEvery = 3; }},
    {"media before login", [](sim::DvrSimOptions& o) { o.faults.mediaBeforeLogin = true; }},
    {"refused login", [](sim::DvrSimOptions& o) { o.loginResult = 0; }},
    {"hangs up", [](sim::DvrSimOptions& o) { o.faults.closeAfterFrames = 60; }},
    {"goes silent", [](sim::DvrSimOptions& o) { o.faults.stallAfterFrames = 40; }},
};
constexpr int kFaultCount = static_cast<int>(sizeof kFaults / sizeof kFaults[0]);

struct ProcessFigures {
    int fds = 0;
    int threads = 0;
    double rssMb = 0;
};

// This process, from /proc.
ProcessFigures Measure() {
    ProcessFigures f;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            f.fds += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(dir);
        f.fds -= 1;  // the listing's own
    }
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            long value = 0;
            if (std::sscanf(line, "Threads: %ld", &value) == 1) {
                f.threads = static_cast<int>(value);
            } else if (std::sscanf(line, "VmRSS: %ld kB", &value) == 1) {
                f.rssMb = static_cast<double>(value) / 1024.0;
            }
        }
        std::fclose(status);
    }
    return f;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Checks done() every couple of milliseconds until it holds or limitMs passed.
bool WaitUntil(const std::function<bool()>& done, int limitMs = kStepLimitMs) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (MsSince(start) > limitMs) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The same for the GUI thread: the event loop runs meanwhile.
bool RunEventsUntil(const std::function<bool()>& done, int limitMs = kStepLimitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// One simulated DVR per fault, on ports of their own.
class DvrBank {
public:
    bool Start() {
        for (const Fault& fault : kFaults) {
            sim::DvrSimOptions options;
            fault.apply(options);
            options.media = sim::MakeDefaultMedia(options);
            dvrs_.push_back(std::make_unique<sim::DvrSimulator>(options));
            if (dvrs_.back()->Start() < 0) {
                return false;
            }
        }
        return true;
    }
    // Ends every simulator with all its sessions and threads.
    void Stop() { dvrs_.clear(); }

    uint16_t port(int fault) const { return dvrs_[static_cast<size_t>(fault)]->port(); }

    // The newest viewer of the fault's DVR, or false when none is connected.
    bool Newest(int fault, sim::ViewerStatus* out) const {
        const std::vector<sim::ViewerStatus> viewers = dvrs_[static_cast<size_t>(fault)]->Viewers();
        if (viewers.empty()) {
            return false;
        }
        *out = *std::max_element(viewers.begin(), viewers.end(),
                                 [](const auto& a, const auto& b) { return a.viewer < b.viewer; });
        return true;
    }
    // Whether the fault's newest viewer shows what seen() looks for.
    bool Shows(int fault, const std::function<bool(const sim::ViewerStatus&)>& seen) const {
        sim::ViewerStatus status;
        return Newest(fault, &status) && seen(status);
    }

private:
    std::vector<std::unique_ptr<sim::DvrSimulator>> dvrs_;
};

// What the cycles of one phase came to.
class PhaseRecord {
public:
    explicit PhaseRecord(const char* name) : name_(name) {}

    void Start() {
        start_ = Measure();
        std::printf("\n%s\n", name_);
        std::printf("  start: %d descriptors, %d threads, RSS %.1f MB\n", start_.fds,
                    start_.threads, start_.rssMb);
    }
    void Cycle(int fault, double disconnectMs, bool pictures, bool listened, bool talked) {
        DvrCounts& c = counts_[fault];
        ++c.cycles;
        c.pictures += pictures ? 1 : 0;
        c.listened += listened ? 1 : 0;
        c.talked += talked ? 1 : 0;
        c.longestMs = std::max(c.longestMs, disconnectMs);
        if (++cycles_ % kFaultCount == 0) {
            rounds_.push_back(Measure().rssMb);
        }
    }
    // Prints the figures and tells whether the goals were met.
    bool Finish() {
        const ProcessFigures end = Measure();
        std::printf("  end:   %d descriptors, %d threads, RSS %.1f MB\n", end.fds, end.threads,
                    end.rssMb);
        std::printf("  RSS after each round of %d cycles, MB:", kFaultCount);
        for (size_t i = 0; i < rounds_.size(); ++i) {
            std::printf("%s%.1f", i % 10 == 0 ? "\n   " : " ", rounds_[i]);
        }
        std::printf("\n  %-20s %6s %9s %10s %10s %20s\n", "DVR", "cycles", "pictures", "listening",
                    "talk-back", "longest Disconnect");
        double longestMs = 0;
        for (int f = 0; f < kFaultCount; ++f) {
            const DvrCounts& c = counts_[f];
            std::printf("  %-20s %6d %9d %10d %10d %17.1f ms\n", kFaults[f].name, c.cycles,
                        c.pictures, c.listened, c.talked, c.longestMs);
            longestMs = std::max(longestMs, c.longestMs);
        }
        // The first quarter of the rounds warms up (allocator pools, library state); after
        // that a leak shows as the later rounds standing above the earlier ones.
        const size_t quarter = std::max<size_t>(1, rounds_.size() / 4);
        double growth = 0;
        if (rounds_.size() >= 3 * quarter) {
            growth = Mean(rounds_.size() - quarter, rounds_.size()) - Mean(quarter, 2 * quarter);
            std::printf(
                "  RSS, mean of the last quarter of the rounds against the second: "
                "%+.1f MB\n",
                growth);
        }
        const bool fdsOk = end.fds <= start_.fds;
        const bool threadsOk = end.threads <= start_.threads;
        const bool rssOk = growth <= kRssSlackMb;
        const bool disconnectOk = longestMs < kDisconnectGoalMs;
        std::printf("  longest Disconnect: %.1f ms\n", longestMs);
        std::printf(
            "  goal: no more descriptors %s; no more threads %s; RSS flat within %.0f MB "
            "%s; every Disconnect under %.0f ms %s\n",
            Verdict(fdsOk), Verdict(threadsOk), kRssSlackMb, Verdict(rssOk), kDisconnectGoalMs,
            Verdict(disconnectOk));
        return fdsOk && threadsOk && rssOk && disconnectOk;
    }

private:
    struct DvrCounts {
        int cycles = 0;
        int pictures = 0;
        int listened = 0;
        int talked = 0;
        double longestMs = 0;
    };

    static const char* Verdict(bool met) { return met ? "met" : "MISSED"; }
    double Mean(size_t from, size_t to) const {
        double sum = 0;
        for (size_t i = from; i < to; ++i) {
            sum += rounds_[i];
        }
        return sum / static_cast<double>(to - from);
    }

    const char* name_;
    ProcessFigures start_;
    std::vector<double> rounds_;  // RSS in MB after each round
    DvrCounts counts_[kFaultCount];
    int cycles_ = 0;
};

// Listen on and off, then talk on and off, each confirmed on the DVR's side unless the
// link is lost or the login was refused, when the DVR cannot hear it.
struct SoundSteps {
    bool listened = false;
    bool talked = false;
};

SoundSteps ListenAndTalk(LinkManager& manager, uint32_t id, const DvrBank& bank, int fault,
                         const std::function<bool(const std::function<bool()>&)>& wait) {
    SoundSteps steps;
    const auto gone = [&] {
        const LinkStatus s = manager.GetLinkStatus(id);
        return s.linkLost || s.login != LoginState::Accepted;
    };
    const auto confirmed = [&](const std::function<bool(const sim::ViewerStatus&)>& seen) {
        return wait([&] { return bank.Shows(fault, seen) || gone(); }) && !gone();
    };
    if (manager.ListenOn(id, 1) == 1) {
        steps.listened = confirmed([](const sim::ViewerStatus& v) { return v.listening; });
    }
    if (manager.ListenOff(id) == 1) {
        steps.listened =
            confirmed([](const sim::ViewerStatus& v) { return !v.listening; }) && steps.listened;
    }
    if (manager.TalkOn(id) == 1) {
        steps.talked = confirmed([](const sim::ViewerStatus& v) { return v.talkPayloads > 0; });
    }
    if (manager.TalkOff(id) == 1) {
        steps.talked =
            confirmed([](const sim::ViewerStatus& v) { return !v.talking; }) && steps.talked;
    }
    return steps;
}

// Cycles through a LinkManager: the display thread connects and fetches, as the window's
// does; this thread sends the commands and disconnects.
bool RunLinkCycles(int cycles) {
    PhaseRecord record("Through LinkManager");
    record.Start();
    DvrBank bank;
    if (!bank.Start()) {
        std::fprintf(stderr, "tavik-soak: the simulators could not start\n");
        return false;
    }
    LinkManager manager;
    PictureBuffer rows;
    const auto wait = [](const std::function<bool()>& done) { return WaitUntil(done); };
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const int fault = cycle % kFaultCount;
        const uint32_t id = manager.AddConnection("127.0.0.1", bank.port(fault), "", "");
        std::atomic<int> pictures{0};
        WorkerThread display;
        display.StartFunction([&](WorkerThread& self) {
            if (manager.StartLive(id) != 1) {
                return 0;
            }
            PictureInfo info;
            for (;;) {
                self.CheckStop();
                if (manager.WaitForFrames(id, Mutex::kNoTimeout) &&
                    manager.FetchFrame(id, &info, &rows) && info.pixels != nullptr) {
                    ++pictures;
                }
            }
        });
        const LinkStatus login = manager.WaitForLinkStatus(
            id, [](const LinkStatus& s) { return s.login != LoginState::Pending || s.linkLost; },
            kStepLimitMs);
        bool watched = false;
        SoundSteps sound;
        if (login.login == LoginState::Accepted) {
            watched = WaitUntil([&] {
                          return pictures >= kPicturesToWatch || manager.GetLinkStatus(id).linkLost;
                      }) &&
                      pictures >= kPicturesToWatch;
            sound = ListenAndTalk(manager, id, bank, fault, wait);
        }
        const auto start = std::chrono::steady_clock::now();
        display.Stop();
        manager.StopLive(id);
        manager.RemoveConnection(id);
        record.Cycle(fault, MsSince(start), watched, sound.listened, sound.talked);
    }
    // Links taken down close on threads of their own; they are counted once closed.
    manager.WaitForClosedLinks(kStepLimitMs);
    bank.Stop();
    return record.Finish();
}

// Every DVR of the bank at once, each link kept up by a supervisor with a display thread
// as the window's is, while this thread, standing for a window's, works them all round
// and round: status, statistics, channel, camera, listening, talk-back, recording. The
// figure is the longest any one of its calls took: the window's longest stall.
bool RunManyLinks(int rounds, const std::string& folder) {
    constexpr double kStallGoalMs = 50;
    std::printf("\nAll %d DVRs at once, %d rounds of every call on each from one thread\n",
                kFaultCount, rounds);
    const ProcessFigures before = Measure();
    DvrBank bank;
    if (!bank.Start()) {
        std::fprintf(stderr, "tavik-soak: the simulators could not start\n");
        return false;
    }
    LinkManager manager;
    struct Link {
        uint32_t id = 0;
        PictureBuffer rows;
        std::atomic<int> pictures{0};
        std::unique_ptr<LinkSupervisor> supervisor;
    };
    std::vector<std::unique_ptr<Link>> links;
    for (int fault = 0; fault < kFaultCount; ++fault) {
        auto link = std::make_unique<Link>();
        link->id = manager.AddConnection("127.0.0.1", bank.port(fault), "", "");
        LinkSupervisor::Setup setup;
        setup.manager = &manager;
        setup.id = link->id;
        setup.retryDelaySeconds = [](uint32_t) { return 1u; };
        Link* l = link.get();
        setup.present = [&manager, l] {
            PictureInfo info;
            if (manager.FetchFrame(l->id, &info, &l->rows)) {
                l->pictures += info.pixels != nullptr ? 1 : 0;
            } else {
                manager.WaitForFrames(l->id, 1000);
            }
        };
        link->supervisor = std::make_unique<LinkSupervisor>(std::move(setup));
        link->supervisor->Start();
        links.push_back(std::move(link));
    }
    struct Call {
        const char* name;
        std::function<void(Link&, int round)> run;
        double longestMs = 0;
    };
    std::vector<Call> calls = {
        {"link status", [&](Link& l, int) { manager.GetLinkStatus(l.id); }},
        {"video statistics", [&](Link& l, int) { manager.GetVideoStatistics(l.id); }},
        {"channel choice", [&](Link& l, int r) { l.supervisor->SelectChannel(1 + r % 4); }},
        {"camera press", [&](Link& l, int) { manager.PanLeft(l.id, 1, true); }},
        {"camera release", [&](Link& l, int) { l.supervisor->StopCamera(1); }},
        {"listening",
         [&](Link& l, int r) {
             r % 2 == 0 ? l.supervisor->ListenOn(1) : l.supervisor->ListenOff();
         }},
        {"talk-back",
         [&](Link& l, int r) { r % 2 == 0 ? l.supervisor->TalkOn() : l.supervisor->TalkOff(); }},
        {"recording on or off",
         [&](Link& l, int r) {
             if (r % 6 == 0) {
                 RecordingOptions options;
                 options.folder = folder;
                 std::string error;
                 manager.StartRecording(l.id, options, &error);
             } else if (r % 6 == 3) {
                 manager.StopRecording(l.id);
             }
         }},
        {"recording status", [&](Link& l, int) { manager.GetRecordingStatus(l.id); }},
    };
    for (int round = 0; round < rounds; ++round) {
        for (auto& link : links) {
            for (Call& call : calls) {
                const auto start = std::chrono::steady_clock::now();
                call.run(*link, round);
                call.longestMs = std::max(call.longestMs, MsSince(start));
            }
        }
        // A window's thread does this between its events; the links work meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    double longestMs = 0;
    for (const Call& call : calls) {
        std::printf("  %-22s longest %6.2f ms\n", call.name, call.longestMs);
        longestMs = std::max(longestMs, call.longestMs);
    }
    std::printf("  pictures shown per DVR:");
    for (size_t f = 0; f < links.size(); ++f) {
        std::printf(" %s %d%s", kFaults[f].name, links[f]->pictures.load(),
                    f + 1 < links.size() ? "," : "\n");
    }
    double disconnectMs = 0;
    for (auto& link : links) {
        const auto start = std::chrono::steady_clock::now();
        manager.StopRecording(link->id);
        link->supervisor->Stop();
        manager.RemoveConnection(link->id);
        disconnectMs = std::max(disconnectMs, MsSince(start));
    }
    manager.WaitForClosedLinks(kStepLimitMs);
    links.clear();
    bank.Stop();
    const ProcessFigures after = Measure();
    std::printf("  longest Disconnect: %.1f ms; threads %d -> %d, descriptors %d -> %d\n",
                disconnectMs, before.threads, after.threads, before.fds, after.fds);
    const bool met = longestMs < kStallGoalMs && after.threads <= before.threads &&
                     after.fds <= before.fds;
    std::printf("  longest stall of the window's thread: %.2f ms; goal: under %.0f ms %s\n",
                longestMs, kStallGoalMs, longestMs < kStallGoalMs ? "met" : "MISSED");
    return met;
}

// The same cycles through the window's controller, on the GUI thread. Listening and
// talking go through the controller's LinkManager, on its connection.
bool RunWindowCycles(int cycles, const std::string& home) {
    const AppPaths paths = AppPaths::ForHome(home);
    {
        DvrList list;
        ConfigStore store(paths.SetupFile(), &list);
        store.Load();
        store.Add(u"Soak DVR", u"127.0.0.1", u"", u"", 1, u"", u"", CONNECT_STATIC_IP);
        paths.CreateConfigFolder();
        store.Save();
    }
    viewer::LiveViewWindow window(paths, 480, 800);
    window.show();
    viewer::ViewerController& controller = window.controller();
    int pictures = 0;
    QObject::connect(&controller, &viewer::ViewerController::PictureShown, [&] { ++pictures; });
    QCoreApplication::processEvents();

    PhaseRecord record("Through the window (offscreen), its controller");
    record.Start();
    DvrBank bank;
    if (!bank.Start()) {
        std::fprintf(stderr, "tavik-soak: the simulators could not start\n");
        return false;
    }
    constexpr uint32_t kId = viewer::ViewerController::kConnectionId;
    const auto wait = [](const std::function<bool()>& done) { return RunEventsUntil(done); };
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const int fault = cycle % kFaultCount;
        int index = 0;
        controller.store()->FindIndex(u"Soak DVR", &index);
        controller.store()->ItemAt(index)->entries[0].port = bank.port(fault);
        pictures = 0;
        controller.ConnectDvr();
        LinkManager& manager = *controller.linkManager();
        RunEventsUntil([&] {
            const LinkStatus s = manager.GetLinkStatus(kId);
            return s.login != LoginState::Pending || s.linkLost;
        });
        bool watched = false;
        SoundSteps sound;
        if (manager.GetLinkStatus(kId).login == LoginState::Accepted) {
            watched =
                RunEventsUntil([&] {
                    return pictures >= kPicturesToWatch || manager.GetLinkStatus(kId).linkLost;
                }) &&
                pictures >= kPicturesToWatch;
            sound = ListenAndTalk(manager, kId, bank, fault, wait);
        }
        const auto start = std::chrono::steady_clock::now();
        controller.DisconnectDvr();
        record.Cycle(fault, MsSince(start), watched, sound.listened, sound.talked);
    }
    // Links taken down close on threads of their own; they are counted once closed.
    controller.linkManager()->WaitForClosedLinks(kStepLimitMs);
    bank.Stop();
    return record.Finish();
}

}  // namespace
}  // namespace tavik::bench

int main(int argc, char** argv) {
    using namespace tavik;
    using namespace tavik::bench;
    const int linkCycles = argc > 1 ? std::atoi(argv[1]) : 200;
    const int windowCycles = argc > 2 ? std::atoi(argv[2]) : 50;
    const int manyRounds = argc > 3 ? std::atoi(argv[3]) : 150;
    if (argc > 4 || linkCycles < 0 || windowCycles < 0 || manyRounds < 0) {
        std::fprintf(stderr, "usage: tavik-soak [LINK_CYCLES [WINDOW_CYCLES [MANY_LINK_ROUNDS]]]\n");
        return 2;
    }
    SoundDevices::SetOutputName("null");
    SoundDevices::SetInputName("null");
    std::printf("connect, watch %d pictures, listen on/off, talk on/off, disconnect; the DVRs:",
                kPicturesToWatch);
    for (const Fault& fault : kFaults) {
        std::printf(" %s%s", fault.name, &fault == &kFaults[kFaultCount - 1] ? "\n" : ",");
    }
    bool met = RunLinkCycles(linkCycles);
    {
        char folder[] = "/tmp/tavik-soak-video-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            std::fprintf(stderr, "tavik-soak: no temporary folder\n");
            return 2;
        }
        met = RunManyLinks(manyRounds, folder) && met;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    char name[] = "tavik-soak";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    char home[] = "/tmp/tavik-soak-XXXXXX";
    if (mkdtemp(home) == nullptr) {
        std::fprintf(stderr, "tavik-soak: no temporary folder\n");
        return 2;
    }
    met = RunWindowCycles(windowCycles, home) && met;
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    std::printf("\n%s\n", met ? "every goal met" : "a goal was MISSED");
    return met ? 0 : 1;
}
