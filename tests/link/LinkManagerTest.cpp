#include "link/LinkManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/FrameImage.h"
#include "link/FrameReceiver.h"
#include "link/LinkFrame.h"
#include "link/LiveContext.h"
#include "link/ReceiveThread.h"
#include "media/AudioPlayer.h"
#include "media/LockedQueue.h"
#include "media/PacedSampleInput.h"
#include "media/RecordingOptions.h"
#include "media/TalkCapture.h"
#include "media/VideoDecoder.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "platform/SoundDevices.h"
#include "platform/WorkerThread.h"
#include "support/EncodedStream.h"
#include "support/TempDir.h"
#include "support/FrameBytes.h"
#include "support/Loopback.h"
#include "support/VideoWire.h"
#include "support/WaitUntil.h"

namespace tavik {
namespace {

using test::Hex;

// Bound of every wait for the other side; a busy machine may make a test slow, not wrong.
constexpr uint32_t kWaitMs = 20000;

// Waits for a condition for at most kWaitMs.
template <typename F>
bool WaitFor(F condition) {
    return test::WaitUntil(condition, static_cast<int>(kWaitMs));
}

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
    std::vector<Frame> ReadUntil(Done done, uint32_t timeoutMs = kWaitMs) {
        std::vector<Frame> frames;
        const uint32_t start = NowMs();
        while (!done(frames) && ElapsedMs(start, NowMs()) < timeoutMs) {
            if (link_.ReceiveStep() <= 0) {
                SleepMs(1);
            }
            for (const test::Received& r : std::exchange(log_.frames, {})) {
                frames.push_back({r.type, r.payload});
            }
        }
        return frames;
    }
    // Frames from the viewer until n have come or timeoutMs passed.
    std::vector<Frame> Read(size_t n, uint32_t timeoutMs = kWaitMs) {
        return ReadUntil([n](const std::vector<Frame>& frames) { return frames.size() >= n; },
                         timeoutMs);
    }
    // Frames from the viewer until marker comes; the marker itself is left out.
    // Whatever the viewer sent before it, it sent before the marker.
    std::vector<Frame> ReadUpTo(const Frame& marker) {
        std::vector<Frame> frames = ReadUntil([&marker](const std::vector<Frame>& sofar) {
            return !sofar.empty() && sofar.back() == marker;
        });
        EXPECT_FALSE(frames.empty()) << "the marker did not come";
        if (!frames.empty() && frames.back() == marker) {
            frames.pop_back();
        }
        return frames;
    }

    // An accepting reply is answered with the selection of channel 1, so once that
    // arrives every frame sent before the reply has been dispatched.
    void Barrier(int8_t channels = 4, uint8_t format = 0x10) {
        SendLoginReply(1, channels, format);
        ASSERT_EQ(Read(1), (std::vector<Frame>{{MSG_SELECT_CHANNEL, Hex("01 00")}}));
    }

    // One camera frame as a DVR sends it: fragments, tag, end-of-frame record.
    void SendVideo(const std::vector<uint8_t>& image, int channel = 1, int8_t streamKind = 0) {
        for (size_t offset = 0; offset < image.size(); offset += MAX_FRAME_PAYLOAD) {
            const size_t chunk = std::min<size_t>(MAX_FRAME_PAYLOAD, image.size() - offset);
            Send(MSG_VIDEO,
                 std::string(reinterpret_cast<const char*>(image.data()) + offset, chunk),
                 offset == 0 ? 0x40 : 0x00);
        }
        const int8_t tag = 7;
        Send(MSG_VIDEO, std::string{0, 0, 0, 0, static_cast<char>(tag), 0, 0, 0}, 0x20);
        const std::vector<uint8_t> record =
            test::MakeRecord(channel, tag, static_cast<uint32_t>(image.size()), streamKind);
        Send(MSG_VIDEO, std::string(record.begin(), record.end()), 0x80);
    }

