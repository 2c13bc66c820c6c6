/*
 * Starts a DvrSimulator in the test process on a free loopback port and drives it through
 * TestViewer clients. Each test checks the result on the wire and in Viewers(), the simulator's
 * per-viewer status list. The fixture builds the simulator from options_, so a test must change
 * options_ before StartSim. Recording video sources log every picture request into videoLog_.
 * Commands take effect a little later, so a test sends a harmless marker command after the one
 * under test and waits for the marker's effect; by then the earlier command has been handled.
 */
#include "dvr-sim/DvrSimulator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "SimTestViewer.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace tavik::sim {
namespace {

using test::Bytes;
using test::TestViewer;

// A simulator on a free loopback port, stopped at the end of the test.
class DvrSimulatorTest : public ::testing::Test {
protected:
    // Builds the simulator from options_ as they stand now and starts it. Start returns the port
    // it listens on, or -1 when it cannot start (see the last two tests), so a failure here is
    // reported and the cast does not hide it.
    uint16_t StartSim() {
        sim_ = std::make_unique<DvrSimulator>(options_);
        const int port = sim_->Start();
        EXPECT_GT(port, 0);
        return static_cast<uint16_t>(port);
    }
    // Installs a video factory that ignores the MediaFormat it is given. Every source it makes
    // produces images of imageBytes bytes and records each request, with its channel and whether a
    // key frame was wanted, into videoLog_.
    void WithRecordingVideo(size_t imageBytes) {
        options_.media.video = [this, imageBytes](const MediaFormat&) {
            return std::make_unique<test::RecordingVideoSource>(&videoLog_, imageBytes);
        };
    }
    // Waits until the only viewer's status satisfies done (bounded).
    bool StatusBecomes(const std::function<bool(const ViewerStatus&)>& done) {
        // WaitUntil polls this until it holds or the wait limit passes, and returns false on
        // timeout. Requiring exactly one viewer keeps the predicate from reading an empty list
        // before the connection is registered.
        return test::WaitUntil([&] {
            const auto viewers = sim_->Viewers();
            return viewers.size() == 1 && done(viewers[0]);
        });
    }

    // Tests change these before calling StartSim; later changes do not reach a running simulator.
    DvrSimOptions options_;
    // Shared by every video source the factory makes, so requests from all viewers land in one
    // log.
    test::RecordingVideoSource::Log videoLog_;
    std::unique_ptr<DvrSimulator> sim_;
};

// The login reply payload is the result byte, the channel count and the format byte; the defaults
// give 1, 4 and 0x10.
TEST_F(DvrSimulatorTest, CorrectCredentialGetsAcceptingReplyWithFourChannelsAndFormat0x10) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    EXPECT_EQ(viewer.LoginAndWait(), Bytes({1, 4, 0x10}));
    EXPECT_TRUE(StatusBecomes([](const ViewerStatus& s) { return s.loggedIn; }));
}

// A configured login outcome and the exact reply payload it must produce.
struct ReplyCase {
    int8_t result;
    int channels;
    uint8_t model;
    uint8_t standard;
    std::string reply;
    bool loggedIn;
};

class LoginReplyTest : public DvrSimulatorTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(LoginReplyTest, ReplyCarriesConfiguredResultChannelsAndFormat) {
    const ReplyCase& c = GetParam();
    options_.loginResult = c.result;
    options_.channels = c.channels;
    options_.model = c.model;
    options_.standard = c.standard;
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    EXPECT_EQ(viewer.LoginAndWait(), c.reply);
    // Whether a viewer counts as logged in depends only on the configured result: 1 and 5 log in,
    // while 0, 3 and -1 do not.
    EXPECT_TRUE(StatusBecomes([&](const ViewerStatus& s) { return s.loggedIn == c.loggedIn; }));
}

