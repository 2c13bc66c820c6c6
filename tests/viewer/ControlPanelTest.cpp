// The main window's control panel as a user works it with the pointer: the drop-down
// lists, the camera buttons, the channel and DVR choice, listen, talk, Capture and
// Config. The simulator on loopback is the DVR; its frame log shows what was sent.
#include <gtest/gtest.h>

#include <QListWidget>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/QtPrinters.h"
#include "media/PacedSampleInput.h"
#include "platform/SoundDevices.h"
#include "viewer/ControlId.h"
#include "viewer/DvrWindowTest.h"
#include "viewer/SetupConfigDialog.h"
#include "viewer/SetupConfigTemplate.h"
#include "viewer/ViewerHarness.h"

namespace tavik::viewer {
namespace {

using test::Padded;
using test::ViewerHarness;

// These are message kinds as the simulator's frame log records them. Sent and WaitForSent take one
// to list, in order, the payloads the window sent of that kind, as text.
constexpr int kSelectChannel = 6;
constexpr int kAudioChannel = 10;
constexpr int kPtz = 24;
constexpr int kTalkControl = 29;
constexpr int kListenControl = 30;
// Payloads of the listen and talk switches when turned on and when turned off.
constexpr const char* kOn = "01000000";
constexpr const char* kOff = "00000000";
// The pictures of the listen and talk buttons on the window's 480 x 800 screen.
constexpr int kSpeaker = 141;
constexpr int kStruckSpeaker = 142;
constexpr int kMicrophone = 143;
constexpr int kStruckMicrophone = 144;

using ControlPanelTest = test::DvrWindowTest;

// Each camera button: what its press and its release send, on camera 1 (byte 0 is 0).
struct CameraCase {
    const char* name;
    int id;
    // Payload text the press must send; for every button here the release sends kStop.
    const char* press;
    const char* release;
};

// Runs each camera case against the connected window and simulator that DvrWindowTest provides.
class CameraButtonTest : public ControlPanelTest,
                         public ::testing::WithParamInterface<CameraCase> {};

TEST_P(CameraButtonTest, PressStartsAndReleaseStops) {
    const CameraCase& c = GetParam();
    OpenWithDvr();
    Connect();
    // Press and Release hold the button and then let it go as separate steps, so what each half
    // sends can be checked on its own.
    Press(c.id);
    // Comparing the whole list shows the press sent exactly one message; the release must then add
    // exactly kStop.
    EXPECT_EQ(WaitForSent(kPtz, 1), std::vector<std::string>({c.press}));
    Release(c.id);
    EXPECT_EQ(WaitForSent(kPtz, 2), std::vector<std::string>({c.press, c.release}));
}

constexpr const char* kStop = "00630000";

INSTANTIATE_TEST_SUITE_P(Buttons, CameraButtonTest,
                         ::testing::Values(CameraCase{"Left", ID_CAMERA_LEFT, "00010001", kStop},
                                           CameraCase{"Right", ID_CAMERA_RIGHT, "00010101", kStop},
                                           CameraCase{"Down", ID_CAMERA_DOWN, "00010201", kStop},
                                           CameraCase{"Up", ID_CAMERA_UP, "00010301", kStop},
                                           CameraCase{"AutoFocus", ID_AUTO_FOCUS, "00040000",
                                                      kStop},
                                           CameraCase{"ZoomIn", ID_ZOOM_IN, "00010401", kStop},
                                           CameraCase{"ZoomOut", ID_ZOOM_OUT, "00010501", kStop},
                                           CameraCase{"FocusIn", ID_FOCUS_IN, "00010601", kStop},
                                           CameraCase{"FocusOut", ID_FOCUS_OUT, "00010701", kStop}),
                         [](const auto& info) { return info.param.name; });

// Presses and releases in order, and which lists are open afterwards.
struct PointerStep {
    bool press;
    int id;
};
// P and R keep the press and release steps of each case short.
constexpr PointerStep P(int id) {
    return {true, id};
}
constexpr PointerStep R(int id) {
    return {false, id};
}

struct DropDownCase {
    const char* name;
    std::vector<PointerStep> steps;
    bool dvrListShown;
    bool channelListShown;
};

class DropDownTest : public ::testing::TestWithParam<DropDownCase> {};

TEST_P(DropDownTest, ListsOpenAndCloseAsTheirButtonsArePressedAndReleased) {
    const DropDownCase& c = GetParam();
    // No simulator is started and nothing connects. The saved DVR only gives the DVR list a line.
    ViewerHarness h;
    h.WriteDvrs({{u"Shop", u"127.0.0.1", 5400}});
    h.Open();
    // Presses and releases are sent as separate steps because the lists react differently to each,
    // as the cases show.
    for (const PointerStep& step : c.steps) {
        if (step.press) {
            QTest::mousePress(h.Control(step.id), Qt::LeftButton);
        } else {
            QTest::mouseRelease(h.Control(step.id), Qt::LeftButton);
        }
    }
    EXPECT_EQ(h.Control(ID_DVR_LIST)->isVisible(), c.dvrListShown);
    EXPECT_EQ(h.Control(ID_CHANNEL_LIST)->isVisible(), c.channelListShown);
    EXPECT_FALSE(h.controller().connected());
}

// The cases together give the rules. A drop button's press opens its list, and a second click
// closes it. A press on the other drop button leaves the first list open until that button is
// released. A press on a camera button, a zoom button or a field closes whichever list is open.
INSTANTIATE_TEST_SUITE_P(
    Sequences, DropDownTest,
    ::testing::Values(
        DropDownCase{"DvrButtonPressOpensItsList", {P(ID_DVR_DROP)}, true, false},
        DropDownCase{"DvrButtonClickLeavesItOpen", {P(ID_DVR_DROP), R(ID_DVR_DROP)}, true, false},
        DropDownCase{"DvrButtonTwiceClosesIt",
                     {P(ID_DVR_DROP), R(ID_DVR_DROP), P(ID_DVR_DROP), R(ID_DVR_DROP)},
                     false,
                     false},
        DropDownCase{"ChannelButtonClickOpensItsList",
                     {P(ID_CHANNEL_DROP), R(ID_CHANNEL_DROP)},
                     false,
                     true},
        DropDownCase{"APressOnOneButtonLeavesTheOtherListOpen",
                     {P(ID_CHANNEL_DROP), R(ID_CHANNEL_DROP), P(ID_DVR_DROP)},
                     true,
                     true},
        DropDownCase{"TheDvrButtonsReleaseClosesTheChannelList",
                     {P(ID_CHANNEL_DROP), R(ID_CHANNEL_DROP), P(ID_DVR_DROP), R(ID_DVR_DROP)},
                     true,
                     false},
        DropDownCase{"TheChannelButtonsReleaseClosesTheDvrList",
                     {P(ID_DVR_DROP), R(ID_DVR_DROP), P(ID_CHANNEL_DROP), R(ID_CHANNEL_DROP)},
                     false,
                     true},
        DropDownCase{"ACameraPressClosesTheOpenList",
                     {P(ID_DVR_DROP), R(ID_DVR_DROP), P(ID_CAMERA_LEFT)},
                     false,
                     false},
        DropDownCase{"AZoomPressClosesTheOpenList",
                     {P(ID_CHANNEL_DROP), R(ID_CHANNEL_DROP), P(ID_ZOOM_IN), R(ID_ZOOM_IN)},
                     false,
                     false},
        DropDownCase{"APressOnAFieldClosesTheOpenList",
                     {P(ID_DVR_DROP), R(ID_DVR_DROP), P(ID_DVR_FIELD)},
                     false,
                     false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ControlPanelTest, ATappedDvrLineGoesIntoTheFieldAndClosesTheListWithoutConnecting) {
    h.WriteDvrs({{u"Shop", u"127.0.0.1", 5400},
                 {u"Home", u"127.0.0.1", 5401},
                 {u"Garage", u"127.0.0.1", 5402}});
    h.Open();
    h.Click(ID_DVR_DROP);
    ASSERT_TRUE(Shown(ID_DVR_LIST));
    TapLine(ID_DVR_LIST, 1);
    EXPECT_EQ(h.FieldText(ID_DVR_FIELD), "Home");
    EXPECT_FALSE(Shown(ID_DVR_LIST));
    EXPECT_FALSE(h.controller().connected());

    // The line chosen before is chosen again, over what was typed meanwhile.
    h.Control<QLineEdit>(ID_DVR_FIELD)->setText("Hom");
    h.Click(ID_DVR_DROP);
    TapLine(ID_DVR_LIST, 1);
    EXPECT_EQ(h.FieldText(ID_DVR_FIELD), "Home");
}

TEST_F(ControlPanelTest, TheThirdChannelLineShowsThreeSelectsItAndItsCameraMoves) {
    OpenWithDvr();
    // dvr->Open() lets video flow. The channel list is then waited on until it holds four lines
    // before it is used.
    dvr->Open();
    Connect();
    ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 4; }));
    h.Click(ID_CHANNEL_DROP);
    TapLine(ID_CHANNEL_LIST, 2);
    EXPECT_EQ(h.FieldText(ID_CHANNEL_FIELD), "3");
    EXPECT_FALSE(Shown(ID_CHANNEL_LIST));
    // After the window's own selection of channel 1 at the login.
    EXPECT_EQ(WaitForSent(kSelectChannel, 2).back(), "0300");
    // The simulator's viewer record confirms the DVR switched to channel 3, not just that a
    // message was sent.
    ASSERT_TRUE(h.WaitFor([&] { return dvr->simulator().Viewers().at(0).channel == 3; }));

