// The simulator's live video through the viewer's LinkManager on loopback, taken the way
// the window's display loop takes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "dvr-sim/EncodedVideoSource.h"
#include "dvr-sim/FrameImageBuilder.h"
#include "dvr-sim/H264Encoder.h"
#include "SimLinkViewer.h"
#include "SimVideoCheck.h"
#include "dvr-sim/TestScene.h"
#include "link/FrameImage.h"
#include "link/LinkManager.h"
#include "link/PictureSize.h"
#include "media/LockedQueue.h"
#include "platform/Clock.h"
#include "platform/WorkerThread.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::Psnr;
using test::SimLinkViewer;
using test::WaitUntil;
using test::StreamCase;

constexpr uint32_t kWaitMs = 20000;

// What the simulator sent, frame by frame in the order it went on the wire.
struct SentFrame {
    std::vector<uint8_t> picture;  // the scene the frame was encoded from
    sim::FrameStamp stamp;
};

struct SentLog {
    std::mutex lock;
    std::vector<SentFrame> frames;  // lock
};

// The simulator's own video source, keeping a copy of every picture it encodes.
class RecordingSource final : public sim::VideoSource {
public:
    RecordingSource(const sim::MediaFormat& format, int resolutionCode, SentLog& log)
        : inner_(format, resolutionCode), log_(log) {}

    bool NextFrame(const sim::VideoRequest& request, sim::VideoFrame* frame) override {
        if (!inner_.NextFrame(request, frame)) {
            return false;
        }
        const sim::TestScene& scene = inner_.scene();
        SentFrame sent;
        sent.picture.assign(scene.pixels(), scene.pixels() + static_cast<size_t>(scene.width()) *
                                                                 scene.height() * 3);
        sent.stamp = frame->stamp;
        std::lock_guard<std::mutex> guard(log_.lock);
        log_.frames.push_back(std::move(sent));
        return true;
    }

private:
    sim::EncodedVideoSource inner_;
    SentLog& log_;
};

// The viewer, with a display loop's pass.
struct LiveViewer : SimLinkViewer {
    using SimLinkViewer::SimLinkViewer;

    bool Connect() { return SimLinkViewer::Connect(kWaitMs); }

    // One pass of the display loop; true when a frame was taken. When none was, it waits
    // (briefly, so the caller's own bounds still hold) for two frames to be queued.
    bool Step(PictureInfo* picture) {
        const bool taken = manager.FetchFrame(id, picture, &rows);
        manager.SetKeyFrameWindow(id, 12);
        if (!taken) {
            manager.WaitForFrames(id, 100);
        }
        return taken;
    }

    template <typename Done>
    bool WaitFor(Done done) {
        return WaitUntil(done, kWaitMs);
    }
};

class LiveVideo : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LiveVideo, DecodedPicturesAreTheScenesSentWithTheirStamps) {
    const StreamCase& c = GetParam();
    SentLog log;
    sim::DvrSimOptions options;
    options.model = static_cast<uint8_t>(c.model);
    options.standard = static_cast<uint8_t>(c.standard);
    options.resolutionCode = c.resolutionCode;
    options.media.video = [&](const sim::MediaFormat& format) -> std::unique_ptr<sim::VideoSource> {
        return std::make_unique<RecordingSource>(format, c.resolutionCode, log);
    };
    LiveViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    const PictureSize size = PictureSizeFor(c.resolutionCode, c.standard);
    const size_t bytes = static_cast<size_t>(size.width) * size.height * 3;

