// The simulator's misbehaviour switches, seen byte for byte on the wire.
#include <gtest/gtest.h>

#include "dvr-sim/DvrSimulator.h"
#include "SimTestViewer.h"
#include "support/Loopback.h"
#include "support/WaitUntil.h"

namespace tavik::sim {
namespace {

using test::Bytes;
using test::CutWire;
using test::WireFrameSeen;

// Logs in over a plain socket and reads what the simulator sends, cut into frames.
class DvrSimFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildCrcTable();
        // Small frames at a high rate, so faults show within a short read.
        options_.fps = 50;
        options_.media.video = [this](const MediaFormat&) {
            return std::make_unique<test::RecordingVideoSource>(&videoLog_, 40);
        };
    }

    // Every byte the simulator sent until enough(the frames so far) held, it hung up or
    // the wait limit passed.
    template <typename Enough>
    std::string LoginAndReadUntil(Enough enough) {
        sim_ = std::make_unique<DvrSimulator>(options_);
        const int port = sim_->Start();
        EXPECT_GT(port, 0);
        const SocketHandle s = CreateTcpSocket(SOCK_STREAM, 0);
        fd_.Reset(s);
        ConnectHost(s, "127.0.0.1", static_cast<uint16_t>(port));
        return SendAndReadUntil(test::WireFrame(MSG_LOGIN, 0, test::LoginPayload()), enough);
    }
    std::string LoginAndReadFrames(size_t count) {
        return LoginAndReadUntil([count](const auto& frames) { return frames.size() >= count; });
    }
    // Sends bytes on the connection, then reads as LoginAndReadUntil does.
    template <typename Enough>
    std::string SendAndReadUntil(const std::string& bytes, Enough enough) {
        EXPECT_TRUE(test::WriteAll(fd_.get(), bytes.data(), bytes.size()));
        return test::ReadUntil(fd_.get(),
                               [&](const std::string& wire) { return enough(CutWire(wire)); });
    }

    DvrSimOptions options_;
    test::RecordingVideoSource::Log videoLog_;
    std::unique_ptr<DvrSimulator> sim_;
    test::ScopedFd fd_;
};

TEST_F(DvrSimFaultsTest, WellBehavedSimulatorSendsOnlyGoodFrames) {
    const auto frames = CutWire(LoginAndReadFrames(6));
    ASSERT_GE(frames.size(), 6u);
    EXPECT_EQ(frames[0].type, MSG_LOGIN);
    for (const WireFrameSeen& f : frames) {
        EXPECT_EQ(f.junkBefore, 0u);
        EXPECT_TRUE(f.complete && f.crcOk);
    }
}

TEST_F(DvrSimFaultsTest, GarbageGoesBeforeEveryFrame) {
    options_.faults.garbageBytes = 3;
    const std::string wire = LoginAndReadFrames(4);
    EXPECT_EQ(wire.substr(0, 4), "\xA5\xA5\xA5H");
    const auto frames = CutWire(wire);
    ASSERT_GE(frames.size(), 4u);
    for (const WireFrameSeen& f : frames) {
        EXPECT_EQ(f.junkBefore, 3u);
        EXPECT_TRUE(f.crcOk);
    }
}

TEST_F(DvrSimFaultsTest, EveryKthFrameHasABadCrc) {
    options_.faults.badCrcEvery = 3;
    const auto frames = CutWire(LoginAndReadFrames(7));
    ASSERT_GE(frames.size(), 7u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].crcOk, (i + 1) % 3 != 0) << "frame " << i + 1;
    }
}

TEST_F(DvrSimFaultsTest, OversizedHeaderPrecedesEveryKthFrame) {
    options_.faults.oversizedEvery = 2;
    const auto frames = CutWire(LoginAndReadFrames(5));
    // Seen on the wire: good, lone header, good, good, lone header, good, ...
    ASSERT_GE(frames.size(), 5u);
    EXPECT_TRUE(frames[0].complete);
    EXPECT_FALSE(frames[1].complete);
    EXPECT_EQ(frames[1].length, 1025);
    EXPECT_TRUE(frames[2].complete && frames[2].crcOk);
    EXPECT_TRUE(frames[3].complete);
    EXPECT_FALSE(frames[4].complete);
}

TEST_F(DvrSimFaultsTest, ViewerStillGetsTheFramesAfterAnOversizedHeader) {
    options_.faults.oversizedEvery = 1;
    sim_ = std::make_unique<DvrSimulator>(options_);
    test::TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(static_cast<uint16_t>(sim_->Start())));
    EXPECT_EQ(viewer.LoginAndWait(), Bytes({1, 4, 0x10}));
}

TEST_F(DvrSimFaultsTest, MediaComesBeforeTheLoginReply) {
    options_.faults.mediaBeforeLogin = true;
    const auto frames = CutWire(LoginAndReadFrames(5));
    ASSERT_GE(frames.size(), 4u);
    // A whole video frame (one 40-byte fragment, tag, record), then audio, then the reply.
    EXPECT_EQ(frames[0].type, MSG_VIDEO);
    EXPECT_EQ(frames[0].subtype, 0x40);
    EXPECT_EQ(frames[1].subtype, 0x20);
    EXPECT_EQ(frames[2].subtype, 0x80);
    EXPECT_EQ(frames[3].type, MSG_LIVE_AUDIO);
    EXPECT_EQ(frames[3].length, 1024);
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[4].type, MSG_LOGIN);
}

