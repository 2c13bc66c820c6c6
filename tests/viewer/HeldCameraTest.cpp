// A camera moved from the window, by a camera button or its key (also full screen), is
// stopped by the release on the camera that the press moved, whatever channel was chosen
// while it was held. The simulator's frame log names the camera of each message.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "link/LinkFrame.h"
#include "viewer/ControlId.h"
#include "viewer/DvrWindowTest.h"

namespace tavik::viewer {
namespace {

struct Frame {
    int type;
    std::string payload;
    bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Frame& f) {
    return out << f.type << ":" << f.payload;
}

class HeldCameraTest : public test::DvrWindowTest {
public:
    // What the table's cases do.
    void PressLeftButton() const { Press(ID_CAMERA_LEFT); }
    void ReleaseLeftButton() const { Release(ID_CAMERA_LEFT); }
    void TapChannelLineTwo() const {
        h.Click(ID_CHANNEL_DROP);
        TapLine(ID_CHANNEL_LIST, 1);
    }
    // A key event as the keyboard sends it, to the window that has the keyboard: the
    // full-screen one while there is one.
    void Key(QEvent::Type type, int key) const {
        QWidget* full = h.window->fullScreenWindow();
        const QString text = key >= Qt::Key_0 && key <= Qt::Key_9 ? QString(QChar(key)) : QString();
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QApplication::sendEvent(full != nullptr ? full : h.window.get(), &event);
    }
    void Down(int key) const { Key(QEvent::KeyPress, key); }
    void Up(int key) const { Key(QEvent::KeyRelease, key); }
    void Tap(int key) const {
        Down(key);
        Up(key);
    }

protected:
    // Connected to a DVR that sends pictures, so the channel list is filled.
    void ConnectWithPictures() {
        OpenWithDvr();
        dvr->Open();
        Connect();
        ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 4; }));
        // The login's own choice of channel 1 has gone out.
        ASSERT_EQ(WaitForSent(MSG_SELECT_CHANNEL, 1).size(), 1u);
    }

    // The channel and camera messages of this connection after the login's choice of
    // channel 1, once a marker sent last has come: a press and release of focus - on
    // camera 2.
    std::vector<Frame> SentUpToTheMarker() const {
        Press(ID_FOCUS_OUT);
        Release(ID_FOCUS_OUT);
        const std::vector<Frame> marker{{MSG_PTZ, "01010701"}, {MSG_PTZ, "01630000"}};
        std::vector<Frame> frames;
        h.WaitFor([&] {
            frames.clear();
            for (const test::LoggedFrame& f : Logged()) {
                if ((f.type == MSG_SELECT_CHANNEL || f.type == MSG_PTZ) &&
                    f.viewer == lastViewer_) {
                    frames.push_back({f.type, f.payload});
                }
            }
            return frames.size() >= 3 && std::equal(marker.begin(), marker.end(), frames.end() - 2);
        });
        if (frames.size() < 3 || !(frames.front() == Frame{MSG_SELECT_CHANNEL, "0100"})) {
            ADD_FAILURE() << "no login's choice, or no marker: "
                          << ::testing::PrintToString(frames);
            return frames;
        }
        return std::vector<Frame>(frames.begin() + 1, frames.end() - 2);
    }
};

// How the camera is held, how channel 2 is chosen meanwhile, and how it is let go.
struct HeldCase {
    const char* name;
    bool fullScreen;
    std::function<void(const HeldCameraTest&)> hold;
    std::function<void(const HeldCameraTest&)> chooseChannelTwo;
    std::function<void(const HeldCameraTest&)> letGo;
};

void PrintTo(const HeldCase& c, std::ostream* out) {
    *out << c.name;
}

class HeldCameraCaseTest : public HeldCameraTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldCameraCaseTest, TheReleaseStopsTheCameraThePressMovedNotTheOneChosenSince) {
    const HeldCase& c = GetParam();
    ConnectWithPictures();
    if (c.fullScreen) {
        h.window->EnterFullScreen();
        // Its keyboard taken before a key is held, so the main window's loss of it is over.
        ASSERT_TRUE(h.WaitFor([&] {
            return h.window->fullScreen() &&
                   QApplication::activeWindow() == h.window->fullScreenWindow();
        }));
    }
    c.hold(*this);
    ASSERT_EQ(WaitForSent(MSG_PTZ, 1), std::vector<std::string>{"00010001"});
    c.chooseChannelTwo(*this);
    ASSERT_EQ(h.FieldText(ID_CHANNEL_FIELD), "2");
    c.letGo(*this);
    // The stop has come before the marker goes.
    ASSERT_EQ(WaitForSent(MSG_PTZ, 2).size(), 2u);
    EXPECT_EQ(SentUpToTheMarker(),
              (std::vector<Frame>{
                  {MSG_PTZ, "00010001"}, {MSG_SELECT_CHANNEL, "0200"}, {MSG_PTZ, "00630000"}}));
}

void HoldLeftKey(const HeldCameraTest& t) {
    t.Down(Qt::Key_Left);
}
void ReleaseLeftKey(const HeldCameraTest& t) {
    t.Up(Qt::Key_Left);
}
void TapTwo(const HeldCameraTest& t) {
    t.Tap(Qt::Key_2);
}
// Leaving full screen takes the keyboard from its window: the held key's release goes
// elsewhere.
void LeaveFullScreen(const HeldCameraTest& t) {
    t.Tap(Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HeldCameraCaseTest,
    ::testing::Values(HeldCase{"ButtonAcrossAChannelKey", false, &HeldCameraTest::PressLeftButton,
                               &TapTwo, &HeldCameraTest::ReleaseLeftButton},
                      HeldCase{"ArrowKeyAcrossAChannelLine", false, &HoldLeftKey,
                               &HeldCameraTest::TapChannelLineTwo, &ReleaseLeftKey},
                      HeldCase{"FullScreenArrowKeyAcrossAChannelKey", true, &HoldLeftKey, &TapTwo,
                               &ReleaseLeftKey},
                      HeldCase{"FullScreenArrowKeyHeldWhileLeaving", true, &HoldLeftKey, &TapTwo,
                               &LeaveFullScreen}),
    [](const auto& info) { return info.param.name; });

TEST_F(HeldCameraTest, EachHeldKeyStopsItsOwnCamera) {
    ConnectWithPictures();
    Down(Qt::Key_Right);  // camera 1
    Tap(Qt::Key_2);
    Down(Qt::Key_Up);   // camera 2
    Up(Qt::Key_Right);  // camera 1 stops; camera 2 goes on tilting
    ASSERT_EQ(WaitForSent(MSG_PTZ, 3).size(), 3u);
    Up(Qt::Key_Up);
    ASSERT_EQ(WaitForSent(MSG_PTZ, 4).size(), 4u);
    EXPECT_EQ(SentUpToTheMarker(), (std::vector<Frame>{{MSG_PTZ, "00010101"},
                                                       {MSG_SELECT_CHANNEL, "0200"},
                                                       {MSG_PTZ, "01010301"},
                                                       {MSG_PTZ, "00630000"},
                                                       {MSG_PTZ, "01630000"}}));
}

}  // namespace
}  // namespace tavik::viewer