// Result -1 is sent as the byte 0xFF. A count of 0 channels is still sent as given. Model 8 with
// standard 1 gives format 0x81.
INSTANTIATE_TEST_SUITE_P(Replies, LoginReplyTest,
                         ::testing::Values(ReplyCase{1, 4, 1, 0, Bytes({1, 4, 0x10}), true},
                                           ReplyCase{5, 4, 1, 0, Bytes({5, 4, 0x10}), true},
                                           ReplyCase{0, 4, 1, 0, Bytes({0, 4, 0x10}), false},
                                           ReplyCase{3, 4, 1, 0, Bytes({3, 4, 0x10}), false},
                                           ReplyCase{-1, 4, 1, 0, Bytes({0xFF, 4, 0x10}), false},
                                           ReplyCase{1, 20, 1, 0, Bytes({1, 20, 0x10}), true},
                                           ReplyCase{1, 0, 1, 0, Bytes({1, 0, 0x10}), true},
                                           ReplyCase{1, 4, 8, 1, Bytes({1, 4, 0x81}), true}));

// The parameter is the whole login payload sent as it is, so lengths can be wrong as well as
// contents.
class WrongCredentialTest : public DvrSimulatorTest,
                            public ::testing::WithParamInterface<std::string> {};

TEST_P(WrongCredentialTest, IsRefusedAndCommandsAreIgnored) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_TRUE(viewer.Send(MSG_LOGIN, GetParam()));
    // The client logs in by hand here, because LoginAndWait would send the correct payload.
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Find(MSG_LOGIN) != nullptr; }));
    // A result byte of 0 means refused.
    EXPECT_EQ(viewer.Find(MSG_LOGIN)->payload[0], 0);
    viewer.Send(MSG_SELECT_CHANNEL, Bytes({3, 0}));
    // A marker: once its frame is counted, the select before it has been handled.
    viewer.Send(MSG_PTZ, Bytes({0, 99, 0, 0}));
    // Three frames in all: the login, the select and the marker.
    ASSERT_TRUE(StatusBecomes([](const ViewerStatus& s) { return s.framesReceived == 3; }));
    const auto viewers = sim_->Viewers();
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_FALSE(viewers[0].loggedIn);
    // The select was ignored because the viewer is not logged in, so the channel stays at its
    // starting value 1.
    EXPECT_EQ(viewers[0].channel, 1);
}

// A copy of the correct login payload with one byte replaced. The index must lie inside the
// payload; operator[] does no bounds check.
std::string Tweaked(size_t index, char value) {
    std::string p = test::LoginPayload();
    p[index] = value;
    return p;
}

// The correct payload has 22 bytes: cutting it to 21 makes it short, appending a zero makes it
// long, and byte 21 must be zero. The empty string is refused too.
INSTANTIATE_TEST_SUITE_P(Credentials, WrongCredentialTest,
                         ::testing::Values(Tweaked(8, '6'),                     // wrong digit
                                           Tweaked(0, 'u'),                     // a user name
                                           Tweaked(21, 1),                      // tail not zero
                                           test::LoginPayload().substr(0, 21),  // short
                                           test::LoginPayload() + '\0',         // long
                                           std::string()));

// A refusal does not close the connection; the same socket can try again.
TEST_F(DvrSimulatorTest, RefusedViewerCanLogInAgainWithTheRightCredential) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    viewer.Send(MSG_LOGIN, Tweaked(9, 'x'));
    // Counting login replies tells the first reply from the second.
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Count(MSG_LOGIN) == 1; }));
    viewer.Login();
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Count(MSG_LOGIN) == 2; }));
    EXPECT_EQ(viewer.frames.back().payload, Bytes({1, 4, 0x10}));
}

