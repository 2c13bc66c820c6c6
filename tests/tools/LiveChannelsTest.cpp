// One channel's pictures made once and handed to every session watching it, driven
// directly from the test's thread as sessions' streaming threads drive it.
#include "dvr-sim/LiveChannels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/FrameImage.h"
#include "platform/Clock.h"
#include "support/WaitUntil.h"

namespace tavik::sim {
namespace {

// What the sources of one LiveChannels did, seen from outside.
struct SourceLog {
    int alive = 0;
    int made = 0;
    std::vector<VideoRequest> requests;
};

// FrameImages that carry their channel and number; a key frame when one is asked for or
// every keyInterval pictures, as an encoder does.
class NumberedSource final : public VideoSource {
public:
    NumberedSource(SourceLog& log, int keyInterval) : log_(log), keyInterval_(keyInterval) {
        ++log_.alive;
        ++log_.made;
    }
    ~NumberedSource() override { --log_.alive; }

    bool NextFrame(const VideoRequest& request, VideoFrame* frame) override {
        log_.requests.push_back(request);
        const bool due = made_++ % keyInterval_ == 0;
        const bool key = request.keyFrameWanted || due;
        frame->image.assign(kImageData + 8, 0);
        WriteLe32(frame->image.data() + kImageMagic, FRAME_MAGIC);
        WriteLe32(frame->image.data() + kImageChunkWord, MakeChunkWord(key ? 0 : 1, 4));
        WriteLe32(frame->image.data() + kImageData, static_cast<uint32_t>(request.channel));
        WriteLe32(frame->image.data() + kImageData + 4, request.frameNumber);
        return true;
    }

private:
    SourceLog& log_;
    const int keyInterval_;
    int made_ = 0;
};

bool IsKey(const std::shared_ptr<const VideoFrame>& frame) {
    return FrameKind(ReadLe32(frame->image.data() + kImageChunkWord)) == 0;
}
uint32_t NumberOf(const std::shared_ptr<const VideoFrame>& frame) {
    return ReadLe32(frame->image.data() + kImageData + 4);
}

class LiveChannelsTest : public ::testing::Test {
protected:
    // fps 1: a picture counts as fresh for a whole second, longer than any test step.
    void Make(int keyInterval = 5, int fps = 1) {
        MediaFormat format;
        format.channels = 4;
        format.fps = fps;
        channels_ = std::make_unique<LiveChannels>(
            [this, keyInterval](const MediaFormat&) {
                return std::make_unique<NumberedSource>(log_, keyInterval);
            },
            format);
    }
    std::shared_ptr<const VideoFrame> Next(LiveChannels::Seat& seat, int channel,
                                           bool keyFrameWanted = false) {
        VideoRequest request;
        request.channel = channel;
        request.keyFrameWanted = keyFrameWanted;
        return channels_->NextFrame(seat, request, nullptr);
    }

