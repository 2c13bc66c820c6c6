// A connection's stream tap: what a server re-serving the DVR's media takes from the
// link, beside a recording or on a pass-through link that does nothing else with them.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dvr-sim/DefaultMedia.h"
#include "dvr-sim/DvrSimulator.h"
#include "link/LinkManager.h"
#include "link/LiveContext.h"
#include "media/AudioPlayer.h"
#include "media/PictureBuffer.h"
#include "media/RecordingTap.h"
#include "media/VideoDecoder.h"
#include "platform/SoundDevices.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::WaitUntil;

// Upper bound in milliseconds for every wait here: the login, the tap counts, the display's frames
// and closing links.
constexpr int kWaitMs = 20000;

// Keeps what it is handed, as a server's tap copies it.
class KeepingTap final : public RecordingTap {
public:
    // Copies the picture's bytes into its own vector rather than keeping the pointer, and counts
    // key frames apart.
    void TakeVideo(const RecordedVideoFrame& frame) override {
        std::lock_guard<std::mutex> guard(lock_);
        pictures_.emplace_back(frame.data, frame.data + frame.length);
        keys_ += frame.key ? 1 : 0;
    }
    // Only the payload length is kept; the bytes and the last argument are ignored.
    void TakeAudio(const uint8_t*, int length, uint32_t) override {
        std::lock_guard<std::mutex> guard(lock_);
        soundBytes_ += length;
    }
    // Counted so a test can check that taking a link down signals exactly one break.
    void TakeBreak() override {
        std::lock_guard<std::mutex> guard(lock_);
        ++breaks_;
    }

    size_t pictures() {
        std::lock_guard<std::mutex> guard(lock_);
        return pictures_.size();
    }
    int keys() {
        std::lock_guard<std::mutex> guard(lock_);
        return keys_;
    }
    int soundBytes() {
        std::lock_guard<std::mutex> guard(lock_);
        return soundBytes_;
    }
    int breaks() {
        std::lock_guard<std::mutex> guard(lock_);
        return breaks_;
    }
    // Every picture so far starts with an H.264 start code, as the DVR sent it.
    bool AllAnnexB() {
        std::lock_guard<std::mutex> guard(lock_);
        for (const auto& picture : pictures_) {
            // A start code begins with two zero bytes, so a picture shorter than four bytes, or
            // with either of its first two bytes nonzero, fails; the third and fourth bytes are
            // not checked.
            if (picture.size() < 4 || picture[0] != 0 || picture[1] != 0) {
                return false;
            }
        }
        return true;
    }

private:
    // Every member below is read and written under lock_, so the test thread can poll the counts
    // while the tap is being fed.
    std::mutex lock_;
    std::vector<std::vector<uint8_t>> pictures_;  // lock_
    int keys_ = 0;                                // lock_
    int soundBytes_ = 0;                          // lock_
    int breaks_ = 0;                              // lock_
};

class StreamTapTest : public ::testing::Test {
protected:
    // Points sound output at the null device and input at none, so no sound hardware is needed.
    // Then it starts a simulated DVR on a local port and adds one connection to it, with the last
    // two arguments empty.
    void SetUp() override {
        SoundDevices::SetOutputName("null");
        SoundDevices::SetInputName(SoundDevices::kNoDevice);
        sim::DvrSimOptions options;
        options.media = sim::MakeDefaultMedia(options);
        dvr_ = std::make_unique<sim::DvrSimulator>(std::move(options));
        const int port = dvr_->Start();
        // Start returns the listening port; zero or less means it failed, and the fatal assertion
        // ends SetUp before a connection is added.
        ASSERT_GT(port, 0);
        id_ = manager_.AddConnection("127.0.0.1", static_cast<uint32_t>(port), "", "");
    }
    void TearDown() override {
        // Links are closed before the simulator stops, so no link is left talking to a stopped
        // DVR.
        manager_.RemoveConnection(id_);
        manager_.WaitForClosedLinks(kWaitMs);
        dvr_->Stop();
    }

    // StartLive returns 1 on success. The wait ends once the login leaves Pending, and any outcome
    // other than Accepted fails the test.
    void GoLive() {
        ASSERT_EQ(manager_.StartLive(id_), 1);
        const LinkStatus status = manager_.WaitForLinkStatus(
            id_, [](const LinkStatus& s) { return s.login != LoginState::Pending; }, kWaitMs);
        ASSERT_EQ(status.login, LoginState::Accepted);
    }

    // Copies the connection's current live context while holding the connection's own lock.
    std::shared_ptr<LiveContext> Link() {
        DvrConnection* connection = manager_.FindConnection(id_);
        std::lock_guard<Mutex> guard(connection->lock);
        return connection->live;
    }

    std::unique_ptr<sim::DvrSimulator> dvr_;
    LinkManager manager_;
    uint32_t id_ = 0;
};