// The session must request a key frame both at the start and at each switch of channel, and only
// then.
TEST_F(DvrSimulatorTest, SelectChannelSwitchesTheVideoAndAsksForAKeyFrame) {
    WithRecordingVideo(100);
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    // The session streams channel 1 first; only then is another one chosen.
    ASSERT_TRUE(viewer.PumpUntil([&] { return !videoLog_.Snapshot().empty(); }));
    // Channel numbers in a select payload start at 1.
    viewer.Send(MSG_SELECT_CHANNEL, Bytes({3, 0}));
    ASSERT_TRUE(StatusBecomes([](const ViewerStatus& s) { return s.channel == 3; }));
    // Channels that the DVR does not have are ignored.
    viewer.Send(MSG_SELECT_CHANNEL, Bytes({0, 0}));
    // With the default four channels, 0 is below range and 5 is above it.
    viewer.Send(MSG_SELECT_CHANNEL, Bytes({5, 0}));
    // Waiting until the last two requests are on channel 3 shows that the ignored selects changed
    // nothing. It also leaves at least one request after the first one on channel 3 for the loop
    // below to check. The result is not asserted; the checks that follow catch a timeout.
    viewer.PumpUntil([&] {
        const auto r = videoLog_.Snapshot();
        return r.size() > 3 && r.back().channel == 3 && r[r.size() - 2].channel == 3;
    });
    EXPECT_EQ(sim_->Viewers().at(0).channel, 3);

    const auto requests = videoLog_.Snapshot();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().channel, 1);
    EXPECT_TRUE(requests.front().keyFrameWanted);
    size_t firstOn3 = 0;
    // Finds the first request made after the switch to channel 3.
    while (firstOn3 < requests.size() && requests[firstOn3].channel != 3) {
        ++firstOn3;
    }
    ASSERT_LT(firstOn3, requests.size());
    EXPECT_TRUE(requests[firstOn3].keyFrameWanted);
    for (size_t i = firstOn3 + 1; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].channel, 3);
        EXPECT_FALSE(requests[i].keyFrameWanted);
    }
    // The pictures of channel 3 reach the viewer: an end-of-frame record naming it.
    ASSERT_TRUE(viewer.PumpUntil([&] {
        // Byte 0 of the end-of-frame record (subtype 0x80) is the channel number.
        return !viewer.frames.empty() && viewer.frames.back().subtype == 0x80 &&
               viewer.frames.back().payload[0] == 3;
    }));
}

// A 2500-byte picture is sent as fragments of 1024, 1024 and 452 bytes, with subtype 0x40 marking
// the first. A tag (0x20) follows, then a 128-byte record (0x80).
TEST_F(DvrSimulatorTest, VideoFrameIsSentAsFragmentsTagAndRecord) {
    WithRecordingVideo(2500);
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Count(MSG_VIDEO) >= 5; }));
    std::vector<test::Received> video;
    for (const auto& f : viewer.frames) {
        if (f.type == MSG_VIDEO) {
            video.push_back(f);
        }
    }
    ASSERT_GE(video.size(), 5u);
    EXPECT_EQ(video[0].subtype, 0x40);
    // The recording source fills its images with byte 1.
    EXPECT_EQ(video[0].payload, std::string(1024, '\1'));
    EXPECT_EQ(video[1].subtype, 0x00);
    EXPECT_EQ(video[1].payload.size(), 1024u);
    EXPECT_EQ(video[2].subtype, 0x00);
    EXPECT_EQ(video[2].payload.size(), 452u);
    EXPECT_EQ(video[3].subtype, 0x20);
    ASSERT_GE(video[3].payload.size(), 5u);
    EXPECT_EQ(video[4].subtype, 0x80);
    const std::string& record = video[4].payload;
    ASSERT_EQ(record.size(), 128u);
    EXPECT_EQ(record[0], 1);                                     // channel
    // Byte 4 of the tag payload is repeated at byte 32 of the record, tying the two together.
    EXPECT_EQ(record[32], video[3].payload[4]);                  // the tag matches
    EXPECT_EQ(record[34], 0);                                    // live stream kind
    // Little-endian length: 0x09C4 is 2500, the picture size.
    EXPECT_EQ(record.substr(76, 4), Bytes({0xC4, 0x09, 0, 0}));  // 2500
    // The record carries the current date, so the test compares it with a FrameStamp taken now.
    const FrameStamp now = FrameStamp::Now();
    EXPECT_EQ(record[37], now.yearHigh);
    // Byte 39 must lie between 1 and 12.
    EXPECT_GE(record[39], 1);
    EXPECT_LE(record[39], 12);
}

