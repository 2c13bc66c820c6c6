#include "link/LinkManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "media/AudioPlayer.h"
#include "media/LockedQueue.h"
#include "media/PacedSampleInput.h"
#include "media/TalkCapture.h"
#include "media/VideoDecoder.h"
#include "platform/Clock.h"
#include "platform/SoundDevices.h"
#include "platform/WorkerThread.h"
#include "support/FrameBytes.h"
#include "support/Loopback.h"

namespace tavik {
namespace {

using test::Hex;

struct Frame {
    uint8_t type;
    std::string payload;
    bool operator==(const Frame& other) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f) {
    out << "type " << int(f.type) << " payload";
    for (unsigned char c : f.payload) {
        out << ' ' << std::hex << int(c) << std::dec;
    }
    return out;
}

// A DVR on loopback, scripted by the test: it accepts the viewer, reads its frames
// with a FrameReceiver of its own and answers with whatever the test sends.
class FakeDvr {
public:
    explicit FakeDvr(const char* address = "127.0.0.1") : listener_(address) {}

    uint16_t port() const { return listener_.port(); }

    // Accepts the viewer and reads the raw login request that comes first.
    bool Accept() {
        const int fd = listener_.Accept();
        if (fd < 0) {
            return false;
        }
        loginBytes = test::ReadFor(fd, 34, 5000);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
        link_.Attach(fd);
        return loginBytes.size() == 34;
    }

    void Send(uint8_t type, const std::string& payload, uint8_t subtype = 0) {
        ASSERT_TRUE(link_.SendFrame(type, subtype, reinterpret_cast<const uint8_t*>(payload.data()),
                                    static_cast<int>(payload.size())));
    }
    void SendLoginReply(int8_t result, int8_t channels, uint8_t format) {
        Send(MSG_LOGIN, std::string{static_cast<char>(result), static_cast<char>(channels),
                                    static_cast<char>(format)});
    }

    // Frames from the viewer until done(frames so far) holds or timeoutMs passed.
    template <typename Done>
    std::vector<Frame> ReadUntil(Done done, uint32_t timeoutMs = 5000) {
        std::vector<Frame> frames;
        const uint32_t start = NowMs();
        while (!done(frames) && ElapsedMs(start, NowMs()) < timeoutMs) {
            if (link_.ReceiveStep() == 0) {
                SleepMs(1);
            }
            for (const test::Received& r : std::exchange(log_.frames, {})) {
                frames.push_back({r.type, r.payload});
            }
        }
        return frames;
    }
    // Frames from the viewer until n have come or timeoutMs passed.
    std::vector<Frame> Read(size_t n, uint32_t timeoutMs = 5000) {
        return ReadUntil([n](const std::vector<Frame>& frames) { return frames.size() >= n; },
                         timeoutMs);
    }
    // Everything the viewer sends within ms.
    std::vector<Frame> ReadFor(uint32_t ms) { return Read(SIZE_MAX, ms); }

    // An accepting reply is answered with the selection of channel 1, so once that
    // arrives every frame sent before the reply has been dispatched.
    void Barrier(int8_t channels = 4) {
        SendLoginReply(1, channels, 0x10);
        ASSERT_EQ(Read(1), (std::vector<Frame>{{MSG_SELECT_CHANNEL, Hex("01 00")}}));
    }

    // True when the viewer has closed its end and sent nothing more.
    bool SeesOrderlyClose(uint32_t timeoutMs = 5000) {
        char byte;
        const uint32_t start = NowMs();
        while (ElapsedMs(start, NowMs()) < timeoutMs) {
            const ssize_t r = recv(link_.socket(), &byte, 1, 0);
            if (r == 0) {
                return true;
            }
            if (r > 0) {
                return false;
            }
            SleepMs(1);
        }
        return false;
    }