    // True when the viewer has closed its end and sent nothing more.
    bool SeesOrderlyClose(uint32_t timeoutMs = kWaitMs) {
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

    // Hangs up: an orderly close, or with reset a close that sends RST at once.
    void HangUp(bool reset) {
        if (reset) {
            const linger abort{1, 0};
            setsockopt(link_.socket(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        link_.CloseSocket();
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
        while (status.login == LoginState::Pending && ElapsedMs(start, NowMs()) < kWaitMs) {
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

    // The link the connection has now.
    LiveContext& Link() { return *manager_.FindConnection(id_)->live; }

    // A command that no test sends otherwise; once the fake DVR has read it, it has
    // read everything the viewer sent before.
    std::vector<Frame> ReadUpToMarker() {
        EXPECT_EQ(manager_.SelectChannel(id_, 16), 1);
        return dvr_.ReadUpTo(kMarker);
    }

    // Takes the next frame, once FetchFrame has the two it needs.
    bool Take(PictureInfo* picture) {
        const uint32_t start = NowMs();
        while (ElapsedMs(start, NowMs()) < kWaitMs) {
            if (manager_.FetchFrame(id_, picture, &rows_)) {
                return true;
            }
            SleepMs(1);
        }
        return false;
    }

    static inline const Frame kMarker{MSG_SELECT_CHANNEL, Hex("10 00")};

    FakeDvr dvr_;
    LinkManager manager_;
    uint32_t id_ = 0;
    PictureBuffer rows_;  // where Take puts the pictures
};

TEST_F(LinkManagerTest, LoginRequestIsTheFixedFrameOnTheWire) {
    GoLive();
    EXPECT_EQ(dvr_.loginBytes, LoginFrame());
    EXPECT_EQ(dvr_.loginBytes.substr(0, 8), Hex("48 45 41 44 01 00 00 16"));
    const LinkStatus status = manager_.GetLinkStatus(id_);
    EXPECT_EQ(status.login, LoginState::Pending);
    EXPECT_TRUE(status.connected);
    EXPECT_FALSE(status.live) << "a link is live only once its login is accepted";
}

// While a link is being made (again), nothing may start a recording on it: it is live, and
// a recording can start, only once a receiver stands and the DVR has accepted the login.
TEST_F(LinkManagerTest, ARecordingStartsOnlyOnceTheLoginIsAccepted) {
    test::TempDir dir;
    RecordingOptions options;
    options.folder = dir.path();
    std::string error;
    EXPECT_EQ(manager_.StartRecording(id_, options, &error), 0);  // no link at all
    GoLive();
    EXPECT_EQ(manager_.StartRecording(id_, options, &error), 0);
    EXPECT_EQ(error, "not connected");
    EXPECT_FALSE(manager_.GetLinkStatus(id_).recording);
    dvr_.Barrier();
    ASSERT_EQ(WaitForLoginReply().login, LoginState::Accepted);
    EXPECT_EQ(manager_.StartRecording(id_, options, &error), 1) << error;
    EXPECT_TRUE(manager_.GetLinkStatus(id_).recording);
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
    EXPECT_EQ(Link().decoder != nullptr, c.media);
    EXPECT_EQ(Link().audioPlayer != nullptr, c.media);
    if (c.login == LoginState::Accepted) {
        EXPECT_EQ(dvr_.Read(1), (std::vector<Frame>{{MSG_SELECT_CHANNEL, Hex("01 00")}}));
    } else {
        EXPECT_TRUE(ReadUpToMarker().empty());  // no channel selection
        EXPECT_TRUE(manager_.GetLinkStatus(id_).connected);  // the connection stays up
        EXPECT_FALSE(manager_.GetLinkStatus(id_).live);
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

struct RepeatCase {
    const char* name;
    int8_t channels;
    uint8_t format;
    bool kept;  // the decoder and player of the first reply stay
};

std::ostream& operator<<(std::ostream& out, const RepeatCase& c) {
    return out << c.name;
}

class RepeatedLoginReply : public LinkManagerTest,
                           public ::testing::WithParamInterface<RepeatCase> {};

// A DVR may repeat its accepting reply. The picture a caller was handed stays its own
// whatever the repeat does, and only a reply that changes the channel count or the
// model makes new media.
TEST_P(RepeatedLoginReply, KeepsTheMediaUnlessChannelsOrModelChange) {
    const RepeatCase& c = GetParam();
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    LogIn();  // four channels, model 1
    for (int n = 0; n < 3; ++n) {
        dvr_.SendVideo(stream.Next());
    }
    PictureInfo picture;
    ASSERT_TRUE(Take(&picture));
    ASSERT_NE(picture.pixels, nullptr);
    const std::vector<uint8_t> shown(
        picture.pixels,
        picture.pixels + static_cast<size_t>(picture.drawWidth) * picture.drawHeight * 3);
    VideoDecoder* decoder = nullptr;
    AudioPlayer* player = nullptr;
    {
        std::lock_guard<Mutex> media(Link().mediaLock);
        decoder = Link().decoder.get();
        player = Link().audioPlayer.get();
    }

    // The second, identical reply is answered only once the first has been handled.
    dvr_.Barrier(c.channels, c.format);
    dvr_.Barrier(c.channels, c.format);
    EXPECT_EQ(std::memcmp(picture.pixels, shown.data(), shown.size()), 0);
    EXPECT_EQ(manager_.GetChannelCount(id_), std::max<int>(c.channels, 0));
    {
        std::lock_guard<Mutex> media(Link().mediaLock);
        if (c.kept) {
            EXPECT_EQ(Link().decoder.get(), decoder);
            EXPECT_EQ(Link().audioPlayer.get(), player);
        }
        if (c.channels > 0) {
            ASSERT_NE(Link().decoder, nullptr);
            EXPECT_EQ(Link().decoder->channels(), c.channels);
            EXPECT_EQ(Link().decoder->model(), c.format >> 4);
            EXPECT_NE(Link().audioPlayer, nullptr);
        } else {
            EXPECT_EQ(Link().decoder, nullptr);
            EXPECT_EQ(Link().audioPlayer, nullptr);
        }
    }
    // The next frame depends on the key frame before it: only the decoder that saw
    // that key frame makes a picture of it.
    ASSERT_TRUE(Take(&picture));
    EXPECT_EQ(picture.pixels != nullptr, c.kept);
}

INSTANTIATE_TEST_SUITE_P(Table, RepeatedLoginReply,
                         ::testing::Values(RepeatCase{"SameChannelsAndModel", 4, 0x10, true},
                                           RepeatCase{"FewerChannels", 2, 0x10, false},
                                           RepeatCase{"OtherModel", 4, 0x60, false},
                                           RepeatCase{"NoChannels", 0, 0x10, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkManagerTest, ShortLoginReplyIsDropped) {
    GoLive();
    dvr_.Send(MSG_LOGIN, Hex("01 04"));
    // Had the short reply counted as accepting, the refusal after it would change nothing.
    dvr_.SendLoginReply(0, 4, 0x10);
    EXPECT_EQ(WaitForLoginReply().login, LoginState::Refused);
    EXPECT_TRUE(ReadUpToMarker().empty());
}

TEST_F(LinkManagerTest, VideoAndAudioBeforeTheLoginReplyAreDiscarded) {
    GoLive();
    const std::string fragment(100, 'v');
    dvr_.Send(MSG_VIDEO, fragment, 0x00);
    dvr_.Send(MSG_LIVE_AUDIO, std::string(16, '\0'));
    dvr_.Barrier();
    ASSERT_EQ(WaitForLoginReply().login, LoginState::Accepted);
    EXPECT_EQ(UsedBytes(*Link().streamQueue0), 0u);
    ASSERT_NE(Link().audioPlayer, nullptr);
    EXPECT_EQ(Link().audioPlayer->GatherFill(), 0);

    dvr_.Send(MSG_VIDEO, fragment, 0x00);  // the same fragment once logged in is kept
    dvr_.Barrier();
    EXPECT_EQ(UsedBytes(*Link().streamQueue0), 100u);
}

TEST_F(LinkManagerTest, FragmentedNonVideoMessageIsSwallowed) {
    LogIn();
    const std::string total = Hex("00 08 00 00");  // 2048, little-endian
    dvr_.Send(50, total, FRAG_BEGIN);
    dvr_.Send(50, std::string(1024, 'a'), FRAG_DATA);
    dvr_.Send(50, std::string(1024, 'b'), FRAG_DATA);
    dvr_.Barrier();
    EXPECT_EQ(UsedBytes(*Link().messageQueue), 2048u);
    dvr_.Send(50, total, FRAG_END);
    dvr_.Barrier();
    EXPECT_EQ(UsedBytes(*Link().messageQueue), 0u);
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
    EXPECT_EQ(UsedBytes(*Link().messageQueue), 120u * 1024u);
}

struct IdCase {
    const char* name;
    // A positive step adds a connection and expects that id; a negative one removes -step.
    std::vector<int> steps;
};

std::ostream& operator<<(std::ostream& out, const IdCase& c) {
    return out << c.name;
}

class LinkManagerIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(LinkManagerIds, EveryRecordHasAnIdOfItsOwn) {
    LinkManager manager;
    std::map<uint32_t, uint32_t> portOf;  // what the table should hold: id -> port
    uint32_t nextPort = 5400;
    for (const int step : GetParam().steps) {
        if (step > 0) {
            EXPECT_EQ(manager.AddConnection("127.0.0.1", nextPort, "", ""),
                      static_cast<uint32_t>(step));
            portOf[static_cast<uint32_t>(step)] = nextPort++;
        } else {
            EXPECT_EQ(manager.RemoveConnection(static_cast<uint32_t>(-step)), 1);
            portOf.erase(static_cast<uint32_t>(-step));
        }
        for (const auto& [id, port] : portOf) {
            const DvrConnection* connection = manager.FindConnection(id);
            ASSERT_NE(connection, nullptr) << "id " << id << " after step " << step;
            EXPECT_EQ(connection->port, port) << "id " << id << " after step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, LinkManagerIds,
    ::testing::Values(IdCase{"OneAgainAfterRemovingTheOnlyRecord", {1, -1, 1}},
                      IdCase{"RemovingTheFirstOfTwo", {1, 2, -1, 3, 4}},
                      IdCase{"RemovingTheLastOfTwo", {1, 2, -2, 2}},
                      IdCase{"RemovingTheMiddleOfThree", {1, 2, 3, -2, 4, 5, -1, 6}},
                      IdCase{"GapsFilledWhereTheSizeFalls", {1, 2, 3, -1, -2, 2, 4}},
                      IdCase{"EmptiedThenFilled", {1, 2, -1, -2, 1, 2}},
                      IdCase{"UnknownIdIsNoError", {1, -7, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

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
    EXPECT_EQ(manager.FindConnection(id)->live, nullptr);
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

struct HostCase {
    const char* name;
    std::string host;
    int started;  // StartLive's result
};

class HostNames : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostNames, AreLookedUpWithinTheConnectLimit) {
    FakeDvr dvr;  // on 127.0.0.1
    LinkManager manager;
    const uint32_t id = manager.AddConnection(GetParam().host, dvr.port(), "", "");
    const uint32_t start = NowMs();
    EXPECT_EQ(manager.StartLive(id), GetParam().started);
    EXPECT_LT(ElapsedMs(start, NowMs()), kConnectLimitMs + 5000);
    if (GetParam().started == 1) {
        ASSERT_TRUE(dvr.Accept());
        EXPECT_EQ(dvr.loginBytes, LoginFrame());
    } else {
        EXPECT_EQ(manager.FindConnection(id)->live, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostNames,
    ::testing::Values(HostCase{"Localhost", "localhost", 1},
                      // A label longer than 63 characters cannot go into a DNS query, so
                      // the lookup fails without asking any name server.
                      HostCase{"Unknown", std::string(70, 'x') + ".invalid", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkManagerConnect, StopEndsAStartLiveWaitingForAConnectThatNeverCompletes) {
    test::FullListener dvr("127.0.0.3");  // a DVR too busy to take the call
    ASSERT_TRUE(dvr.full());
    LinkManager manager;
    const uint32_t id = manager.AddConnection("127.0.0.3", dvr.port(), "", "");
    std::atomic<int> started{-1};
    WorkerThread display;
    ASSERT_TRUE(display.StartFunction([&](WorkerThread&) {
        started = manager.StartLive(id);
        return 0;
    }));
    // The connection has its link before the connect starts.
    ASSERT_TRUE(WaitFor([&] { return manager.GetLinkStatus(id).connected; }));
    const uint32_t start = NowMs();
    display.Stop();
    EXPECT_LT(ElapsedMs(start, NowMs()), 5000u);  // far below the 10000 ms connect limit
    ASSERT_EQ(started, 0) << "the connect completed: the listener's queue was not full";
    EXPECT_FALSE(manager.GetLinkStatus(id).live);
    EXPECT_EQ(manager.FindConnection(id)->live, nullptr);
}

TEST(DvrConnectionLogin, ARequestThatCannotBeSentIsAFailure) {
    test::LoopbackListener listener;
    DvrConnection connection;
    connection.host = "127.0.0.1";
    connection.port = listener.port();
    LiveContext link(connection);
    const SocketHandle s = CreateTcpSocket(SOCK_STREAM, 1);
    ConnectHost(s, "127.0.0.1", listener.port());
    ASSERT_EQ(WaitWritable(s, 5000), 1);
    shutdown(s, SHUT_WR);  // the connection stands, but nothing more can be written on it
    link.receiver.Attach(s);
    EXPECT_EQ(link.Login(kConnectLimitMs), 0);
}

// Commands are queued for the link's receive thread; those queued last, as a window or
// the command-line tool switches things off on the way out, still reach the DVR before
// the link closes.
TEST_F(LinkManagerTest, CommandsQueuedJustBeforeStopLiveStillReachTheDvr) {
    LogIn();
    EXPECT_EQ(manager_.TalkOff(id_), 1);
    EXPECT_EQ(manager_.ListenOff(id_), 1);
    EXPECT_EQ(manager_.StopLive(id_), 1);
    EXPECT_EQ(dvr_.Read(2), (std::vector<Frame>{{MSG_TALK_CONTROL, Hex("00 00 00 00")},
                                                {MSG_LISTEN_CONTROL, Hex("00 00 00 00")}}));
    EXPECT_TRUE(dvr_.SeesOrderlyClose());
}

TEST_F(LinkManagerTest, StopLiveClosesTheLinkAndTheConnectionStays) {
    LogIn();
    const std::weak_ptr<LiveContext> link = manager_.FindConnection(id_)->live;
    EXPECT_EQ(manager_.StopLive(id_), 1);
    EXPECT_FALSE(manager_.GetLinkStatus(id_).connected);
    EXPECT_EQ(manager_.FindConnection(id_)->live, nullptr);
    EXPECT_TRUE(dvr_.SeesOrderlyClose());
    ASSERT_TRUE(manager_.WaitForClosedLinks(10000));
    EXPECT_TRUE(link.expired()) << "the closed link keeps nothing alive";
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

TEST_F(LinkManagerTest, StopLiveEndsAReceiveThreadWaitingOnASilentLink) {
    GoLive();  // the DVR takes the login and says nothing
    const uint32_t start = NowMs();
    EXPECT_EQ(manager_.StopLive(id_), 1);
    EXPECT_LT(ElapsedMs(start, NowMs()), 5000u);  // at once, not when the wait runs out
    EXPECT_TRUE(dvr_.SeesOrderlyClose());
}

struct HangUpCase {
    const char* name;
    bool reset;
};

class DvrHangsUp : public LinkManagerTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(DvrHangsUp, LinkIsReportedLostAndCommandsFail) {
    LogIn();
    EXPECT_FALSE(manager_.GetLinkStatus(id_).linkLost);
    dvr_.HangUp(GetParam().reset);
    ASSERT_TRUE(WaitFor([&] { return manager_.GetLinkStatus(id_).linkLost; }));
    const LinkStatus status = manager_.GetLinkStatus(id_);
    EXPECT_TRUE(status.live);  // until StopLive
    EXPECT_EQ(status.login, LoginState::Accepted);
    ASSERT_NE(Link().receiveThread, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !Link().receiveThread->IsRunning(); }));
    EXPECT_EQ(manager_.SelectChannel(id_, 2), 0);
    EXPECT_EQ(manager_.ListenOn(id_, 1), 0);
    EXPECT_EQ(manager_.PanLeft(id_, 1, true), 0);
    EXPECT_EQ(manager_.StopLive(id_), 1);
    EXPECT_FALSE(manager_.GetLinkStatus(id_).live);
    EXPECT_EQ(manager_.FindConnection(id_)->live, nullptr);
    EXPECT_EQ(manager_.RemoveConnection(id_), 1);
    EXPECT_EQ(manager_.FindConnection(id_), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, DvrHangsUp,
                         ::testing::Values(HangUpCase{"OrderlyClose", false},
                                           HangUpCase{"Reset", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// What ends a wait on the link's status such as tavik-cli's for the login reply: the
// waiter asks for an accepted login, a lost link or the end of the live link.
struct StatusWaitCase {
    const char* name;
    std::function<void(FakeDvr&, LinkManager&, uint32_t)> change;
    std::function<bool(const LinkStatus&)> shows;
};

std::ostream& operator<<(std::ostream& out, const StatusWaitCase& c) {
    return out << c.name;
}

class StatusWait : public LinkManagerTest, public ::testing::WithParamInterface<StatusWaitCase> {};

TEST_P(StatusWait, WakesAtTheChangeItWaitsFor) {
    GoLive();
    const std::shared_ptr<ChangeSignal> changed = manager_.FindConnection(id_)->statusChanged;
    LinkStatus seen;  // the waiter's until joined
    std::thread waiter([&] {
        seen = manager_.WaitForLinkStatus(
            id_,
            [](const LinkStatus& s) {
                return s.login == LoginState::Accepted || s.linkLost || !s.connected;
            },
            kWaitMs);
    });
    // Expected, not asserted: the waiter is joined below whatever happens, and returns
    // within its bound.
    EXPECT_TRUE(WaitFor([&] { return changed->Waiters() == 1; }));
    // A change the waiter looks at and waits on past; were it to return here, or not
    // to wake at all, it would return the refusal.
    dvr_.SendLoginReply(3, 4, 0x10);
    EXPECT_TRUE(WaitFor([&] { return manager_.GetLinkStatus(id_).login == LoginState::Refused; }));
    GetParam().change(dvr_, manager_, id_);
    waiter.join();
    EXPECT_TRUE(GetParam().shows(seen)) << "login " << static_cast<int>(seen.login) << " lost "
                                        << seen.linkLost << " live " << seen.live;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusWait,
    ::testing::Values(
        StatusWaitCase{"AcceptingReply",
                       [](FakeDvr& dvr, LinkManager&, uint32_t) { dvr.SendLoginReply(1, 4, 0x10); },
                       [](const LinkStatus& s) { return s.login == LoginState::Accepted; }},
        StatusWaitCase{"HangUp", [](FakeDvr& dvr, LinkManager&, uint32_t) { dvr.HangUp(false); },
                       [](const LinkStatus& s) { return s.linkLost; }},
        StatusWaitCase{"StopLive", [](FakeDvr&, LinkManager& m, uint32_t id) { m.StopLive(id); },
                       [](const LinkStatus& s) { return !s.connected; }},
        StatusWaitCase{"RemoveConnection",
                       [](FakeDvr&, LinkManager& m, uint32_t id) { m.RemoveConnection(id); },
                       [](const LinkStatus& s) { return !s.connected; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkManagerTest, StopWakesAWorkerWaitingOnTheLinkStatus) {
    GoLive();  // the DVR says nothing
    const std::shared_ptr<ChangeSignal> changed = manager_.FindConnection(id_)->statusChanged;
    std::atomic<int> login{-1};
    WorkerThread waiter;
    ASSERT_TRUE(waiter.StartFunction([&](WorkerThread&) {
        const LinkStatus s = manager_.WaitForLinkStatus(
            id_, [](const LinkStatus& s) { return s.login != LoginState::Pending; },
            Mutex::kNoTimeout);
        login = static_cast<int>(s.login);
        return 0;
    }));
    ASSERT_TRUE(WaitFor([&] { return changed->Waiters() == 1; }));
    EXPECT_TRUE(waiter.Stop());
    EXPECT_EQ(login.load(), static_cast<int>(LoginState::Pending))
        << "the wait returns to its caller rather than ending the thread";
}

TEST_F(LinkManagerTest, FramesBeforeTheHangUpAreStillHandled) {
    LogIn();
    dvr_.SendLoginReply(1, 2, 0x10);  // two channels now, and straight after it the close
    dvr_.HangUp(false);
    ASSERT_TRUE(WaitFor([&] { return manager_.GetLinkStatus(id_).linkLost; }));
    EXPECT_EQ(manager_.GetChannelCount(id_), 2);
}

TEST_F(LinkManagerTest, FetchFrameNeedsTwoQueuedFrames) {
    PictureInfo picture;
    EXPECT_FALSE(manager_.FetchFrame(id_, &picture, &rows_));  // not live
    LogIn();
    EXPECT_FALSE(manager_.FetchFrame(id_, &picture, &rows_));  // nothing queued
}

struct FrameWaitCase {
    const char* name;
    bool lowLatency;
    int framesTaken;  // of one frame sent, then of a second
};

class FrameWait : public LinkManagerTest, public ::testing::WithParamInterface<FrameWaitCase> {};

// By default the newest frame waits for the next one behind it; low latency takes it as soon
// as it is in.
TEST_P(FrameWait, TakesTheNewestFrameAtOnceOnlyWhenLowLatency) {
    const FrameWaitCase& c = GetParam();
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    ASSERT_EQ(manager_.SetLowLatency(id_, c.lowLatency), 1);
    LogIn();
    dvr_.SendVideo(stream.Next());
    ASSERT_TRUE(WaitFor([&] { return manager_.GetVideoStatistics(id_).framesReceived == 1; }));
    PictureInfo picture;
    EXPECT_EQ(manager_.WaitForFrames(id_, 0), c.lowLatency);
    EXPECT_EQ(manager_.FetchFrame(id_, &picture, &rows_), c.lowLatency);
    dvr_.SendVideo(stream.Next());
    ASSERT_TRUE(WaitFor([&] { return manager_.GetVideoStatistics(id_).framesReceived == 2; }));
    int taken = 0;
    while (manager_.FetchFrame(id_, &picture, &rows_)) {
        ASSERT_NE(picture.pixels, nullptr);
        ++taken;
    }
    EXPECT_EQ(taken + (c.lowLatency ? 1 : 0), c.framesTaken);
}

INSTANTIATE_TEST_SUITE_P(Choices, FrameWait,
                         ::testing::Values(FrameWaitCase{"TwoFrameWait", false, 1},
                                           FrameWaitCase{"LowLatency", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RejectCase {
    const char* name;
    int8_t channels;  // of the second login reply
    uint8_t format;
    int8_t streamKind;
    bool chunkBeyondImage;
    bool resumesBetweenKeyFrames;  // the stream goes on where the first link left it
};

std::ostream& operator<<(std::ostream& out, const RejectCase& c) {
    return out << c.name;
}

class RejectedAfterReconnect : public LinkManagerTest,
                               public ::testing::WithParamInterface<RejectCase> {};

// The first link ends on a decoded picture; the next link's first frame is one the
// decoder does not take. What comes out must not be the first link's picture.
TEST_P(RejectedAfterReconnect, GivesNoPictureOfTheEarlierLink) {
    const RejectCase& c = GetParam();
    test::EncodedStream stream;
    ASSERT_TRUE(stream.ok());
    LogIn();
    // Small enough that the frames since the first key frame fill it.
    ASSERT_EQ(manager_.SetKeyFrameWindow(id_, 3), 1);
    for (int n = 0; n < 4; ++n) {
        dvr_.SendVideo(stream.Next());
    }
    PictureInfo picture;
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(Take(&picture));
        ASSERT_NE(picture.pixels, nullptr) << "frame " << n;
    }

    ASSERT_EQ(manager_.StopLive(id_), 1);
    GoLive();
    dvr_.SendLoginReply(1, c.channels, c.format);
    ASSERT_EQ(WaitForLoginReply().login, LoginState::Accepted);
    for (int n = 0; n < 2; ++n) {
        std::vector<uint8_t> image = stream.Next(!c.resumesBetweenKeyFrames);
        if (c.chunkBeyondImage) {
            const auto words = static_cast<uint32_t>(image.size() - kImageChunkWord) / 4 + 1;
            WriteLe32(image.data() + kImageChunkWord, MakeChunkWord(0, words));
        }
        dvr_.SendVideo(image, 1, c.streamKind);
    }
    ASSERT_TRUE(Take(&picture));
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(picture.channel, c.resumesBetweenKeyFrames ? 1 : 0)
        << "a rejected frame shows what this link accepted last: nothing yet";
}

INSTANTIATE_TEST_SUITE_P(
    Rejections, RejectedAfterReconnect,
    ::testing::Values(RejectCase{"ModelWithoutVideo", 4, 0x20, 0, false, false},
                      RejectCase{"NoChannels", 0, 0x10, 0, false, false},
                      RejectCase{"NegativeChannelCount", -3, 0x10, 0, false, false},
                      RejectCase{"OtherStreamKind", 4, 0x10, 3, false, false},
                      RejectCase{"ChunkBeyondTheImage", 4, 0x10, 0, true, false},
                      RejectCase{"ResumesBetweenKeyFrames", 4, 0x10, 0, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Lets the test hold the receive thread inside the making of the audio player.
struct PlayerGate {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;  // lock
    bool open = false;     // lock

    void Enter() {
        std::unique_lock<std::mutex> guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::milliseconds(kWaitMs), [this] { return open; });
    }
    bool WaitEntered() {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                [this] { return entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(lock);
        open = true;
        changed.notify_all();
    }
};

// A caller that sees channel 1 selected may use the decoder and the player at once, so
// the selection goes out only after they are made; and before Accepted shows, so a
// caller that waits for Accepted and then selects a channel is not overridden.
TEST_F(LinkManagerTest, ChannelSelectionGoesOutOnceTheMediaAreMade) {
    auto gate = std::make_shared<PlayerGate>();
    SoundDevices::SetOutputFactory([gate](const std::string&) -> std::unique_ptr<SoundOutput> {
        gate->Enter();
        return nullptr;  // a player without a device
    });
    struct Restore {
        std::shared_ptr<PlayerGate> gate;
        ~Restore() {
            gate->Open();
            SoundDevices::SetOutputFactory({});
        }
    } restore{gate};

    GoLive();
    dvr_.SendLoginReply(1, 4, 0x10);
    ASSERT_TRUE(gate->WaitEntered());
    // Queued for the receive thread, which is making the player: it goes out after.
    EXPECT_EQ(manager_.SelectChannel(id_, 16), 1);
    EXPECT_EQ(manager_.GetLinkStatus(id_).login, LoginState::Pending);

    gate->Open();
    EXPECT_EQ(dvr_.Read(2), (std::vector<Frame>{kMarker, {MSG_SELECT_CHANNEL, Hex("01 00")}}));
    ASSERT_EQ(WaitForLoginReply().login, LoginState::Accepted);
    std::lock_guard<Mutex> media(Link().mediaLock);
    EXPECT_NE(Link().decoder, nullptr);
    EXPECT_NE(Link().audioPlayer, nullptr);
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

TEST_F(LinkManagerTest, KeyFrameWindowIsSetOnceForEveryLinkOfTheConnection) {
    EXPECT_EQ(manager_.FindConnection(id_)->keyFrameWindow.load(), 30);
    EXPECT_EQ(manager_.SetKeyFrameWindow(id_, 12), 1);
    GoLive();
    manager_.StopLive(id_);
    GoLive();
    EXPECT_EQ(manager_.FindConnection(id_)->keyFrameWindow.load(), 12);
    EXPECT_EQ(manager_.SetKeyFrameWindow(id_ + 1, 12), 0);  // no such connection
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
    EXPECT_EQ(ReadUpToMarker(), GetParam().frames);
}

TEST_P(Commands, WithoutALiveConnectionSendNothing) {
    EXPECT_EQ(GetParam().send(manager_, id_), 0);      // added, not live
    EXPECT_EQ(GetParam().send(manager_, id_ + 1), 0);  // no such connection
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
    TalkCapture* first = Link().talkCapture.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager_.TalkOn(id_), 1);
    EXPECT_EQ(Link().talkCapture.get(), first);
    std::vector<Frame> frames = ReadUntilTalkAudio(2);
    for (Frame& late : ReadUpToMarker()) {  // a stray third control would show here
        frames.push_back(std::move(late));
    }
    EXPECT_EQ(OfType(frames, MSG_TALK_CONTROL),
              (std::vector<Frame>{{MSG_TALK_CONTROL, Hex("01 00 00 00")},
                                  {MSG_TALK_CONTROL, Hex("01 00 00 00")}}));
    EXPECT_FALSE(OfType(frames, MSG_TALK_AUDIO).empty());
    EXPECT_EQ(manager_.TalkOff(id_), 1);
    EXPECT_EQ(Link().talkCapture, nullptr);
}

TEST_F(TalkBack, TalkOffAfterTheDvrHungUpFailsButEndsTheCapture) {
    LogIn();
    ASSERT_EQ(manager_.TalkOn(id_), 1);
    ASSERT_FALSE(OfType(ReadUntilTalkAudio(), MSG_TALK_AUDIO).empty());
    dvr_.HangUp(false);
    ASSERT_TRUE(WaitFor([&] { return manager_.GetLinkStatus(id_).linkLost; }));
    EXPECT_EQ(manager_.TalkOff(id_), 0);
    EXPECT_EQ(Link().talkCapture, nullptr);
}

// As tavik-cli talk ends: once the status counts the capture's last message, talk-back
// goes off, and the message is on the wire before the control.
TEST_F(TalkBack, TalkOffAfterTheLastCountedMessageFollowsIt) {
    SoundDevices::SetInputFactory([](const std::string&) {
        // Two buffers, the second filled up with silence.
        return std::make_unique<PacedSampleInput>(std::vector<int16_t>(1000, 0), 8000,
                                                  TalkCapture::kBufferSamples);
    });
    LogIn();
    ASSERT_EQ(manager_.TalkOn(id_), 1);
    const LinkStatus sent = manager_.WaitForLinkStatus(
        id_, [](const LinkStatus& s) { return s.talkMessages >= 2; }, kWaitMs);
    ASSERT_EQ(sent.talkMessages, 2u);
    EXPECT_EQ(manager_.TalkOff(id_), 1);
    const std::vector<Frame> frames = dvr_.ReadUpTo({MSG_TALK_CONTROL, Hex("00 00 00 00")});
    EXPECT_EQ(OfType(frames, MSG_TALK_AUDIO).size(), 2u);
}

TEST_F(TalkBack, StopLiveWhileTalkingEndsTheCaptureBeforeTheLink) {
    LogIn();
    ASSERT_EQ(manager_.TalkOn(id_), 1);
    ASSERT_FALSE(OfType(ReadUntilTalkAudio(), MSG_TALK_AUDIO).empty());
    const std::shared_ptr<LiveContext> link = manager_.FindConnection(id_)->live;
    EXPECT_EQ(manager_.StopLive(id_), 1);
    ASSERT_TRUE(manager_.WaitForClosedLinks(kWaitMs));
    EXPECT_EQ(link->talkCapture, nullptr);
    EXPECT_TRUE(dvr_.SeesOrderlyClose());
}

}  // namespace
}  // namespace tavik