// With a tap and a recording on one connection, the tap must see 30 pictures and 2048 sound bytes
// while the newest recording file reaches 10 frames.
TEST_F(StreamTapTest, GetsEveryPictureAndSoundPayloadBesideARecording) {
    auto tap = std::make_shared<KeepingTap>();
    ASSERT_EQ(manager_.SetStreamTap(id_, tap), 1);
    GoLive();
    // Listening is started so that audio flows and the sound-byte threshold below can be met.
    ASSERT_EQ(manager_.ListenOn(id_, 1), 1);
    test::TempDir folder;
    RecordingOptions options;
    options.folder = folder.path();
    std::string error;
    ASSERT_EQ(manager_.StartRecording(id_, options, &error), 1) << error;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const RecordingStatus status = manager_.GetRecordingStatus(id_);
            return tap->pictures() >= 30 && tap->soundBytes() >= 2048 && !status.files.empty() &&
                   status.files.back().frames >= 10;
        },
        kWaitMs));
    // At least one key frame must have come through, and every picture must keep its start-code
    // form.
    EXPECT_GE(tap->keys(), 1);
    EXPECT_TRUE(tap->AllAnnexB());
    // The display's path is untouched: its queue fills as ever.
    EXPECT_TRUE(manager_.WaitForFrames(id_, kWaitMs));
    manager_.StopRecording(id_);
}

// On a pass-through link the tap is still fed. The live context has no decoder or audio player, no
// frame can be fetched, and frames are counted as received but never as decoded or dropped.
TEST_F(StreamTapTest, APassThroughLinkNeitherDecodesNorKeepsFramesNorOpensASoundDevice) {
    auto tap = std::make_shared<KeepingTap>();
    ASSERT_EQ(manager_.SetPassThrough(id_, true), 1);
    ASSERT_EQ(manager_.SetStreamTap(id_, tap), 1);
    GoLive();
    ASSERT_EQ(manager_.ListenOn(id_, 1), 1);
    ASSERT_TRUE(
        WaitUntil([&] { return tap->pictures() >= 30 && tap->soundBytes() >= 2048; }, kWaitMs));
    const std::shared_ptr<LiveContext> link = Link();
    ASSERT_TRUE(link);
    EXPECT_EQ(link->decoder, nullptr);
    EXPECT_EQ(link->audioPlayer, nullptr);
    PictureInfo info;
    PictureBuffer rows;
    // No picture was kept for a display, so FetchFrame finds nothing.
    EXPECT_FALSE(manager_.FetchFrame(id_, &info, &rows));
    const VideoStatistics statistics = manager_.GetVideoStatistics(id_);
    EXPECT_GE(statistics.framesReceived, 30u);
    EXPECT_EQ(statistics.framesDecoded, 0u);
    // Nothing is kept for a display, so nothing is dropped for the lack of one.
    EXPECT_EQ(statistics.framesDropped, 0u);
}

// StopLive must signal one break at once, before the links are even closed. A second GoLive must
// then bring five more pictures.
TEST_F(StreamTapTest, ALinkTakenDownBreaksTheStreamAndTheNextLinkFeedsTheTapAgain) {
    auto tap = std::make_shared<KeepingTap>();
    ASSERT_EQ(manager_.SetPassThrough(id_, true), 1);
    ASSERT_EQ(manager_.SetStreamTap(id_, tap), 1);
    GoLive();
    ASSERT_TRUE(WaitUntil([&] { return tap->pictures() >= 5; }, kWaitMs));
    ASSERT_EQ(manager_.StopLive(id_), 1);
    EXPECT_EQ(tap->breaks(), 1);
    ASSERT_TRUE(manager_.WaitForClosedLinks(kWaitMs));
    // Taken after the old link has closed, so the five more pictures can only come from the new
    // link.
    const size_t before = tap->pictures();
    GoLive();
    ASSERT_TRUE(WaitUntil([&] { return tap->pictures() >= before + 5; }, kWaitMs));
}

// Once SetStreamTap with nullptr returns 1, the tap's count must stay fixed while ten more frames
// arrive.
TEST_F(StreamTapTest, ATapTakenOffIsHandedNothingMore) {
    auto tap = std::make_shared<KeepingTap>();
    ASSERT_EQ(manager_.SetStreamTap(id_, tap), 1);
    GoLive();
    ASSERT_TRUE(WaitUntil([&] { return tap->pictures() >= 5; }, kWaitMs));
    ASSERT_EQ(manager_.SetStreamTap(id_, nullptr), 1);
    // Taken right after the tap comes off; any picture handed in later would raise it.
    const size_t after = tap->pictures();
    // Frames keep coming to the display meanwhile; none of them reaches the tap.
    const uint64_t received = manager_.GetVideoStatistics(id_).framesReceived;
    ASSERT_TRUE(WaitUntil(
        [&] { return manager_.GetVideoStatistics(id_).framesReceived >= received + 10; }, kWaitMs));
    EXPECT_EQ(tap->pictures(), after);
    // Only one connection was added, so id_ + 1 names none and SetStreamTap returns 0.
    EXPECT_EQ(manager_.SetStreamTap(id_ + 1, tap), 0);
}

}  // namespace
}  // namespace tavik