// The log must be written while the simulator is still running, since it is read before any Stop.
TEST_F(DvrSimulatorTest, EveryReceivedFrameIsLoggedAsAJsonLineWhileRunning) {
    test::TempDir dir;
    options_.logPath = dir / "frames.jsonl";
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    viewer.Send(MSG_PTZ, Bytes({0, 1, 1, 1}));
    viewer.Send(MSG_PTZ, Bytes({0, 99, 0, 0}));
    // The three received frames are the login, a PTZ command and the stop marker.
    ASSERT_TRUE(StatusBecomes([](const ViewerStatus& s) { return s.framesReceived == 3; }));

    std::ifstream in(options_.logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 3u);
    // Each line must match exactly: time in seconds with three decimals, viewer number 1, numeric
    // type, subtype 0, and the payload in lowercase hex, which may be empty.
    const std::regex shape(
        R"re(\{"time":[0-9]+\.[0-9]{3},"viewer":1,"type":([0-9]+),"subtype":0,"payload":"([0-9a-f]*)"\})re");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, shape)) << lines[0];
    EXPECT_EQ(m[1], "1");
    EXPECT_EQ(m[2], "00000000000000003538333035383330000000000000");
    ASSERT_TRUE(std::regex_match(lines[1], m, shape)) << lines[1];
    // MSG_PTZ is logged as type 24, and its payload bytes 0, 1, 1, 1 as hex.
    EXPECT_EQ(m[1], "24");
    EXPECT_EQ(m[2], "00010101");
    ASSERT_TRUE(std::regex_match(lines[2], m, shape)) << lines[2];
    // 0x63 is 99, the stop action of the marker.
    EXPECT_EQ(m[2], "00630000");
}

// A command that a DVR cannot obey: out-of-range channels and cameras, payloads
// shorter than the command needs, switch values other than 0 and 1.
struct HostileCase {
    // Used as the name of the test instance, so each one must be unique and a valid identifier.
    const char* name;
    uint8_t type;
    std::string payload;
};

class HostileCommandTest : public DvrSimulatorTest,
                           public ::testing::WithParamInterface<HostileCase> {};

// The test passes only if nothing moved, no channel changed, and the connection still handles a
// later command.
TEST_P(HostileCommandTest, ChangesNothingAndTheViewerIsStillServed) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    viewer.Send(GetParam().type, GetParam().payload);
    // A good command after it: once it shows, the hostile one has been handled.
    viewer.Send(MSG_AUDIO_CHANNEL, Bytes({0, 7}));
    ASSERT_TRUE(StatusBecomes([](const ViewerStatus& s) { return s.audioChannel == 7; }));
    const ViewerStatus s = sim_->Viewers().at(0);
    // Three frames: the login, the hostile command and the marker. The hostile one was read and
    // counted, not dropped unread.
    EXPECT_EQ(s.framesReceived, 3);
    EXPECT_EQ(s.channel, 1);
    EXPECT_FALSE(s.listening);
    EXPECT_FALSE(s.talking);
    // The default configuration has four cameras. Every one must have every direction at rest.
    ASSERT_EQ(s.cameras.size(), 4u);
    for (const CameraView& c : s.cameras) {
        EXPECT_EQ(c.panDirection, 0);
        EXPECT_EQ(c.tiltDirection, 0);
        EXPECT_EQ(c.zoomDirection, 0);
        EXPECT_EQ(c.focusDirection, 0);
    }
}

// The PTZ payload is a zero-based camera index, an action (1 starts a move, 99 stops), a function
// and a value. Listen and talk controls accept only 0 or 1 in their first byte. A type the
// simulator does not know and an odd-length talk block must also be survived.
INSTANTIATE_TEST_SUITE_P(
    Commands, HostileCommandTest,
    ::testing::Values(HostileCase{"ChannelZero", MSG_SELECT_CHANNEL, Bytes({0, 0})},
                      HostileCase{"ChannelAboveCount", MSG_SELECT_CHANNEL, Bytes({5, 0})},
                      HostileCase{"Channel255", MSG_SELECT_CHANNEL, Bytes({255, 0})},
                      HostileCase{"ChannelEmpty", MSG_SELECT_CHANNEL, ""},
                      HostileCase{"PtzCameraPastTheLast", MSG_PTZ, Bytes({4, 1, 1, 1})},
                      HostileCase{"PtzCamera255", MSG_PTZ, Bytes({255, 1, 3, 1})},
                      HostileCase{"PtzShort", MSG_PTZ, Bytes({0, 1, 1})},
                      HostileCase{"PtzEmpty", MSG_PTZ, ""},
                      HostileCase{"PtzUnknownFunction", MSG_PTZ, Bytes({0, 1, 200, 1})},
                      HostileCase{"PtzUnknownAction", MSG_PTZ, Bytes({0, 250, 1, 1})},
                      HostileCase{"ListenTwo", MSG_LISTEN_CONTROL, Bytes({2, 0, 0, 0})},
                      HostileCase{"ListenEmpty", MSG_LISTEN_CONTROL, ""},
                      HostileCase{"TalkTwo", MSG_TALK_CONTROL, Bytes({2, 0, 0, 0})},
                      HostileCase{"TalkEmpty", MSG_TALK_CONTROL, ""},
                      HostileCase{"AudioChannelShort", MSG_AUDIO_CHANNEL, Bytes({0})},
                      HostileCase{"UnknownType", 200, std::string(1024, '\xFF')},
                      HostileCase{"OddTalkAudio", MSG_TALK_AUDIO, std::string(7, '\x11')}),
    [](const auto& info) { return std::string(info.param.name); });