    std::string loginBytes;

private:
    test::LoopbackListener listener_;
    test::RecordingSink log_;
    FrameReceiver link_{&log_};
};

std::string LoginFrame() {
    std::string payload(22, '\0');
    payload.replace(8, 8, "58305830");
    return test::WireFrame(MSG_LOGIN, 0, payload);
}

uint32_t UsedBytes(LockedQueue& queue) {
    LockedQueue::Guard guard(queue);
    return queue.ring()->UsedBlocks();
}

class LinkManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoundDevices::SetOutputName("null");
        SoundDevices::SetInputName(SoundDevices::kNoDevice);
        ASSERT_TRUE(dvr_.port() != 0);
        id_ = manager_.AddConnection("127.0.0.1", dvr_.port(), "", "");
    }

    void GoLive() {
        ASSERT_EQ(manager_.StartLive(id_), 1);
        ASSERT_TRUE(dvr_.Accept());
    }

    LinkStatus WaitForLoginReply() {
        const uint32_t start = NowMs();
        LinkStatus status = manager_.GetLinkStatus(id_);
        while (status.login == LoginState::Pending && ElapsedMs(start, NowMs()) < 5000) {
            SleepMs(1);
            status = manager_.GetLinkStatus(id_);
        }
        return status;
    }

    // Live and logged in with four channels; the channel selection consumed.
    void LogIn() {
        GoLive();
        dvr_.Barrier();
        ASSERT_EQ(WaitForLoginReply().login, LoginState::Accepted);
    }

    DvrConnection& Record() { return *manager_.FindConnection(id_); }

    FakeDvr dvr_;
    LinkManager manager_;
    uint32_t id_ = 0;
};

TEST_F(LinkManagerTest, LoginRequestIsTheFixedFrameOnTheWire) {
    GoLive();
    EXPECT_EQ(dvr_.loginBytes, LoginFrame());
    EXPECT_EQ(dvr_.loginBytes.substr(0, 8), Hex("48 45 41 44 01 00 00 16"));
    EXPECT_EQ(manager_.GetLinkStatus(id_).login, LoginState::Pending);
    EXPECT_TRUE(manager_.GetLinkStatus(id_).live);
}

struct LoginCase {
    int8_t result;
    int8_t channels;
    uint8_t format;
    LoginState login;
    int32_t channelCount;
    int32_t model;
    int32_t standard;
    bool media;  // decoder and player made
};