    // A display loop that falls behind may see frames dropped, so the frames taken are
    // those sent, in order, possibly with gaps: each is matched to the first sent frame
    // after the last match that carries its stamp and shows its scene.
    constexpr int kPictures = 12;
    int taken = 0;
    size_t nextSent = 0;
    PictureInfo picture;
    const uint32_t start = NowMs();
    while (taken < kPictures && ElapsedMs(start, NowMs()) < kWaitMs) {
        if (!viewer.Step(&picture)) {
            continue;
        }
        ASSERT_NE(picture.pixels, nullptr) << "frame " << taken;
        EXPECT_EQ(picture.channel, 1);
        EXPECT_EQ(picture.drawWidth, size.width);
        EXPECT_EQ(picture.drawHeight, size.height);
        std::lock_guard<std::mutex> guard(log.lock);
        bool matched = false;
        for (; !matched && nextSent < log.frames.size(); ++nextSent) {
            const SentFrame& sent = log.frames[nextSent];
            const sim::FrameStamp& s = sent.stamp;
            const int8_t stamp[7] = {s.yearHigh, s.yearLow, s.month, s.day,
                                     s.hour,     s.minute,  s.second};
            matched = std::memcmp(picture.dateTime, stamp, 7) == 0 &&
                      Psnr(picture.pixels, sent.picture.data(), bytes) >= 35.0;
        }
        ASSERT_TRUE(matched) << "frame " << taken << " is none of the frames sent after the last";
        ++taken;
    }
    EXPECT_EQ(taken, kPictures);
    // Stopped, so that the counters stand still while they are compared.
    viewer.manager.StopLive(viewer.id);
    const VideoStatistics stats = viewer.manager.GetVideoStatistics(viewer.id);
    EXPECT_EQ(stats.framesDecoded, static_cast<uint64_t>(kPictures));
    EXPECT_EQ(stats.framesNotDecoded, 0u);
    // Every frame received was dropped, taken, or still queued: at least the newest one,
    // which stays until another comes, and at most the queue's eight.
    const uint64_t takenFrames = static_cast<uint64_t>(taken);
    EXPECT_GE(stats.framesReceived, stats.framesDropped + takenFrames + 1);
    EXPECT_LE(stats.framesReceived, stats.framesDropped + takenFrames + 8);
}

