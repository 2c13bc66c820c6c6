// The main window keeping its link to the DVR: the simulator hangs up and the window
// says so, makes the link again and shows pictures of the channel chosen before;
// Disconnect ends the retrying at once; a refused login and --no-reconnect only report.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "link/LinkFrame.h"
#include "link/ReconnectStatus.h"
#include "viewer/ControlId.h"
#include "viewer/DvrWindowTest.h"

namespace tavik::viewer {
namespace {

using State = LinkSupervisor::State;
using test::Padded;

QString StatusFor(State state, uint32_t retryInSeconds = 0) {
    LinkSupervisor::Report report;
    report.state = state;
    report.retryInSeconds = retryInSeconds;
    return QString::fromStdString(ReconnectStatus::Text(report));
}

// However busy the machine, far below the pause being waited out.
constexpr auto kPromptly = std::chrono::seconds(10);

class ReconnectionTest : public test::DvrWindowTest {
protected:
    // The frames of one type from the connections numbered above after.
    std::vector<test::LoggedFrame> SentAfter(int type, int after) const {
        std::vector<test::LoggedFrame> frames;
        for (const test::LoggedFrame& f : Logged()) {
            if (f.type == type && f.viewer > after) {
                frames.push_back(f);
            }
        }
        return frames;
    }
    int LastViewerLogged() const {
        const std::vector<test::LoggedFrame> frames = Logged();
        return frames.empty() ? 0 : frames.back().viewer;
    }
    void SetPolicy(bool reconnect, uint32_t (*retryDelaySeconds)(uint32_t)) {
        ViewerController::LinkPolicy policy;
        policy.reconnect = reconnect;
        policy.retryDelaySeconds = retryDelaySeconds;
        h.controller().SetLinkPolicy(policy);
    }
};

TEST_F(ReconnectionTest, AfterTheDvrHangsUpPicturesOfTheChosenChannelComeBack) {
    // Some seconds of pictures on every link, then the line goes dead.
    OpenWithDvr([](sim::DvrSimOptions& o) { o.faults.closeAfterFrames = 150; });
    dvr->Open();
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 4; }));
    h.Click(ID_CHANNEL_DROP);
    TapLine(ID_CHANNEL_LIST, 2);
    const int chosenOn = LastViewerLogged();

    // Each loss is followed by a second's pause, long enough to be seen.
    ASSERT_TRUE(h.WaitForStatus(StatusFor(State::Waiting, 1)));
    int pictures = 0;
    QObject::connect(&h.controller(), &ViewerController::PictureShown, [&] { ++pictures; });
    ASSERT_TRUE(h.WaitFor([&] { return pictures > 0 && h.Status().startsWith("[CH=03]"); }));
    EXPECT_TRUE(h.controller().connected());
    EXPECT_EQ(h.FieldText(ID_CHANNEL_FIELD), "3");
    EXPECT_EQ(h.Lines(ID_CHANNEL_LIST), QStringList({"1", "2", "3", "4"}));
    // A link made after the choice logged in and chose channel 3 again.
    const std::vector<test::LoggedFrame> logins = SentAfter(MSG_LOGIN, chosenOn);
    ASSERT_FALSE(logins.empty());
    bool chosenAgain = false;
    for (const test::LoggedFrame& f : SentAfter(MSG_SELECT_CHANNEL, logins.front().viewer - 1)) {
        chosenAgain = chosenAgain || f.payload == "0300";
    }
    EXPECT_TRUE(chosenAgain);
}

// Every attempt a second after the last, however many failed.
uint32_t OneSecond(uint32_t) {
    return 1;
}

TEST_F(ReconnectionTest, AReleaseWhileTheLinkIsDownStopsThePressedCameraOnceItIsBack) {
    OpenWithDvr();
    SetPolicy(true, &OneSecond);
    dvr->Open();
    Connect();
    ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 4; }));
    Press(ID_CAMERA_LEFT);
    ASSERT_EQ(WaitForSent(MSG_PTZ, 1), std::vector<std::string>{"00010001"});
    h.Click(ID_CHANNEL_DROP);
    TapLine(ID_CHANNEL_LIST, 1);
    ASSERT_EQ(WaitForSent(MSG_SELECT_CHANNEL, 2).back(), "0200");

    // The DVR goes away, and while nothing answers at its port the button is let go.
    const uint16_t port = dvr->port();
    dvr.reset();
    ASSERT_TRUE(h.WaitForStatus(StatusFor(State::Waiting, 1)));
    Release(ID_CAMERA_LEFT);

    // Back at the same port: its first camera message is the stop of the camera pressed,
    // sent once; a press and release of focus - on the camera of channel 2 come after it.
    const std::string log = h.home / "frames-back.jsonl";
    dvr = std::make_unique<test::ColourDvr>("127.0.0.1", port, false, false, log);
    ASSERT_EQ(dvr->port(), port);
    dvr->Open();
    ASSERT_TRUE(h.WaitFor([&] { return !test::LoggedPayloads(log, MSG_PTZ).empty(); }));
    Press(ID_FOCUS_OUT);
    Release(ID_FOCUS_OUT);
    std::vector<std::string> sent;
    h.WaitFor([&] { return (sent = test::LoggedPayloads(log, MSG_PTZ)).size() >= 3; });
    EXPECT_EQ(sent, (std::vector<std::string>{"00630000", "01010701", "01630000"}));
    EXPECT_EQ(test::LoggedPayloads(log, MSG_SELECT_CHANNEL).back(), "0200");
}