// Pan keeps advancing while panDirection is 1; the stop action sets the direction back to 0 and
// freezes the position.
TEST_F(DvrSimulatorTest, PanRightMovesTheCameraUntilStopped) {
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    viewer.Send(MSG_PTZ, Bytes({0, 1, 1, 1}));
    // Pan grows over time, so waiting until it passes 0.02 proves the camera moves rather than
    // jumping once.
    ASSERT_TRUE(StatusBecomes([](const ViewerStatus& s) { return s.cameras[0].pan > 0.02; }));
    EXPECT_EQ(sim_->Viewers().at(0).cameras[0].panDirection, 1);
    EXPECT_EQ(sim_->Viewers().at(0).cameras[1].pan, 0);  // other cameras stay put
    viewer.Send(MSG_PTZ, Bytes({0, 99, 0, 0}));
    ASSERT_TRUE(
        StatusBecomes([](const ViewerStatus& s) { return s.cameras[0].panDirection == 0; }));
    const double stoppedAt = sim_->Viewers().at(0).cameras[0].pan;
    // If the camera still moved after the stop, pan would change during these 50 ms.
    SleepMs(50);
    EXPECT_EQ(sim_->Viewers().at(0).cameras[0].pan, stoppedAt);
}

// Camera state belongs to the simulator, not to a session: one viewer's move shows in the other
// viewer's status, and either viewer can stop it.
TEST_F(DvrSimulatorTest, ACameraIsTheDvrsAndTurnsForEveryViewer) {
    const uint16_t port = StartSim();
    TestViewer turning, watching;
    ASSERT_TRUE(turning.Connect(port));
    ASSERT_TRUE(watching.Connect(port));
    ASSERT_FALSE(turning.LoginAndWait().empty());
    ASSERT_FALSE(watching.LoginAndWait().empty());
    // Camera index 1, action 1, function 3, value 1: tilt camera 2 upwards.
    turning.Send(MSG_PTZ, Bytes({1, 1, 3, 1}));  // camera 2 up
    ASSERT_TRUE(test::WaitUntil([&] {
        const auto viewers = sim_->Viewers();
        // Checked through the second viewer's status, which did not send the command.
        return viewers.size() == 2 && viewers[1].cameras[1].tiltDirection == 1 &&
               viewers[1].cameras[1].tilt > 0.02;
    }));
    watching.Send(MSG_PTZ, Bytes({1, 99, 0, 0}));  // stopped by the other viewer
    ASSERT_TRUE(
        test::WaitUntil([&] { return sim_->Viewers().at(0).cameras[1].tiltDirection == 0; }));
    EXPECT_EQ(sim_->Viewers().at(0).cameras[0].tilt, 0);  // other cameras stay put
}