INSTANTIATE_TEST_SUITE_P(Streams, LiveVideo,
                         ::testing::Values(StreamCase{"Cif", 2, 0, 1}, StreamCase{"D1", 0, 0, 1},
                                           StreamCase{"CifNtsc", 2, 1, 1},
                                           StreamCase{"CifModel8", 2, 0, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hands out prepared frames only as the test releases them.
class ReleasedFrames final : public sim::VideoSource {
public:
    ReleasedFrames(const std::vector<sim::VideoFrame>& frames, const std::atomic<int>& released)
        : frames_(frames), released_(released) {}

    bool NextFrame(const sim::VideoRequest&, sim::VideoFrame* frame) override {
        if (next_ >= frames_.size() || static_cast<int>(next_) >= released_.load()) {
            return false;
        }
        *frame = frames_[next_++];
        return true;
    }

private:
    const std::vector<sim::VideoFrame>& frames_;
    const std::atomic<int>& released_;
    size_t next_ = 0;
};

// Two encoded CIF frames, told apart by their stamps (second 10, then 11).
void EncodeTwoFrames(std::vector<sim::VideoFrame>& frames) {
    frames.resize(2);
    sim::TestScene scene(352, 288);
    sim::H264Encoder encoder;
    ASSERT_TRUE(encoder.Open(352, 288, 25));
    sim::FrameImageBuilder builder;
    std::vector<uint8_t> au;
    for (int n = 0; n < 2; ++n) {
        sim::FrameStamp& stamp = frames[static_cast<size_t>(n)].stamp;
        stamp = sim::FrameStamp{20, 11, 1, 12, 8, 9, static_cast<int8_t>(10 + n)};
        frames[static_cast<size_t>(n)].stampSet = true;
        scene.Render(1, sim::CameraView{}, n / 25.0, stamp);
        bool key = false;
        ASSERT_TRUE(encoder.Encode(scene.pixels(), n == 0, au, key));
        ASSERT_TRUE(builder.Build(au.data(), au.size(), key, 2, false,
                                  frames[static_cast<size_t>(n)].image, kMaxFrameImageBytes));
    }
}

TEST(FetchFrame, TakesAFrameOnlyOnceAnotherIsQueuedBehindIt) {
    std::vector<sim::VideoFrame> frames;
    ASSERT_NO_FATAL_FAILURE(EncodeTwoFrames(frames));
    std::atomic<int> released{0};
    sim::DvrSimOptions options;
    options.media.video = [&](const sim::MediaFormat&) -> std::unique_ptr<sim::VideoSource> {
        return std::make_unique<ReleasedFrames>(frames, released);
    };
    LiveViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    auto received = [&] { return viewer.manager.GetVideoStatistics(viewer.id).framesReceived; };
    PictureInfo picture;

    released = 1;
    ASSERT_TRUE(viewer.WaitFor([&] { return received() == 1; }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(viewer.Step(&picture)) << "the only queued frame stays queued";
    }

    released = 2;
    ASSERT_TRUE(viewer.WaitFor([&] { return received() == 2; }));
    ASSERT_TRUE(viewer.Step(&picture));
    ASSERT_NE(picture.pixels, nullptr);
    EXPECT_EQ(picture.key, 1);
    EXPECT_EQ(picture.dateTime[6], 10) << "the older frame is decoded first";
    EXPECT_FALSE(viewer.Step(&picture)) << "the newer frame waits for a third";
}

// A display thread that waits for frames the way the window's does, with one frame of
// the simulator's already queued.
class WaitingDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(EncodeTwoFrames(frames_));
        sim::DvrSimOptions options;
        options.media.video = [this](const sim::MediaFormat&) -> std::unique_ptr<sim::VideoSource> {
            return std::make_unique<ReleasedFrames>(frames_, released_);
        };
        viewer_ = std::make_unique<LiveViewer>(options);
        ASSERT_TRUE(viewer_->Connect());
        released_ = 1;
        ASSERT_TRUE(viewer_->WaitFor([&] { return Received() == 1; }));
        ASSERT_TRUE(display_.StartFunction([this](WorkerThread&) {
            result_ = viewer_->manager.WaitForFrames(viewer_->id, Mutex::kNoTimeout) ? 1 : 0;
            return 0;
        }));
        // The frame came before the wait began: a waiter inside the wait has seen it.
        LockedQueue& queue = *viewer_->manager.FindConnection(viewer_->id)->live->frameQueue;
        ASSERT_TRUE(viewer_->WaitFor([&] { return queue.Waiters() == 1; }));
    }
    void TearDown() override { display_.Stop(); }

    uint64_t Received() { return viewer_->manager.GetVideoStatistics(viewer_->id).framesReceived; }

    std::vector<sim::VideoFrame> frames_;
    std::atomic<int> released_{0};
    std::unique_ptr<LiveViewer> viewer_;
    std::atomic<int> result_{-1};
    WorkerThread display_;
};

TEST_F(WaitingDisplay, WakesForTheSecondFrameAndNotBefore) {
    EXPECT_EQ(result_.load(), -1) << "one queued frame is not enough";
    released_ = 2;
    ASSERT_TRUE(viewer_->WaitFor([&] { return result_.load() != -1; }));
    EXPECT_EQ(result_.load(), 1) << "woken by the frame: the wait has no time limit";
    PictureInfo picture;
    ASSERT_TRUE(viewer_->manager.FetchFrame(viewer_->id, &picture, &viewer_->rows));
    EXPECT_EQ(picture.dateTime[6], 10) << "the older frame is taken";
}

TEST_F(WaitingDisplay, AStopEndsTheWait) {
    EXPECT_TRUE(display_.Stop());
    EXPECT_EQ(result_.load(), 0);
    EXPECT_EQ(Received(), 1u);
}

TEST(DefaultMedia, TheSimulatorStreamsTheTestSceneAtTheChosenSize) {
    sim::DvrSimOptions options;
    options.resolutionCode = 0;
    options.media = sim::MakeDefaultMedia(options);
    LiveViewer viewer(options);
    ASSERT_TRUE(viewer.Connect());
    PictureInfo picture;
    ASSERT_TRUE(viewer.WaitFor([&] { return viewer.Step(&picture); }));
    ASSERT_NE(picture.pixels, nullptr);
    EXPECT_EQ(picture.drawWidth, 720);
    EXPECT_EQ(picture.drawHeight, 576);
    EXPECT_EQ(picture.key, 1) << "a stream starts with a key frame";
}

}  // namespace
}  // namespace tavik