TEST_F(DvrSimFaultsTest, MediaBeforeLoginWithoutSourcesIsAPlaceholderFrameAndSilence) {
    options_.media = {};
    options_.faults.mediaBeforeLogin = true;
    // Without sources nothing follows the reply, so all there is to see comes before it.
    const auto frames = CutWire(LoginAndReadUntil(
        [](const auto& seen) { return !seen.empty() && seen.back().type == MSG_LOGIN; }));
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].payload.substr(0, 4), Bytes({0x00, 0x67, 0x95, 0x45}));
    EXPECT_EQ(static_cast<uint8_t>(frames[0].payload[75]), 0x67);
    EXPECT_EQ(frames[3].payload, std::string(1024, '\0'));
    EXPECT_EQ(frames[4].type, MSG_LOGIN);
}

TEST_F(DvrSimFaultsTest, CloseAfterNFramesHangsUp) {
    options_.faults.closeAfterFrames = 4;
    // Read until the simulator hangs up.
    const auto frames = CutWire(LoginAndReadUntil([](const auto&) { return false; }));
    EXPECT_EQ(frames.size(), 4u);
    // The connection is gone: a read finds the end at once.
    char b;
    EXPECT_EQ(recv(fd_.get(), &b, 1, MSG_DONTWAIT), 0);
}

TEST_F(DvrSimFaultsTest, StallAfterNFramesKeepsTheConnectionOpenButSilent) {
    options_.faults.stallAfterFrames = 4;
    // The login reply and the first picture (fragment, tag, record).
    const auto frames = CutWire(LoginAndReadFrames(4));
    EXPECT_EQ(frames.size(), 4u);
    // Once a third picture is asked for, the second has been handed to the stalled
    // sender, which must have swallowed it.
    ASSERT_TRUE(test::WaitUntil([&] { return videoLog_.Snapshot().size() >= 3; }));
    EXPECT_EQ(sim_->Viewers().at(0).framesSent, 4);
    char b;
    EXPECT_EQ(recv(fd_.get(), &b, 1, MSG_DONTWAIT), -1);  // open, nothing to read
    const std::string ptz = test::WireFrame(MSG_PTZ, 0, Bytes({0, 1, 3, 1}));
    ASSERT_TRUE(test::WriteAll(fd_.get(), ptz.data(), ptz.size()));
    // Commands are still obeyed.
    EXPECT_TRUE(
        test::WaitUntil([&] { return sim_->Viewers().at(0).cameras[0].tiltDirection == 1; }));
}

struct ChannelCase {
    int channels;
    int selected;
    int expected;
};

class ChannelCountTest : public DvrSimFaultsTest,
                         public ::testing::WithParamInterface<ChannelCase> {};

TEST_P(ChannelCountTest, SelectableChannelsFollowTheCount) {
    options_.channels = GetParam().channels;
    sim_ = std::make_unique<DvrSimulator>(options_);
    test::TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(static_cast<uint16_t>(sim_->Start())));
    ASSERT_EQ(viewer.LoginAndWait()[1], GetParam().channels);
    viewer.Send(MSG_SELECT_CHANNEL, Bytes({GetParam().selected, 0}));
    viewer.Send(MSG_PTZ, Bytes({0, 99, 0, 0}));  // a marker that the select was handled
    ASSERT_TRUE(test::WaitUntil([&] { return sim_->Viewers().at(0).framesReceived >= 3; }));
    EXPECT_EQ(sim_->Viewers().at(0).channel, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Counts, ChannelCountTest,
                         ::testing::Values(ChannelCase{20, 20, 20}, ChannelCase{20, 21, 1},
                                           ChannelCase{0, 1, 1}, ChannelCase{4, 4, 4}));

TEST_F(DvrSimFaultsTest, ZeroChannelsMeansNoVideo) {
    options_.channels = 0;
    std::atomic<int> payloads{0};
    options_.media.audio = [&payloads](const MediaFormat&) {
        return std::make_unique<test::CountingAudioSource>(&payloads);
    };
    std::string wire = LoginAndReadFrames(1);
    // Live audio as a marker: the streaming thread sends a picture that is due before
    // the sound of the same pass, so none can have gone out unseen before the sound.
    wire += SendAndReadUntil(
        test::WireFrame(MSG_LISTEN_CONTROL, 0, Bytes({1, 0, 0, 0})),
        [](const auto& seen) { return !seen.empty() && seen.back().type == MSG_LIVE_AUDIO; });
    const auto frames = CutWire(wire);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, Bytes({1, 0, 0x10}));
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].type, MSG_LIVE_AUDIO) << "frame " << i + 1;
    }
    EXPECT_EQ(videoLog_.Snapshot().size(), 0u);
}

TEST_F(DvrSimFaultsTest, RefusedLoginMeansNoMedia) {
    options_.loginResult = 0;
    std::string wire = LoginAndReadFrames(1);
    // A second login as a marker: anything sent meanwhile comes before its reply.
    wire += SendAndReadUntil(
        test::WireFrame(MSG_LOGIN, 0, test::LoginPayload()),
        [](const auto& seen) { return !seen.empty() && seen.back().type == MSG_LOGIN; });
    const auto frames = CutWire(wire);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].payload, Bytes({0, 4, 0x10}));
    EXPECT_EQ(frames[1].payload, Bytes({0, 4, 0x10}));
    EXPECT_EQ(videoLog_.Snapshot().size(), 0u);
}

}  // namespace
}  // namespace tavik::sim