// Live audio is off until listening is turned on and stops again when it is turned off. Pictures
// are used to measure how far the streaming thread has got.
TEST_F(DvrSimulatorTest, ListenOnStreamsAudioAndListenOffStopsIt) {
    std::atomic<int> payloads{0};
    options_.media.audio = [&payloads](const MediaFormat&) {
        return std::make_unique<test::CountingAudioSource>(&payloads);
    };
    // Pictures show how far the streaming thread has got: it sends the picture and the
    // sound of a pass in turn, on one connection.
    WithRecordingVideo(40);
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Pictures(1) >= 3; }));
    // After three pictures with listening off, no sound can have been sent.
    EXPECT_EQ(viewer.Count(MSG_LIVE_AUDIO), 0);  // nothing until listening is on

    viewer.Send(MSG_LISTEN_CONTROL, Bytes({1, 0, 0, 0}));
    viewer.Send(MSG_AUDIO_CHANNEL, Bytes({0, 1}));
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Count(MSG_LIVE_AUDIO) >= 2; }));
    const test::Received* audio = viewer.Find(MSG_LIVE_AUDIO);
    // The counting audio source fills its payloads with byte 1.
    EXPECT_EQ(audio->payload, std::string(1024, '\1'));
    ASSERT_TRUE(StatusBecomes([](const ViewerStatus& s) { return s.audioChannel == 1; }));
    EXPECT_TRUE(sim_->Viewers().at(0).listening);

    viewer.Send(MSG_LISTEN_CONTROL, Bytes({0, 0, 0, 0}));
    // A marker: the first picture of channel 2 comes from a pass that already knew
    // listening was off; sound from an earlier pass arrives before it.
    viewer.Send(MSG_SELECT_CHANNEL, Bytes({2, 0}));
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Pictures(2) >= 1; }));
    EXPECT_FALSE(sim_->Viewers().at(0).listening);
    // Audio already in flight before the off command has been counted by now, so any later growth
    // would be audio sent after the stop.
    const int afterOff = viewer.Count(MSG_LIVE_AUDIO);
    // Ten pictures more span two payload times of a stream that had not stopped.
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Pictures(2) >= 11; }));
    EXPECT_EQ(viewer.Count(MSG_LIVE_AUDIO), afterOff);
}

// Holds the rate to one payload at once plus one per 192 ms actually elapsed. For 300 ms of
// pumping after the first payload, about three at most are allowed.
TEST_F(DvrSimulatorTest, AudioIsPacedInRealTimeNotSentInABurst) {
    std::atomic<int> payloads{0};
    options_.media.audio = [&payloads](const MediaFormat&) {
        return std::make_unique<test::CountingAudioSource>(&payloads);
    };
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    const uint32_t start = NowMs();
    viewer.Send(MSG_LISTEN_CONTROL, Bytes({1, 0, 0, 0}));
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Count(MSG_LIVE_AUDIO) >= 1; }));
    viewer.PumpFor(300);
    // One 1,024-byte payload is 192 ms of sound, and the first goes out at once. Counted
    // against the time that really passed, so a busy machine cannot make it fail.
    const uint32_t elapsed = ElapsedMs(start, NowMs());
    EXPECT_LE(viewer.Count(MSG_LIVE_AUDIO), 1 + static_cast<int>(elapsed / 192));
}

// DueMs(sent, skewPpm) gives the time a payload is due, from the samples already sent and the
// clock's error. Without skew, 1536 samples at 8000 per second are 192 ms. A clock 1000 ppm fast
// counts 8008 samples in each of our seconds, so 8008 × 1800 samples are still due at 1800 s. At
// the 10 % limits, 1536 / 8800 s is 174.5 ms, cut to 174, and 1536 / 7200 s is 213.3 ms, cut to
// 213.
TEST(AudioClock, PayloadsAreDueAtTheSoundClocksOwnPace) {
    struct Case {
        int skewPpm;
        uint64_t sent;  // samples sent before the payload
        uint64_t dueMs;
    };
    for (const Case& c : {
             Case{0, 1536, 192},
             // Half an hour of samples as each clock counts them.
             Case{0, 8000ull * 1800, 1800000},
             Case{1000, 8008ull * 1800, 1800000},
             Case{-1000, 7992ull * 1800, 1800000},
             // 10 % fast at most: a payload every 174.5 ms.
             Case{AudioSource::kMaxClockSkewPpm, 1536, 174},
             Case{-AudioSource::kMaxClockSkewPpm, 1536, 213},
         }) {
        EXPECT_EQ(AudioSource::DueMs(c.sent, c.skewPpm), c.dueMs)
            << c.skewPpm << " ppm, " << c.sent << " samples";
    }
}