    SourceLog log_;
    std::unique_ptr<LiveChannels> channels_;
};

TEST_F(LiveChannelsTest, SessionsOnOneChannelShareEveryPictureOfOneSource) {
    Make();
    LiveChannels::Seat a(channels_.get()), b(channels_.get()), c(channels_.get());
    for (int round = 0; round < 7; ++round) {
        const auto first = Next(a, 1, round == 0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(NumberOf(first), static_cast<uint32_t>(round));
        EXPECT_EQ(Next(b, 1, round == 0), first) << "round " << round;
        EXPECT_EQ(Next(c, 1, round == 0), first) << "round " << round;
    }
    const VideoEncoding e = channels_->Encoding();
    EXPECT_EQ(e.encodersMade, 1u);
    EXPECT_EQ(e.encodersRunning, 1);
    EXPECT_EQ(e.framesEncoded, 7u);
    EXPECT_EQ(e.framesServed, 21u);
    EXPECT_EQ(log_.made, 1);
}

TEST_F(LiveChannelsTest, EachChannelHasASourceOfItsOwn) {
    Make();
    LiveChannels::Seat one(channels_.get()), two(channels_.get());
    for (int round = 0; round < 3; ++round) {
        const auto a = Next(one, 1, round == 0);
        const auto b = Next(two, 2, round == 0);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(ReadLe32(a->image.data() + kImageData), 1u);
        EXPECT_EQ(ReadLe32(b->image.data() + kImageData), 2u);
    }
    EXPECT_EQ(channels_->Encoding().encodersMade, 2u);
    EXPECT_EQ(channels_->Encoding().framesEncoded, 6u);
}

// A session joining a channel others watch starts at a key frame: the newest picture
// when it is a fresh one, else one made at once, which the others get next as well.
struct JoinCase {
    const char* name;
    int picturesBefore;    // pictures the first session took before the second came
    bool stale;            // the newest picture is older than a frame time
    uint32_t firstNumber;  // the picture the late session starts at
    bool madeForIt;        // a key frame was made for the late session
};

class LateSession : public LiveChannelsTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(LateSession, StartsAtAKeyFrameTheOthersShare) {
    const JoinCase& c = GetParam();
    Make(5, c.stale ? 1000 : 1);
    LiveChannels::Seat early(channels_.get()), late(channels_.get());
    std::shared_ptr<const VideoFrame> frame;
    for (int i = 0; i < c.picturesBefore; ++i) {
        frame = Next(early, 1, i == 0);
    }
    if (c.stale) {
        const uint32_t madeAt = NowMs();
        ASSERT_TRUE(test::WaitUntil([&] { return ElapsedMs(madeAt, NowMs()) >= 2; }));
    }
    const auto start = Next(late, 1, true);
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(IsKey(start));
    EXPECT_EQ(NumberOf(start), c.firstNumber);
    EXPECT_EQ(log_.requests.back().keyFrameWanted, c.madeForIt);
    EXPECT_EQ(channels_->Encoding().framesEncoded,
              static_cast<uint64_t>(c.picturesBefore) + (c.madeForIt ? 1 : 0));
    // Both go on with the same pictures, the early one through the late one's start.
    if (c.madeForIt) {
        EXPECT_EQ(Next(early, 1), start);
    }
    const auto next = Next(early, 1);
    EXPECT_EQ(Next(late, 1), next);
    EXPECT_EQ(channels_->Encoding().encodersMade, 1u);
}

INSTANTIATE_TEST_SUITE_P(Joins, LateSession,
                         ::testing::Values(JoinCase{"OnAFreshKeyFrame", 6, false, 5, false},
                                           JoinCase{"MidGroup", 3, false, 3, true},
                                           JoinCase{"OnAStaleKeyFrame", 6, true, 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LiveChannelsTest, ASessionFarBehindGoesOnFromTheNewestKeyFrame) {
    Make(5);
    LiveChannels::Seat fast(channels_.get()), slow(channels_.get());
    ASSERT_EQ(NumberOf(Next(fast, 1, true)), 0u);
    ASSERT_EQ(NumberOf(Next(slow, 1, true)), 0u);
    for (int i = 1; i < 8; ++i) {
        Next(fast, 1);
    }
    // Pictures 1 .. 4 are gone: the slow session goes on at key frame 5, then 6, 7, and
    // makes 8 for both, without a key frame more.
    for (uint32_t want : {5u, 6u, 7u, 8u}) {
        const auto frame = Next(slow, 1);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(NumberOf(frame), want);
    }
    EXPECT_EQ(NumberOf(Next(fast, 1)), 8u);
    EXPECT_EQ(channels_->Encoding().framesEncoded, 9u);
    EXPECT_FALSE(log_.requests.back().keyFrameWanted);
}

TEST_F(LiveChannelsTest, TheSourceGoesWithItsLastSessionAndTheCountGoesOn) {
    Make();
    LiveChannels::Seat a(channels_.get()), b(channels_.get());
    Next(a, 1, true);
    Next(b, 1, true);
    Next(a, 1);
    b.Leave();
    EXPECT_EQ(channels_->Encoding().encodersRunning, 1);
    EXPECT_EQ(NumberOf(Next(a, 1)), 2u) << "one leaving disturbs no other";
    Next(a, 2, true);  // a channel change leaves channel 1 as well
    EXPECT_EQ(log_.alive, 1);
    EXPECT_EQ(channels_->Encoding().encodersRunning, 1);
    a.Leave();
    EXPECT_EQ(log_.alive, 0);
    EXPECT_EQ(channels_->Encoding().encodersRunning, 0);

    const auto again = Next(b, 1, true);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(IsKey(again));
    EXPECT_EQ(NumberOf(again), 3u) << "the channel's scene goes on where it was";
    EXPECT_EQ(channels_->Encoding().encodersMade, 3u);
}

// Pictures that come only when the test lets them, counting every ask.
class GatedSource final : public VideoSource {
public:
    bool NextFrame(const VideoRequest& request, VideoFrame* frame) override {
        std::unique_lock<std::mutex> lock(lock_);
        ++asked_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || refuse_; });
        if (refuse_) {
            return false;
        }
        frame->image.assign(kImageData, 0);
        WriteLe32(frame->image.data() + kImageMagic, FRAME_MAGIC);
        WriteLe32(frame->image.data() + kImageData - 4, request.frameNumber);
        return true;
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void Refuse() {
        std::lock_guard<std::mutex> guard(lock_);
        refuse_ = true;
        changed_.notify_all();
    }
    bool WaitAsked(int n) {
        std::unique_lock<std::mutex> lock(lock_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return asked_ >= n; });
    }
    int asked() {
        std::lock_guard<std::mutex> guard(lock_);
        return asked_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int asked_ = 0;        // lock_
    bool open_ = false;    // lock_
    bool refuse_ = false;  // lock_
};

TEST(LiveChannelsShared, APictureWantedByTwoSessionsAtOnceIsMadeOnce) {
    std::atomic<GatedSource*> source{nullptr};
    MediaFormat format;
    format.fps = 1;
    LiveChannels channels(
        [&](const MediaFormat&) {
            auto made = std::make_unique<GatedSource>();
            source = made.get();
            return made;
        },
        format);
    LiveChannels::Seat a(&channels), b(&channels);
    VideoRequest request;
    request.keyFrameWanted = true;
    std::shared_ptr<const VideoFrame> fromA, fromB;
    std::thread first([&] { fromA = channels.NextFrame(a, request, nullptr); });
    ASSERT_TRUE(test::WaitUntil([&] { return source.load() != nullptr; }));
    ASSERT_TRUE(source.load()->WaitAsked(1));
    std::thread second([&] { fromB = channels.NextFrame(b, request, nullptr); });
    source.load()->Open();
    first.join();
    second.join();
    ASSERT_NE(fromA, nullptr);
    EXPECT_EQ(fromB, fromA);
    EXPECT_EQ(source.load()->asked(), 1);
}

TEST(LiveChannelsShared, ASourceWithNothingToSendIsAskedOncePerFrameTime) {
    std::atomic<GatedSource*> source{nullptr};
    MediaFormat format;
    format.fps = 1;
    LiveChannels channels(
        [&](const MediaFormat&) {
            auto made = std::make_unique<GatedSource>();
            made->Refuse();
            source = made.get();
            return made;
        },
        format);
    LiveChannels::Seat a(&channels), b(&channels);
    VideoRequest request;
    EXPECT_EQ(channels.NextFrame(a, request, nullptr), nullptr);
    EXPECT_EQ(channels.NextFrame(b, request, nullptr), nullptr);
    EXPECT_EQ(source.load()->asked(), 1);
    EXPECT_EQ(channels.Encoding().framesEncoded, 0u);
}

}  // namespace
}  // namespace tavik::sim
