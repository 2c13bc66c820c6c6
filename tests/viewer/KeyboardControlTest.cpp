// The main window worked with the keyboard: each key sends what the button it stands for
// sends, from press to release, and its repeats send nothing; the channel keys choose
// lines of the channel list; listen and talk switch with their pictures; typing in the
// DVR field and the configuration dialog keep their keys; F1 and "?" show the keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include <string>
#include <vector>

#include "link/LinkFrame.h"
#include "media/PacedSampleInput.h"
#include "platform/SoundDevices.h"
#include "viewer/ControlId.h"
#include "viewer/DvrWindowTest.h"
#include "viewer/KeyHelpOverlay.h"
#include "viewer/SetupConfigDialog.h"
#include "viewer/SetupConfigTemplate.h"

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

constexpr const char* kStop = "00630000";

// The press of focus - (on any camera), which each test sends last: once it and its
// stop are logged, everything sent before them is.
bool IsMarker(const Frame& f) {
    return f.type == MSG_PTZ && f.payload.size() == 8 && f.payload.substr(2) == "010701";
}

class KeyboardControlTest : public test::DvrWindowTest {
protected:
    // A microphone that gives ten seconds of silence at its own pace.
    void SetUp() override {
        SoundDevices::SetInputFactory([](const std::string&) {
            return std::make_unique<PacedSampleInput>(std::vector<int16_t>(80000, 0));
        });
    }
    void TearDown() override { SoundDevices::SetInputFactory({}); }

    // Connected to a DVR that sends pictures, so the channel list is filled.
    void ConnectWithPictures() {
        OpenWithDvr();
        dvr->Open();
        Connect();
        ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 4; }));
        // The login's own choice of channel 1 has gone out.
        ASSERT_EQ(WaitForSent(MSG_SELECT_CHANNEL, 1).size(), 1u);
    }

    // A key event as the keyboard sends it, to target (by default the window itself,
    // which has the keyboard when none of its fields has).
    static void Key(QEvent::Type type, int key, QWidget* target, bool repeat = false,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QString text;
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
            text = QChar(key).toLower();
        } else if (key == Qt::Key_Question) {
            text = "?";
        }
        QKeyEvent event(type, key, modifiers, text, repeat);
        QApplication::sendEvent(target, &event);
    }
    void Down(int key, bool repeat = false) const {
        Key(QEvent::KeyPress, key, h.window.get(), repeat);
    }
    void Up(int key, bool repeat = false) const {
        Key(QEvent::KeyRelease, key, h.window.get(), repeat);
    }
    void Tap(int key) const {
        Down(key);
        Up(key);
    }

    // The window's command frames on this connection, after the login's choice of
    // channel 1, once the marker has come after them.
    std::vector<Frame> SentUpToTheMarker() {
        Press(ID_FOCUS_OUT);
        Release(ID_FOCUS_OUT);
        std::vector<Frame> frames;
        h.WaitFor([&] {
            frames.clear();
            for (const test::LoggedFrame& f : Logged()) {
                const bool command = f.type == MSG_SELECT_CHANNEL || f.type == MSG_AUDIO_CHANNEL ||
                                     f.type == MSG_PTZ || f.type == MSG_TALK_CONTROL ||
                                     f.type == MSG_LISTEN_CONTROL;
                if (command && f.viewer == lastViewer_) {
                    frames.push_back({f.type, f.payload});
                }
            }
            return frames.size() >= 3 && IsMarker(frames[frames.size() - 2]);
        });
        // The login's choice.
        EXPECT_FALSE(frames.empty() || !(frames.front() == Frame{MSG_SELECT_CHANNEL, "0100"}));
        if (!frames.empty()) {
            frames.erase(frames.begin());
        }
        if (frames.size() >= 2 && IsMarker(frames[frames.size() - 2])) {
            frames.resize(frames.size() - 2);
        }
        return frames;
    }
};

// A key pressed, held until it repeats three times, and released: what that sends.
struct KeyCase {
    const char* name;
    int key;
    std::vector<Frame> sent;
};

void PrintTo(const KeyCase& c, std::ostream* out) {
    *out << c.name;
}