// A DVR restarted with more cameras: the channel list shows them once its pictures come.
TEST_F(ReconnectionTest, ADvrBackWithAnotherChannelCountRefillsTheChannelList) {
    OpenWithDvr();
    SetPolicy(true, &OneSecond);
    dvr->Open();
    Connect();
    ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 4; }));

    const uint16_t port = dvr->port();
    dvr.reset();
    ASSERT_TRUE(h.WaitForStatus(StatusFor(State::Waiting, 1)));
    dvr = std::make_unique<test::ColourDvr>("127.0.0.1", port, false, false, "",
                                            [](sim::DvrSimOptions& o) { o.channels = 8; });
    ASSERT_EQ(dvr->port(), port);
    dvr->Open();
    ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 8; }))
        << h.Lines(ID_CHANNEL_LIST).size() << " lines";
    EXPECT_EQ(h.Lines(ID_CHANNEL_LIST).back(), "8");
}

// Never again within the test: a window that did not stop would still be waiting.
uint32_t TenMinutes(uint32_t) {
    return 600;
}

TEST_F(ReconnectionTest, DisconnectDuringThePauseEndsTheRetryingAtOnce) {
    // The login reply, then the hang-up.
    OpenWithDvr([](sim::DvrSimOptions& o) { o.faults.closeAfterFrames = 1; });
    SetPolicy(true, &TenMinutes);
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitForStatus(StatusFor(State::Waiting, 600)));

    const auto start = std::chrono::steady_clock::now();
    h.Click(ID_CONNECT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kPromptly);
    EXPECT_FALSE(h.controller().connected());
    EXPECT_EQ(h.Status(), Padded(StatusText::kDvrDisconnect));

    // The next Connect is the DVR's second login: nothing came in between.
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitFor([&] { return SentAfter(MSG_LOGIN, 1).size() == 1; }));
    EXPECT_EQ(SentAfter(MSG_LOGIN, 0).size(), 2u);
}

// A window that tried again would do it at once.
uint32_t NoPause(uint32_t) {
    return 0;
}

TEST_F(ReconnectionTest, ARefusedLoginIsSaidAndNotTriedAgain) {
    OpenWithDvr([](sim::DvrSimOptions& o) { o.loginResult = 3; });
    SetPolicy(true, &NoPause);
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitForStatus(StatusFor(State::Refused)));
    EXPECT_TRUE(h.controller().connected());
    // Sent on the link the DVR left standing, after anything the window did before.
    Press(ID_CAMERA_RIGHT);
    Release(ID_CAMERA_RIGHT);
    ASSERT_EQ(WaitForSent(MSG_PTZ, 2).size(), 2u);
    EXPECT_EQ(Sent(MSG_LOGIN).size(), 1u);
    EXPECT_EQ(h.Status(), StatusFor(State::Refused));
}

TEST_F(ReconnectionTest, WithoutReconnectingALossIsOnlySaid) {
    OpenWithDvr([](sim::DvrSimOptions& o) { o.faults.closeAfterFrames = 1; });
    SetPolicy(false, &NoPause);
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitForStatus(StatusFor(State::Lost)));
    EXPECT_TRUE(h.controller().connected());

    // Disconnect and Connect again: the DVR's second login is this one.
    h.Click(ID_CONNECT);
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitFor([&] { return SentAfter(MSG_LOGIN, 1).size() == 1; }));
    EXPECT_EQ(SentAfter(MSG_LOGIN, 0).size(), 2u);
    EXPECT_EQ(SentAfter(MSG_LOGIN, 1).front().viewer, 2);
}

}  // namespace
}  // namespace tavik::viewer