// A negative skew must lengthen the real time between payloads, not only the numbers DueMs
// returns.
TEST_F(DvrSimulatorTest, AudioOfASlowSoundClockComesAtItsOwnPace) {
    std::atomic<int> payloads{0};
    options_.media.audio = [&payloads](const MediaFormat&) {
        return std::make_unique<test::CountingAudioSource>(&payloads);
    };
    // 10 % slow: a payload every 213.3 ms instead of every 192.
    options_.audioClockSkewPpm = -AudioSource::kMaxClockSkewPpm;
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    const uint32_t start = NowMs();
    viewer.Send(MSG_LISTEN_CONTROL, Bytes({1, 0, 0, 0}));
    // Eleven payloads: the first at once and ten more at about 213.3 ms each.
    ASSERT_TRUE(viewer.PumpUntil([&] { return viewer.Count(MSG_LIVE_AUDIO) >= 11; }));
    // Listening began after start, and the eleventh payload is due ten payloads' time
    // after that, 2,133 ms, where a clock in step with ours sends it at 1,920 ms. A busy
    // machine only adds to it.
    EXPECT_GE(ElapsedMs(start, NowMs()), 2133u);
}

// The talk sink must see the on switch, the audio block and the off switch, in the order they were
// sent.
TEST_F(DvrSimulatorTest, TalkBackReachesTheTalkSink) {
    test::RecordingTalkSink::Log talk;
    options_.media.talk = [&talk](const MediaFormat&) {
        return std::make_unique<test::RecordingTalkSink>(&talk);
    };
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(StartSim()));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    const std::string block(512, '\x5A');
    viewer.Send(MSG_TALK_CONTROL, Bytes({1, 0, 0, 0}));
    viewer.Send(MSG_TALK_AUDIO, block);
    viewer.Send(MSG_TALK_CONTROL, Bytes({0, 0, 0, 0}));
    ASSERT_TRUE(
        StatusBecomes([](const ViewerStatus& s) { return s.talkPayloads == 1 && !s.talking; }));
    ASSERT_TRUE(viewer.PumpUntil([&] { return talk.Snapshot().size() == 3; }));
    EXPECT_EQ(talk.Snapshot(), (std::vector<std::string>{"on", block, "off"}));
}

// Each viewer picks a different channel, from 2 to 4, so mixed-up sessions would show as wrong
// channel numbers.
TEST_F(DvrSimulatorTest, SeveralViewersAreServedAtOnce) {
    WithRecordingVideo(64);
    const uint16_t port = StartSim();
    std::vector<std::unique_ptr<TestViewer>> viewers;
    for (int i = 0; i < 3; ++i) {
        viewers.push_back(std::make_unique<TestViewer>());
        ASSERT_TRUE(viewers.back()->Connect(port));
        viewers.back()->Login();
    }
    for (int i = 0; i < 3; ++i) {
        // Waits for each login reply before selecting, since a select sent before logging in is
        // ignored.
        ASSERT_TRUE(viewers[i]->PumpUntil([&] { return viewers[i]->Find(MSG_LOGIN) != nullptr; }));
        viewers[i]->Send(MSG_SELECT_CHANNEL, Bytes({i + 2, 0}));
    }
    // Each gets the pictures of its own channel.
    for (int i = 0; i < 3; ++i) {
        TestViewer& v = *viewers[i];
        ASSERT_TRUE(v.PumpUntil([&] {
            return !v.frames.empty() && v.frames.back().subtype == 0x80 &&
                   v.frames.back().payload[0] == i + 2;
        }));
    }
    const auto status = sim_->Viewers();
    ASSERT_EQ(status.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Viewers are numbered from 1 in the order they connected, and Viewers() lists them in
        // that order.
        EXPECT_EQ(status[i].viewer, i + 1);
        EXPECT_EQ(status[i].channel, i + 2);
    }
}

// With room for one viewer, a second connection is closed without a login reply. Once the first
// viewer hangs up and its status is gone, a new viewer is accepted.
TEST_F(DvrSimulatorTest, ViewerBeyondTheMaximumIsTurnedAwayAndItsPlaceFreedOnHangUp) {
    options_.maxViewers = 1;
    const uint16_t port = StartSim();
    auto first = std::make_unique<TestViewer>();
    ASSERT_TRUE(first->Connect(port));
    ASSERT_FALSE(first->LoginAndWait().empty());

    TestViewer turnedAway;
    ASSERT_TRUE(turnedAway.Connect(port));
    turnedAway.Login();
    EXPECT_TRUE(turnedAway.PumpUntil([&] { return turnedAway.closed; }));
    EXPECT_EQ(turnedAway.Find(MSG_LOGIN), nullptr);

    // Destroying the TestViewer closes its socket.
    first.reset();
    ASSERT_TRUE(test::WaitUntil([&] { return sim_->Viewers().empty(); }));
    TestViewer next;
    ASSERT_TRUE(next.Connect(port));
    EXPECT_EQ(next.LoginAndWait(), Bytes({1, 4, 0x10}));
}