class LoginReplies : public LinkManagerTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginReplies, ReplyDecidesLoginChannelsAndMedia) {
    const LoginCase& c = GetParam();
    GoLive();
    dvr_.SendLoginReply(c.result, c.channels, c.format);
    const LinkStatus status = WaitForLoginReply();
    EXPECT_EQ(status.login, c.login);
    EXPECT_EQ(status.channelCount, c.channelCount);
    EXPECT_EQ(manager_.GetChannelCount(id_), c.channelCount);
    EXPECT_EQ(status.dvrModel, c.model);
    EXPECT_EQ(status.videoStandard, c.standard);
    EXPECT_EQ(Record().decoder != nullptr, c.media);
    EXPECT_EQ(Record().audioPlayer != nullptr, c.media);
    if (c.login == LoginState::Accepted) {
        EXPECT_EQ(dvr_.Read(1), (std::vector<Frame>{{MSG_SELECT_CHANNEL, Hex("01 00")}}));
    } else {
        EXPECT_TRUE(dvr_.ReadFor(200).empty());         // no channel selection
        EXPECT_TRUE(manager_.GetLinkStatus(id_).live);  // the connection stays up
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LoginReplies,
    ::testing::Values(LoginCase{1, 4, 0x10, LoginState::Accepted, 4, 1, 0, true},
                      LoginCase{2, 4, 0x10, LoginState::Accepted, 4, 1, 0, true},
                      LoginCase{5, 4, 0x10, LoginState::Accepted, 4, 1, 0, true},
                      LoginCase{127, 4, 0x10, LoginState::Accepted, 4, 1, 0, true},
                      LoginCase{0, 4, 0x10, LoginState::Refused, 0, 0, 0, false},
                      LoginCase{3, 4, 0x10, LoginState::Refused, 0, 0, 0, false},
                      LoginCase{4, 4, 0x10, LoginState::Refused, 0, 0, 0, false},
                      LoginCase{-1, 4, 0x10, LoginState::Refused, 0, 0, 0, false},
                      LoginCase{1, 20, 0x10, LoginState::Accepted, 16, 1, 0, true},
                      LoginCase{1, 0, 0x10, LoginState::Accepted, 0, 1, 0, false},
                      LoginCase{1, -3, 0x10, LoginState::Accepted, 0, 1, 0, false},
                      LoginCase{1, 4, 0x81, LoginState::Accepted, 4, 8, 1, true}));

TEST_F(LinkManagerTest, SecondAcceptedReplyReplacesDecoderAndPlayer) {
    LogIn();
    ASSERT_NE(Record().decoder, nullptr);
    EXPECT_EQ(Record().decoder->channels(), 4);
    dvr_.Barrier(2);
    ASSERT_NE(Record().decoder, nullptr);
    EXPECT_EQ(Record().decoder->channels(), 2);
    EXPECT_EQ(manager_.GetChannelCount(id_), 2);
    dvr_.Barrier(0);  // no channels: the earlier decoder and player go, none are made
    EXPECT_EQ(Record().decoder, nullptr);
    EXPECT_EQ(Record().audioPlayer, nullptr);
}

TEST_F(LinkManagerTest, ShortLoginReplyIsDropped) {
    GoLive();
    dvr_.Send(MSG_LOGIN, Hex("01 04"));
    EXPECT_TRUE(dvr_.ReadFor(200).empty());
    EXPECT_EQ(manager_.GetLinkStatus(id_).login, LoginState::Pending);
}

TEST_F(LinkManagerTest, VideoAndAudioBeforeTheLoginReplyAreDiscarded) {
    GoLive();
    const std::string fragment(100, 'v');
    dvr_.Send(MSG_VIDEO, fragment, 0x00);
    dvr_.Send(MSG_LIVE_AUDIO, std::string(16, '\0'));
    dvr_.Barrier();
    EXPECT_EQ(UsedBytes(*Record().streamQueue0), 0u);
    EXPECT_EQ(Record().audioPlayer->GatherFill(), 0);

    dvr_.Send(MSG_VIDEO, fragment, 0x00);  // the same fragment once logged in is kept
    dvr_.Barrier();
    EXPECT_EQ(UsedBytes(*Record().streamQueue0), 100u);
}

TEST_F(LinkManagerTest, FragmentedNonVideoMessageIsSwallowed) {
    LogIn();
    const std::string total = Hex("00 08 00 00");  // 2048, little-endian
    dvr_.Send(50, total, FRAG_BEGIN);
    dvr_.Send(50, std::string(1024, 'a'), FRAG_DATA);
    dvr_.Send(50, std::string(1024, 'b'), FRAG_DATA);
    dvr_.Barrier();
    EXPECT_EQ(UsedBytes(*Record().messageQueue), 2048u);
    dvr_.Send(50, total, FRAG_END);
    dvr_.Barrier();
    EXPECT_EQ(UsedBytes(*Record().messageQueue), 0u);
    EXPECT_EQ(manager_.GetLinkStatus(id_).login, LoginState::Accepted);
}

TEST_F(LinkManagerTest, FragmentThatWouldOverflowTheMessageQueueIsDropped) {
    LogIn();
    dvr_.Send(50, Hex("00 00 02 00"), FRAG_BEGIN);
    for (int i = 0; i < 121; ++i) {  // 123,904 bytes for a ring of 122,880
        dvr_.Send(50, std::string(1024, 'x'), FRAG_DATA);
    }
    dvr_.Send(50, std::string(10, 'y'), FRAG_DATA);
    dvr_.Barrier();
    EXPECT_EQ(UsedBytes(*Record().messageQueue), 120u * 1024u);
}

TEST(LinkManagerIds, IdOneIsGivenAgainAfterRemoveConnection) {
    LinkManager manager;
    EXPECT_EQ(manager.AddConnection("127.0.0.1", 5400, "", ""), 1u);
    EXPECT_EQ(manager.RemoveConnection(1), 1);
    EXPECT_EQ(manager.FindConnection(1), nullptr);
    EXPECT_EQ(manager.AddConnection("127.0.0.1", 5401, "", ""), 1u);
    EXPECT_EQ(manager.FindConnection(1)->port, 5401u);
    EXPECT_EQ(manager.AddConnection("127.0.0.1", 5402, "", ""), 2u);
    EXPECT_EQ(manager.RemoveConnection(7), 1);  // unknown ids are no error
}

TEST_F(LinkManagerTest, StartLiveTwiceKeepsTheFirstLink) {
    GoLive();
    EXPECT_EQ(manager_.StartLive(id_), 0);
    dvr_.Barrier();  // the first link still carries frames both ways
    EXPECT_TRUE(manager_.GetLinkStatus(id_).live);
}

TEST_F(LinkManagerTest, StartLiveOnUnknownIdFails) {
    EXPECT_EQ(manager_.StartLive(id_ + 1), 0);
}

TEST(LinkManagerConnect, RefusedConnectFailsStartLiveQuickly) {
    uint16_t closedPort;
    {
        test::LoopbackListener gone;
        closedPort = gone.port();
    }
    LinkManager manager;
    const uint32_t id = manager.AddConnection("127.0.0.1", closedPort, "", "");
    const uint32_t start = NowMs();
    EXPECT_EQ(manager.StartLive(id), 0);
    EXPECT_LT(ElapsedMs(start, NowMs()), 5000u);  // well inside the 10000 ms limit
    EXPECT_FALSE(manager.GetLinkStatus(id).live);
    DvrConnection* record = manager.FindConnection(id);
    EXPECT_EQ(record->receiver, nullptr);
    EXPECT_EQ(record->frameQueue, nullptr);
}

TEST(LinkManagerConnect, LongHostTextIsUsedWhole) {
    // 30 characters; its first 19 would name 127.0.0.0, where nothing listens.
    const std::string host = "127.0.0.0000000000000000000002";
    FakeDvr dvr("127.0.0.2");
    LinkManager manager;
    const uint32_t id = manager.AddConnection(host, dvr.port(), "", "");
    ASSERT_EQ(manager.StartLive(id), 1);
    ASSERT_TRUE(dvr.Accept());
    EXPECT_EQ(dvr.loginBytes, LoginFrame());
}

TEST_F(LinkManagerTest, StopLiveClosesTheLinkAndRecordStays) {
    LogIn();
    EXPECT_EQ(manager_.StopLive(id_), 1);
    EXPECT_TRUE(dvr_.SeesOrderlyClose());
    EXPECT_FALSE(manager_.GetLinkStatus(id_).live);
    EXPECT_EQ(Record().decoder, nullptr);
    EXPECT_EQ(Record().audioPlayer, nullptr);
    EXPECT_EQ(Record().messageQueue, nullptr);
    EXPECT_EQ(manager_.StopLive(id_), 1);
    EXPECT_EQ(manager_.StopLive(id_ + 1), 0);
}

TEST_F(LinkManagerTest, LiveAgainAfterStopLive) {
    LogIn();
    manager_.StopLive(id_);
    GoLive();
    EXPECT_EQ(dvr_.loginBytes, LoginFrame());
    EXPECT_EQ(manager_.GetLinkStatus(id_).login, LoginState::Pending);
}

TEST_F(LinkManagerTest, RemovingALiveConnectionTearsItDown) {
    LogIn();
    EXPECT_EQ(manager_.RemoveConnection(id_), 1);
    EXPECT_EQ(manager_.FindConnection(id_), nullptr);
    EXPECT_TRUE(dvr_.SeesOrderlyClose());
}

TEST_F(LinkManagerTest, FetchFrameNeedsTwoQueuedFrames) {
    PictureInfo picture;
    EXPECT_FALSE(manager_.FetchFrame(id_, &picture));  // not live
    LogIn();
    EXPECT_FALSE(manager_.FetchFrame(id_, &picture));  // nothing queued
}

TEST_F(LinkManagerTest, WaitForFramesWithoutALiveLinkRunsOutOrStops) {
    const uint32_t start = NowMs();
    EXPECT_FALSE(manager_.WaitForFrames(id_, 30));
    EXPECT_GE(ElapsedMs(start, NowMs()), 29u) << "a display loop around it does not spin";
    std::atomic<int> result{-1};
    WorkerThread display;
    ASSERT_TRUE(display.StartFunction([&](WorkerThread&) {
        result = manager_.WaitForFrames(id_, Mutex::kNoTimeout) ? 1 : 0;
        return 0;
    }));
    EXPECT_TRUE(display.Stop());
    EXPECT_EQ(result.load(), 0);
}

TEST_F(LinkManagerTest, KeyFrameWindowIsSetOnlyWhenLive) {
    EXPECT_EQ(manager_.SetKeyFrameWindow(id_, 12), 0);
    EXPECT_EQ(Record().keyFrameWindow, 30);
    GoLive();
    EXPECT_EQ(manager_.SetKeyFrameWindow(id_, 12), 1);
    EXPECT_EQ(Record().keyFrameWindow, 12);
}

struct CommandCase {
    const char* name;
    std::function<int(LinkManager&, uint32_t)> send;
    std::vector<Frame> frames;
};

std::ostream& operator<<(std::ostream& out, const CommandCase& c) {
    return out << c.name;
}

class Commands : public LinkManagerTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, SendExactlyTheseFrames) {
    LogIn();
    EXPECT_EQ(GetParam().send(manager_, id_), 1);
    EXPECT_EQ(dvr_.Read(GetParam().frames.size()), GetParam().frames);
    EXPECT_TRUE(dvr_.ReadFor(100).empty());
}