    Press(ID_CAMERA_RIGHT);
    Release(ID_CAMERA_RIGHT);
    // Byte 0 of a camera payload follows the channel: 00 on camera 1, as CameraCase notes, and 02
    // here on channel 3. The rest matches the Right case.
    EXPECT_EQ(WaitForSent(kPtz, 2), std::vector<std::string>({"02010101", "02630000"}));

    // A new connection starts on channel 1 again, and so does the camera.
    h.Click(ID_CONNECT);
    Connect();
    Press(ID_CAMERA_RIGHT);
    // The third PTZ message overall is the new connection's first, and its byte 0 is back to 00.
    EXPECT_EQ(WaitForSent(kPtz, 3).back(), "00010101");
    Release(ID_CAMERA_RIGHT);
}

TEST_F(ControlPanelTest, ListenSwitchesTheAudioOnThenOffAndOnlyThenShowsTheStruckSpeaker) {
    OpenWithDvr();
    Connect();
    // Listen shows the plain speaker when connected and while the audio is on; only switching it
    // off shows the struck speaker.
    ASSERT_TRUE(Shows(ID_LISTEN, kSpeaker));

    h.Click(ID_LISTEN);
    EXPECT_EQ(WaitForSent(kListenControl, 1), std::vector<std::string>({kOn}));
    // Switching on also sends one audio-channel message, but switching off sends none, so that
    // count stays at one.
    EXPECT_EQ(WaitForSent(kAudioChannel, 1), std::vector<std::string>({"0001"}));
    EXPECT_TRUE(Shows(ID_LISTEN, kSpeaker));

    h.Click(ID_LISTEN);
    EXPECT_EQ(WaitForSent(kListenControl, 2), std::vector<std::string>({kOn, kOff}));
    EXPECT_TRUE(Shows(ID_LISTEN, kStruckSpeaker));
    EXPECT_EQ(Sent(kAudioChannel).size(), 1u);
}

// Installs a microphone factory before the window opens, so talk reads from it.
class TalkTest : public ControlPanelTest {
protected:
    // A microphone that gives ten seconds of silence at its own pace.
    void SetUp() override {
        SoundDevices::SetInputFactory([](const std::string&) {
            // 80000 zero samples over ten seconds is 8000 samples a second.
            return std::make_unique<PacedSampleInput>(std::vector<int16_t>(80000, 0));
        });
    }
    // Clears the factory so no later test gets this microphone.
    void TearDown() override { SoundDevices::SetInputFactory({}); }
};

TEST_F(TalkTest, TalkStartsTheMicrophoneWithTheStruckPictureThenStopsIt) {
    OpenWithDvr();
    Connect();
    ASSERT_TRUE(Shows(ID_TALK, kMicrophone));

    h.Click(ID_TALK);
    EXPECT_EQ(WaitForSent(kTalkControl, 1), std::vector<std::string>({kOn}));
    // The microphone's sound reaches the DVR.
    EXPECT_TRUE(h.WaitFor([&] { return dvr->simulator().Viewers().at(0).talkPayloads > 0; }));
    // Talk's pictures run the other way from listen's: the struck microphone shows while talking,
    // and the plain one returns once talk stops.
    EXPECT_TRUE(Shows(ID_TALK, kStruckMicrophone));

    h.Click(ID_TALK);
    EXPECT_EQ(WaitForSent(kTalkControl, 2), std::vector<std::string>({kOn, kOff}));
    EXPECT_TRUE(Shows(ID_TALK, kMicrophone));
    // The simulator must also see the talk end, not just receive the off message.
    EXPECT_TRUE(h.WaitFor([&] { return !dvr->simulator().Viewers().at(0).talking; }));
}

TEST_F(TalkTest, ListenAndTalkDoNothingWhileNotConnectedAndEndWithTheConnection) {
    OpenWithDvr();
    h.Click(ID_LISTEN);
    h.Click(ID_TALK);
    // Clicks made while not connected send nothing and change neither picture.
    EXPECT_TRUE(Shows(ID_LISTEN, kSpeaker));
    EXPECT_TRUE(Shows(ID_TALK, kMicrophone));

    // Both switches still off: the first clicks switch them on.
    Connect();
    h.Click(ID_LISTEN);
    h.Click(ID_TALK);
    // Each switch's first click after connecting sends kOn, which shows the earlier clicks left
    // both switches off.
    EXPECT_EQ(WaitForSent(kListenControl, 1), std::vector<std::string>({kOn}));
    EXPECT_EQ(WaitForSent(kTalkControl, 1), std::vector<std::string>({kOn}));

    // A disconnect ends both and leaves their pictures; the next connection starts off.
    h.Click(ID_CONNECT);
    // After the disconnect each picture stays as it was while on: the plain speaker for listen and
    // the struck microphone for talk.
    EXPECT_TRUE(Shows(ID_LISTEN, kSpeaker));
    EXPECT_TRUE(Shows(ID_TALK, kStruckMicrophone));
    Connect();
    h.Click(ID_LISTEN);
    h.Click(ID_TALK);
    // Both switches start off on the new connection, so each first click sends kOn again, giving
    // on, on.
    EXPECT_EQ(WaitForSent(kListenControl, 2), std::vector<std::string>({kOn, kOn}));
    EXPECT_EQ(WaitForSent(kTalkControl, 2), std::vector<std::string>({kOn, kOn}));
}

TEST_F(ControlPanelTest, CaptureTwiceBeforeTheNextPictureWritesOneFile) {
    OpenWithDvr();
    Connect();
    // Both clicks come before dvr->Open(), so no picture has arrived yet and the snapshot waits as
    // pending.
    h.Click(ID_CAPTURE);
    h.Click(ID_CAPTURE);
    int pictures = 0;
    // Pictures are counted from before the video starts, so seen below includes every picture
    // shown so far.
    QObject::connect(&h.controller(), &ViewerController::PictureShown, [&] { ++pictures; });
    dvr->Open();
    // The pending flag clears once the snapshot is taken. The file is named from the picture's
    // stamp, which ColourQuadrants gives as kSnapshotName.
    ASSERT_TRUE(h.WaitFor([&] { return !h.controller().snapshotPending(); }));
    const std::filesystem::path file =
        std::filesystem::path(AppPaths::ForHome(h.home.path()).PictureFolder()) /
        test::ColourQuadrants::kSnapshotName;
    const auto written = std::filesystem::last_write_time(file);

    // Every picture carries the same stamp, so a second snapshot would write the file again.
    const int seen = pictures;
    // Five more pictures give five more chances for a second write. An unchanged write time and a
    // single file in the folder show that none happened.
    ASSERT_TRUE(h.WaitFor([&] { return pictures >= seen + 5; }));
    EXPECT_EQ(std::filesystem::last_write_time(file), written);
    const auto files = std::distance(std::filesystem::directory_iterator(file.parent_path()),
                                     std::filesystem::directory_iterator());
    EXPECT_EQ(files, 1);
}

TEST_F(ControlPanelTest, ConfigOpenedClosedAndOpenedAgainIsTheSameDialog) {
    h.WriteDvrs({{u"Shop", u"127.0.0.1", 5400}});
    h.Open();
    // Config opens a dialog held by the window. Changing its DVR choice and then cancelling must
    // not carry over to the next opening.
    h.Click(ID_CONFIG);
    SetupConfigDialog* dialog = h.window->configDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "RODizirov_CONFIG");
    auto* list = static_cast<QComboBox*>(dialog->Control(ID_SETUP_DVR_LIST));
    // Moves the choice away from index 0, which the reopened dialog shows as the template.
    list->setCurrentIndex(1);

    QTest::mouseClick(dialog->Control(ID_SETUP_CANCEL), Qt::LeftButton);
    EXPECT_FALSE(dialog->isVisible());
    h.Click(ID_CONFIG);
    // Reopening reuses the same dialog object, and the window has only one such child.
    EXPECT_EQ(h.window->configDialog(), dialog);
    EXPECT_EQ(h.window->findChildren<SetupConfigDialog*>().size(), 1);
    EXPECT_TRUE(dialog->isVisible());
    // Shown again with the template chosen.
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(static_cast<QLineEdit*>(dialog->Control(ID_SETUP_NAME))->text(), "NEW");
}

}  // namespace
}  // namespace tavik::viewer