TEST_F(DvrSimulatorTest, ViewerThatHangsUpIsClearedAway) {
    const uint16_t port = StartSim();
    TestViewer viewer;
    ASSERT_TRUE(viewer.Connect(port));
    ASSERT_FALSE(viewer.LoginAndWait().empty());
    ASSERT_EQ(sim_->Viewers().size(), 1u);
    viewer.Close();
    EXPECT_TRUE(test::WaitUntil([&] { return sim_->Viewers().empty(); }));
}

// Large images at 60 frames per second fill the socket buffers of a viewer that stops reading. Its
// commands must still be handled, and other viewers must still be served.
TEST_F(DvrSimulatorTest, ViewerThatStopsReadingDoesNotHoldUpCommandsOrOtherViewers) {
    WithRecordingVideo(VideoFrame::kMaxImageBytes);
    options_.fps = 60;
    const uint16_t port = StartSim();
    TestViewer sleeper;
    ASSERT_TRUE(sleeper.Connect(port));
    ASSERT_FALSE(sleeper.LoginAndWait().empty());
    SleepMs(300);  // the socket buffers fill up; the sleeper reads nothing more

    // Its command is obeyed while its pictures wait for room. Looked for before anything
    // else: a viewer that takes nothing for a second is given up.
    sleeper.Send(MSG_SELECT_CHANNEL, Bytes({2, 0}));
    EXPECT_TRUE(test::WaitUntil([&] {
        for (const ViewerStatus& s : sim_->Viewers()) {
            // The sleeper is found by viewer number, since another viewer may be listed too.
            if (s.viewer == 1 && s.channel == 2) {
                return true;
            }
        }
        return false;
    }));
    // Another viewer is served as well (LoginAndWait gives up after the wait limit).
    TestViewer other;
    ASSERT_TRUE(other.Connect(port));
    EXPECT_EQ(other.LoginAndWait(), Bytes({1, 4, 0x10}));
}

// Stop must return within the wait limit even while a blocked viewer has a full buffer, and it
// must close the connection of the viewer that is reading.
TEST_F(DvrSimulatorTest, StopReturnsPromptlyWithViewersConnectedAndHangsUpOnThem) {
    WithRecordingVideo(VideoFrame::kMaxImageBytes);
    const uint16_t port = StartSim();
    TestViewer reader;
    TestViewer sleeper;
    ASSERT_TRUE(reader.Connect(port));
    ASSERT_TRUE(sleeper.Connect(port));
    ASSERT_FALSE(reader.LoginAndWait().empty());
    ASSERT_FALSE(sleeper.LoginAndWait().empty());
    reader.PumpFor(300);  // the sleeper's buffers fill meanwhile

    const uint32_t start = NowMs();
    sim_->Stop();
    EXPECT_LT(ElapsedMs(start, NowMs()), static_cast<uint32_t>(test::kWaitLimitMs));
    EXPECT_TRUE(reader.PumpUntil([&] { return reader.closed; }));
}

// Start refuses any address outside loopback and returns -1 instead of a port.
TEST_F(DvrSimulatorTest, StartRefusesAnAddressOutsideLoopback) {
    options_.address = "192.0.2.1";
    DvrSimulator sim(options_);
    EXPECT_EQ(sim.Start(), -1);
}

// The second simulator asks for the port the first already holds, so binding fails and Start
// returns -1.
TEST_F(DvrSimulatorTest, StartFailsWhenThePortIsTaken) {
    const uint16_t port = StartSim();
    DvrSimOptions second;
    second.port = port;
    DvrSimulator other(second);
    EXPECT_EQ(other.Start(), -1);
}

}  // namespace
}  // namespace tavik::sim