TEST_P(Commands, WithoutALiveConnectionSendNothing) {
    EXPECT_EQ(GetParam().send(manager_, id_), 0);      // added, not live
    EXPECT_EQ(GetParam().send(manager_, id_ + 1), 0);  // no such record
    LogIn();
    manager_.StopLive(id_);
    EXPECT_EQ(GetParam().send(manager_, id_), 0);
    EXPECT_TRUE(dvr_.SeesOrderlyClose());  // and not a byte before the close
}

const Frame kStop{MSG_PTZ, Hex("00 63 00 00")};

INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(
        CommandCase{"SelectChannel3",
                    [](LinkManager& m, uint32_t id) { return m.SelectChannel(id, 3); },
                    {{MSG_SELECT_CHANNEL, Hex("03 00")}}},
        CommandCase{"ListenOn",
                    [](LinkManager& m, uint32_t id) { return m.ListenOn(id, 1); },
                    {{MSG_LISTEN_CONTROL, Hex("01 00 00 00")}, {MSG_AUDIO_CHANNEL, Hex("00 01")}}},
        CommandCase{"ListenOff",
                    [](LinkManager& m, uint32_t id) { return m.ListenOff(id); },
                    {{MSG_LISTEN_CONTROL, Hex("00 00 00 00")}}},
        CommandCase{"TalkOn",
                    [](LinkManager& m, uint32_t id) { return m.TalkOn(id); },
                    {{MSG_TALK_CONTROL, Hex("01 00 00 00")}}},
        CommandCase{"TalkOff",
                    [](LinkManager& m, uint32_t id) { return m.TalkOff(id); },
                    {{MSG_TALK_CONTROL, Hex("00 00 00 00")}}},
        CommandCase{"PanLeftPressAndRelease",
                    [](LinkManager& m, uint32_t id) {
                        return m.PanLeft(id, 1, true) & m.PanLeft(id, 1, false);
                    },
                    {{MSG_PTZ, Hex("00 01 00 01")}, kStop}},
        CommandCase{"PanRightPressAndRelease",
                    [](LinkManager& m, uint32_t id) {
                        return m.PanRight(id, 1, true) & m.PanRight(id, 1, false);
                    },
                    {{MSG_PTZ, Hex("00 01 01 01")}, kStop}},
        CommandCase{"TiltDown",
                    [](LinkManager& m, uint32_t id) { return m.TiltDown(id, 1, true); },
                    {{MSG_PTZ, Hex("00 01 02 01")}}},
        CommandCase{"TiltUp",
                    [](LinkManager& m, uint32_t id) { return m.TiltUp(id, 1, true); },
                    {{MSG_PTZ, Hex("00 01 03 01")}}},
        CommandCase{
            "AutoFocusPressAndRelease",
            [](LinkManager& m, uint32_t id) { return m.AutoFocus(id, 1) & m.CameraStop(id, 1); },
            {{MSG_PTZ, Hex("00 04 00 00")}, kStop}},
        CommandCase{"ZoomIn",
                    [](LinkManager& m, uint32_t id) { return m.ZoomIn(id, 1); },
                    {{MSG_PTZ, Hex("00 01 04 01")}}},
        CommandCase{"ZoomOut",
                    [](LinkManager& m, uint32_t id) { return m.ZoomOut(id, 1); },
                    {{MSG_PTZ, Hex("00 01 05 01")}}},
        CommandCase{"FocusIn",
                    [](LinkManager& m, uint32_t id) { return m.FocusIn(id, 1); },
                    {{MSG_PTZ, Hex("00 01 06 01")}}},
        CommandCase{"FocusOut",
                    [](LinkManager& m, uint32_t id) { return m.FocusOut(id, 1); },
                    {{MSG_PTZ, Hex("00 01 07 01")}}},
        CommandCase{"PtzChannel3GoesToIndex2",
                    [](LinkManager& m, uint32_t id) { return m.TiltUp(id, 3, false); },
                    {{MSG_PTZ, Hex("02 63 00 00")}}}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

class TalkBack : public LinkManagerTest {
protected:
    void SetUp() override {
        LinkManagerTest::SetUp();
        SoundDevices::SetInputName(SoundDevices::kDefaultName);
        SoundDevices::SetInputFactory(
            // Ten seconds of silence at a microphone's pace.
            [](const std::string&) {
                return std::make_unique<PacedSampleInput>(std::vector<int16_t>(80000, 0));
            });
    }
    void TearDown() override {
        SoundDevices::SetInputFactory({});
        SoundDevices::SetInputName(SoundDevices::kNoDevice);
    }

    // Frames until the capture's first block and at least controls talk controls came.
    std::vector<Frame> ReadUntilTalkAudio(size_t controls = 0) {
        return dvr_.ReadUntil([controls](const std::vector<Frame>& sofar) {
            return OfType(sofar, MSG_TALK_CONTROL).size() >= controls &&
                   !OfType(sofar, MSG_TALK_AUDIO).empty();
        });
    }

    static std::vector<Frame> OfType(const std::vector<Frame>& frames, uint8_t type) {
        std::vector<Frame> out;
        for (const Frame& f : frames) {
            if (f.type == type) {
                out.push_back(f);
            }
        }
        return out;
    }
};

TEST_F(TalkBack, TalkOnTwiceSendsTwoControlsAndKeepsOneCapture) {
    LogIn();
    EXPECT_EQ(manager_.TalkOn(id_), 1);
    TalkCapture* first = Record().talkCapture.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager_.TalkOn(id_), 1);
    EXPECT_EQ(Record().talkCapture.get(), first);
    std::vector<Frame> frames = ReadUntilTalkAudio(2);
    for (Frame& late : dvr_.ReadFor(100)) {  // a stray third control would show here
        frames.push_back(std::move(late));
    }
    EXPECT_EQ(OfType(frames, MSG_TALK_CONTROL),
              (std::vector<Frame>{{MSG_TALK_CONTROL, Hex("01 00 00 00")},
                                  {MSG_TALK_CONTROL, Hex("01 00 00 00")}}));
    EXPECT_FALSE(OfType(frames, MSG_TALK_AUDIO).empty());
    EXPECT_EQ(manager_.TalkOff(id_), 1);
    EXPECT_EQ(Record().talkCapture, nullptr);
}

TEST_F(TalkBack, StopLiveWhileTalkingEndsTheCaptureBeforeTheLink) {
    LogIn();
    ASSERT_EQ(manager_.TalkOn(id_), 1);
    ASSERT_FALSE(OfType(ReadUntilTalkAudio(), MSG_TALK_AUDIO).empty());
    EXPECT_EQ(manager_.StopLive(id_), 1);
    EXPECT_EQ(Record().talkCapture, nullptr);
}

}  // namespace
}  // namespace tavik
