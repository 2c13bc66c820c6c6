// Many links in one process, each stuck in its own way, and a window's thread using them
// all: a DVR that stops reading, a recording into a FIFO nobody reads, a microphone whose
// open hangs. None of them holds up a call from the window's thread: each fault stays in
// force until every call has come back, so a call that waited on one would never return.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "link/LinkManager.h"
#include "platform/SoundDevices.h"
#include "platform/SoundInput.h"
#include "support/Loopback.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::WaitUntil;

constexpr uint32_t kWaitMs = 20000;

// Held shut until the test opens it; counts who came to it.
class Gate {
public:
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int arrived() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int arrived_ = 0;
};

// A microphone whose open hangs until the gate opens, as a sound server that is busy.
class HangingInput : public SoundInput {
public:
    explicit HangingInput(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    bool Open(const SoundFormat&) override {
        gate_->Pass();
        return false;  // and then there is no microphone after all
    }
    bool Start() override { return false; }
    int Read(int16_t*, int, StopEvent*, uint32_t) override { return -1; }
    void Close() override {}

private:
    std::shared_ptr<Gate> gate_;
};

// A DVR that accepts the login and then never reads another byte, its receive buffer
// made small so that the viewer's messages fill it at once.
class DeafDvr {
public:
    bool Accept() {
        const int fd = listener_.Accept(static_cast<int>(kWaitMs));
        if (fd < 0) {
            return false;
        }
        const int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        if (test::ReadFor(fd, 34, static_cast<int>(kWaitMs)).size() != 34) {
            close(fd);
            return false;
        }
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        link_.Attach(fd);
        const uint8_t reply[3] = {1, 4, 0x10};
        return link_.SendFrame(MSG_LOGIN, 0, reply, sizeof reply);
    }
    uint16_t port() const { return listener_.port(); }

private:
    test::LoopbackListener listener_;
    FrameReceiver link_;
};

// One call of the window's thread, timed for the record.
struct Call {
    std::string name;
    std::function<void()> run;
};

TEST(ManyLinksWithFaults, NoCallOfTheWindowsThreadWaitsForAStuckDvrDiskOrDevice) {
    const auto gate = std::make_shared<Gate>();
    SoundDevices::SetInputName(SoundDevices::kDefaultName);
    SoundDevices::SetInputFactory(
        [gate](const std::string&) { return std::make_unique<HangingInput>(gate); });
    struct RestoreDevices {
        ~RestoreDevices() { SoundDevices::SetInputFactory({}); }
    } restoreDevices;

    test::TempDir dir;
    const std::string fifo = dir.path() + "/stuck.mkv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    sim::DvrSimOptions options;
    options.media = sim::MakeDefaultMedia(options);
    sim::DvrSimulator simulator(options);
    const int simPort = simulator.Start();
    ASSERT_GT(simPort, 0);
    DeafDvr deaf;

    auto manager = std::make_unique<LinkManager>();
    const uint32_t recorded = manager->AddConnection("127.0.0.1", simPort, "", "");
    const uint32_t deafId = manager->AddConnection("127.0.0.1", deaf.port(), "", "");
    const uint32_t talking = manager->AddConnection("127.0.0.1", simPort, "", "");
    for (const uint32_t id : {recorded, talking}) {
        ASSERT_EQ(manager->StartLive(id), 1);
    }
    std::thread accept([&] { EXPECT_TRUE(deaf.Accept()); });
    ASSERT_EQ(manager->StartLive(deafId), 1);
    accept.join();
    for (const uint32_t id : {recorded, deafId, talking}) {
        ASSERT_TRUE(manager
                        ->WaitForLinkStatus(
                            id, [](const LinkStatus& s) { return s.live; }, kWaitMs)
                        .live);
    }
    RecordingOptions target;
    target.file = fifo;
    std::string error;
    ASSERT_EQ(manager->StartRecording(recorded, target, &error), 1) << error;
    // The first key frame has begun the file: the writer sits in the FIFO's open.
    ASSERT_TRUE(WaitUntil(
        [&] { return !manager->GetRecordingStatus(recorded).files.empty(); }, kWaitMs));

    LinkManager& m = *manager;
    std::vector<Call> calls = {
        {"talk on (its microphone hangs in its open)", [&] { m.TalkOn(talking); }},
        {"camera presses and releases to a DVR that reads nothing",
         [&] {
             for (int i = 0; i < 2000; ++i) {
                 m.PanLeft(deafId, 1, i % 2 == 0);
             }
         }},
        {"channel choice to it", [&] { m.SelectChannel(deafId, 2); }},
        {"listening on it", [&] { m.ListenOn(deafId, 1); }},
        {"its status", [&] { m.GetLinkStatus(deafId); }},
        {"talk off", [&] { m.TalkOff(talking); }},
        {"talk on again", [&] { m.TalkOn(talking); }},
        {"the recorded link lost", [&] { m.StopLive(recorded); }},
        {"the recording's status", [&] { m.GetRecordingStatus(recorded); }},
        {"the recording stopped", [&] { m.StopRecording(recorded); }},
        {"every link taken down",
         [&] {
             for (const uint32_t id : {recorded, deafId, talking}) {
                 m.StopLive(id);
             }
         }},
        {"every connection removed",
         [&] {
             for (const uint32_t id : {recorded, deafId, talking}) {
                 m.RemoveConnection(id);
             }
         }},
    };
    std::atomic<size_t> done{0};
    double longestMs = 0;
    std::string longest;
    std::thread window([&] {
        for (const Call& call : calls) {
            const auto start = std::chrono::steady_clock::now();
            call.run();
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - start)
                                  .count();
            if (ms > longestMs) {
                longestMs = ms;
                longest = call.name;
            }
            ++done;
        }
    });
    const bool returned = WaitUntil([&] { return done.load() == calls.size(); }, kWaitMs);
    // Every fault was still in force: the microphone's open was entered and not let go,
    // and nothing has read the FIFO.
    EXPECT_GE(gate->arrived(), 1);
    EXPECT_FALSE(m.WaitForClosedLinks(0)) << "the hanging microphone holds a close";

    // Now everything is set free, so that the threads can end.
    gate->Open();
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    std::vector<uint8_t> sink(1 << 16);
    size_t drained = 0;
    WaitUntil(
        [&] {
            ssize_t got = 0;
            while ((got = read(reader, sink.data(), sink.size())) > 0) {
                drained += static_cast<size_t>(got);
            }
            return got == 0 && drained > 0;
        },
        kWaitMs);
    window.join();
    EXPECT_TRUE(returned) << "stuck at: " << calls[std::min(done.load(), calls.size() - 1)].name;
    std::printf("longest call of the window's thread: %.1f ms (%s)\n", longestMs,
                longest.c_str());
    EXPECT_TRUE(m.WaitForClosedLinks(kWaitMs));
    manager.reset();
    close(reader);
}

}  // namespace
}  // namespace tavik