class KeyTableTest : public KeyboardControlTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTableTest, SendsWhatItsButtonSendsAndNothingMoreWhileHeld) {
    const KeyCase& c = GetParam();
    ConnectWithPictures();
    Down(c.key);
    for (int i = 0; i < 3; ++i) {
        Up(c.key, true);
        Down(c.key, true);
    }
    Up(c.key);
    EXPECT_EQ(SentUpToTheMarker(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTableTest,
    ::testing::Values(
        KeyCase{"Left", Qt::Key_Left, {{MSG_PTZ, "00010001"}, {MSG_PTZ, kStop}}},
        KeyCase{"Right", Qt::Key_Right, {{MSG_PTZ, "00010101"}, {MSG_PTZ, kStop}}},
        KeyCase{"Down", Qt::Key_Down, {{MSG_PTZ, "00010201"}, {MSG_PTZ, kStop}}},
        KeyCase{"Up", Qt::Key_Up, {{MSG_PTZ, "00010301"}, {MSG_PTZ, kStop}}},
        KeyCase{"PageUpZoomsIn", Qt::Key_PageUp, {{MSG_PTZ, "00010401"}, {MSG_PTZ, kStop}}},
        KeyCase{"PageDownZoomsOut", Qt::Key_PageDown, {{MSG_PTZ, "00010501"}, {MSG_PTZ, kStop}}},
        KeyCase{"HomeFocusesByItself", Qt::Key_Home, {{MSG_PTZ, "00040000"}, {MSG_PTZ, kStop}}},
        KeyCase{"ThreeChoosesChannelThree", Qt::Key_3, {{MSG_SELECT_CHANNEL, "0300"}}},
        KeyCase{"NineIsNoChannelOfFour", Qt::Key_9, {}},
        KeyCase{"L", Qt::Key_L, {{MSG_LISTEN_CONTROL, "01000000"}, {MSG_AUDIO_CHANNEL, "0001"}}},
        KeyCase{"T", Qt::Key_T, {{MSG_TALK_CONTROL, "01000000"}}},
        KeyCase{"CaptureSendsNothing", Qt::Key_C, {}}, KeyCase{"HelpSendsNothing", Qt::Key_F1, {}},
        KeyCase{"Enter", Qt::Key_Return, {}}, KeyCase{"Escape", Qt::Key_Escape, {}},
        KeyCase{"UnboundLetter", Qt::Key_X, {}}),
    [](const auto& info) { return info.param.name; });

TEST_F(KeyboardControlTest, OnlyTheLastCameraKeyPressedStopsTheCamera) {
    ConnectWithPictures();
    Down(Qt::Key_Right);
    Down(Qt::Key_Up);
    Up(Qt::Key_Right);  // the camera goes on tilting
    Up(Qt::Key_Up);
    // With Ctrl held the arrows are not the camera's.
    Key(QEvent::KeyPress, Qt::Key_Left, h.window.get(), false, Qt::ControlModifier);
    Key(QEvent::KeyRelease, Qt::Key_Left, h.window.get(), false, Qt::ControlModifier);
    EXPECT_EQ(SentUpToTheMarker(),
              (std::vector<Frame>{{MSG_PTZ, "00010101"}, {MSG_PTZ, "00010301"}, {MSG_PTZ, kStop}}));
}

TEST_F(KeyboardControlTest, ARepeatReportedAsAPlainReleaseAndPressSendsNothing) {
    ConnectWithPictures();
    Down(Qt::Key_Right);
    // How X11 reports some repeats of a held key: unmarked, the press right after.
    for (int i = 0; i < 3; ++i) {
        Up(Qt::Key_Right);
        Down(Qt::Key_Right);
    }
    Up(Qt::Key_Right);
    // No press follows this release: it stops the camera by itself.
    EXPECT_EQ(WaitForSent(MSG_PTZ, 2), (std::vector<std::string>{"00010101", kStop}));
    EXPECT_EQ(SentUpToTheMarker(), (std::vector<Frame>{{MSG_PTZ, "00010101"}, {MSG_PTZ, kStop}}));
}

TEST_F(KeyboardControlTest, AChannelKeyShowsTheChannelAndTheCameraKeysSteerIt) {
    ConnectWithPictures();
    Tap(Qt::Key_3);
    EXPECT_EQ(h.FieldText(ID_CHANNEL_FIELD), "3");
    Tap(Qt::Key_7);  // the DVR has four
    EXPECT_EQ(h.FieldText(ID_CHANNEL_FIELD), "3");
    Tap(Qt::Key_Right);
    EXPECT_EQ(SentUpToTheMarker(),
              (std::vector<Frame>{
                  {MSG_SELECT_CHANNEL, "0300"}, {MSG_PTZ, "02010101"}, {MSG_PTZ, "02630000"}}));
    EXPECT_TRUE(h.WaitFor([&] { return dvr->simulator().Viewers().at(0).channel == 3; }));
}

TEST_F(KeyboardControlTest, ListenTalkAndCaptureKeysActAsTheirButtonsPicturesToo) {
    // The pictures of the listen and talk buttons on the window's 480 x 800 screen.
    constexpr int kSpeaker = 141;
    constexpr int kStruckSpeaker = 142;
    constexpr int kMicrophone = 143;
    constexpr int kStruckMicrophone = 144;
    OpenWithDvr();
    // Not connected: nothing switches.
    Tap(Qt::Key_L);
    Tap(Qt::Key_T);
    EXPECT_TRUE(Shows(ID_LISTEN, kSpeaker));
    EXPECT_TRUE(Shows(ID_TALK, kMicrophone));
    Tap(Qt::Key_C);
    EXPECT_TRUE(h.controller().snapshotPending());

    Connect();
    dvr->Open();
    Tap(Qt::Key_L);
    Tap(Qt::Key_L);
    Tap(Qt::Key_T);
    EXPECT_TRUE(Shows(ID_LISTEN, kStruckSpeaker));
    EXPECT_TRUE(Shows(ID_TALK, kStruckMicrophone));
    // The capture asked for before the connection is served by its first picture.
    EXPECT_TRUE(h.WaitFor([&] { return !h.controller().snapshotPending(); }));
    Tap(Qt::Key_T);
    EXPECT_TRUE(Shows(ID_TALK, kMicrophone));
}

TEST_F(KeyboardControlTest, KeysTypedIntoTheDvrFieldAreTextUntilAPressElsewhere) {
    ConnectWithPictures();
    auto* field = h.Control<QLineEdit>(ID_DVR_FIELD);
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_TRUE(field->hasFocus());
    field->end(false);
    for (int key : {Qt::Key_2, Qt::Key_L, Qt::Key_Left, Qt::Key_Home}) {
        Key(QEvent::KeyPress, key, field);
        Key(QEvent::KeyRelease, key, field);
    }
    EXPECT_EQ(h.FieldText(ID_DVR_FIELD), "Colours2l");

    // A press on the picture gives the keys back to the window.
    Press(ID_VIDEO_AREA);
    Release(ID_VIDEO_AREA);
    EXPECT_FALSE(field->hasFocus());
    Tap(Qt::Key_2);
    EXPECT_EQ(SentUpToTheMarker(), (std::vector<Frame>{{MSG_SELECT_CHANNEL, "0200"}}));
}

TEST_F(KeyboardControlTest, TheConfigurationDialogKeepsItsKeysAndAHeldCameraKeyStops) {
    ConnectWithPictures();
    h.window->activateWindow();
    ASSERT_TRUE(h.WaitFor([&] { return h.window->isActiveWindow(); }));
    Down(Qt::Key_Left);
    // The dialog takes the keyboard while the key is held; its release goes there.
    h.Click(ID_CONFIG);
    SetupConfigDialog* dialog = h.window->configDialog();
    ASSERT_TRUE(h.WaitFor([&] { return QApplication::activeWindow() == dialog; }));
    Key(QEvent::KeyRelease, Qt::Key_Left, dialog);
    auto* name = static_cast<QLineEdit*>(dialog->Control(ID_SETUP_NAME));
    for (int key : {Qt::Key_3, Qt::Key_Right, Qt::Key_L}) {
        Key(QEvent::KeyPress, key, name);
        Key(QEvent::KeyRelease, key, name);
    }
    EXPECT_TRUE(name->text().endsWith("3l")) << name->text().toStdString();
    EXPECT_EQ(h.FieldText(ID_CHANNEL_FIELD), "");
    EXPECT_EQ(SentUpToTheMarker(), (std::vector<Frame>{{MSG_PTZ, "00010001"}, {MSG_PTZ, kStop}}));
}

TEST_F(KeyboardControlTest, HelpListsTheKeysOverThePictureUntilAnyKeyOrPress) {
    ConnectWithPictures();
    auto* help = h.window->findChild<KeyHelpOverlay*>();
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(h.window->keyHelpShown());

    Tap(Qt::Key_F1);
    ASSERT_TRUE(h.window->keyHelpShown());
    // Covering the video area.
    const QWidget* video = h.Control(ID_VIDEO_AREA);
    EXPECT_EQ(QRect(help->mapTo(h.window.get(), QPoint()), help->size()),
              QRect(video->mapTo(h.window.get(), QPoint()), video->size()));
    // Drawn on the dark ground with light text.
    const QImage drawn = help->grab().toImage();
    int light = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            light += drawn.pixelColor(x, y).lightness() > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(light, 100);
    EXPECT_LT(light, drawn.width() * drawn.height() / 4);

    // A modifier alone is no key yet; the next key closes the help and does nothing else.
    Tap(Qt::Key_Shift);
    EXPECT_TRUE(h.window->keyHelpShown());
    Tap(Qt::Key_L);
    EXPECT_FALSE(h.window->keyHelpShown());

    Key(QEvent::KeyPress, Qt::Key_Question, h.window.get(), false, Qt::ShiftModifier);
    Key(QEvent::KeyRelease, Qt::Key_Question, h.window.get(), false, Qt::ShiftModifier);
    ASSERT_TRUE(h.window->keyHelpShown());
    QTest::mouseClick(help, Qt::LeftButton);
    EXPECT_FALSE(h.window->keyHelpShown());
    EXPECT_EQ(SentUpToTheMarker(), std::vector<Frame>{});
}

}  // namespace
}  // namespace tavik::viewer
