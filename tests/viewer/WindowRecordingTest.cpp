// Recording from the main window: R and the video area's menu start and stop it, the
// status line shows a red dot and the running time at its right end, the files go to the
// Video folder and hold the DVR's H.264; Disconnect and a link given up close the file;
// a lost link made again goes on in a new file; a folder that cannot take files is said
// while the pictures go on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/ReconnectStatus.h"
#include "tools/RecordedMedia.h"
#include "viewer/ControlId.h"
#include "viewer/DvrWindowTest.h"
#include "viewer/VideoContextMenu.h"

namespace tavik::viewer {
namespace {

namespace fs = std::filesystem;

// The stamp of every ColourDvr picture, and so of its recordings.
constexpr const char* kFirstFile = "Dvr-20261212080910.mkv";
constexpr const char* kSecondFile = "Dvr-20261212080910-1.mkv";

uint32_t NoPause(uint32_t) {
    return 0;
}

class WindowRecordingTest : public test::DvrWindowTest {
protected:
    // Connected to a DVR sending pictures, the first of them on show.
    void ConnectWithPictures(const std::function<void(sim::DvrSimOptions&)>& adjust = nullptr) {
        OpenWithDvr(adjust);
        dvr->Open();
        Connect();
        ASSERT_TRUE(h.WaitForCaption());
    }

    void KeyR() const {
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, Qt::Key_R, Qt::NoModifier, QStringLiteral("r"));
            QApplication::sendEvent(h.window.get(), &event);
        }
    }

    StatusLine& Line() const { return *h.Control<StatusLine>(ID_STATUS_LINE); }
    std::string VideoFolder() const { return h.home / "Video"; }
    std::vector<std::string> Recordings() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(VideoFolder(), ignored)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    RecordingStatus Status() const {
        return h.controller().linkManager()->GetRecordingStatus(ViewerController::kConnectionId);
    }
    // The running file has pictures in it.
    bool WaitForPictures(uint64_t count) const {
        return h.WaitFor([&] {
            const RecordingStatus s = Status();
            return s.running && !s.files.empty() && s.files.back().frames >= count;
        });
    }
    // The dot and a running time of at least a second.
    bool WaitForRunningTime() const {
        static const QRegularExpression time(QStringLiteral("^\\d+:\\d\\d$"));
        return h.WaitFor([&] {
            return Line().dotShown() && time.match(Line().rightText()).hasMatch() &&
                   Line().rightText() != QLatin1String("0:00");
        });
    }
    // Seconds of the m:ss shown.
    int ShownSeconds() const {
        const QStringList parts = Line().rightText().split(QLatin1Char(':'));
        return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
    }
    // Pictures keep coming: count more are shown from now on.
    bool WaitForMorePictures(int count) const {
        int shown = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&h.controller(), &ViewerController::PictureShown, [&] { ++shown; });
        const bool came = h.WaitFor([&] { return shown >= count; });
        QObject::disconnect(counting);
        return came;
    }
    // The video area's context menu opened as a right click opens it.
    QMenu* OpenMenu() const {
        QWidget* area = h.Control(ID_VIDEO_AREA);
        const QPoint at = area->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, area->mapToGlobal(at));
        QApplication::sendEvent(area, &event);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static void Choose(QMenu* menu, QAction* action) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
};

// A file that holds the DVR's pictures and was closed properly. A stopped recording's
// writer closes the file on its own thread, so the file is read until it is whole.
void ExpectPlayable(const std::string& path) {
    test::RecordedMedia media;
    test::ViewerHarness::WaitFor([&] {
        media = test::ReadRecording(path);
        return media.opened && media.durationKnown;
    });
    ASSERT_TRUE(media.opened) << path;
    EXPECT_TRUE(media.durationKnown) << path;
    EXPECT_EQ(media.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(media.width, test::ColourQuadrants::kWidth);
    EXPECT_EQ(media.height, test::ColourQuadrants::kHeight);
    ASSERT_FALSE(media.keys.empty());
    EXPECT_TRUE(media.keys.front());
    EXPECT_GT(media.decoded, 0);
}

bool HasRedDot(const QImage& line) {
    for (int y = 0; y < line.height(); ++y) {
        for (int x = line.width() / 2; x < line.width(); ++x) {
            const QColor c = line.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80) {
                return true;
            }
        }
    }
    return false;
}

TEST_F(WindowRecordingTest, RRecordsIntoTheVideoFolderWithADotAndTheRunningTime) {
    ConnectWithPictures();
    KeyR();
    EXPECT_TRUE(h.controller().recording());
    ASSERT_TRUE(WaitForRunningTime());
    EXPECT_TRUE(HasRedDot(Line().grab().toImage()));
    // The status text keeps its place on the left.
    EXPECT_TRUE(h.Status().startsWith(QLatin1String("[CH=01]")));

    KeyR();
    EXPECT_FALSE(h.controller().recording());
    EXPECT_FALSE(Line().dotShown());
    EXPECT_TRUE(Line().rightText().isEmpty());
    EXPECT_FALSE(HasRedDot(Line().grab().toImage()));
    ASSERT_EQ(Recordings(), std::vector<std::string>({kFirstFile}));
    ExpectPlayable(VideoFolder() + "/" + kFirstFile);
}

TEST_F(WindowRecordingTest, WhileNotConnectedRAndTheMenuDoNothing) {
    OpenWithDvr();
    KeyR();
    EXPECT_FALSE(h.controller().recording());
    EXPECT_FALSE(Line().dotShown());
    EXPECT_TRUE(Line().rightText().isEmpty());
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), VideoContextMenu::kStartRecording);
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    EXPECT_EQ(menu->actions()[1]->text(), VideoContextMenu::kCameraWall);
    Choose(menu, menu->actions()[0]);
    EXPECT_FALSE(h.controller().recording());
    EXPECT_FALSE(fs::exists(VideoFolder()));
}

TEST_F(WindowRecordingTest, TheMenuItemStartsAndStopsRecording) {
    ConnectWithPictures();
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), VideoContextMenu::kStartRecording);
    EXPECT_TRUE(menu->actions()[0]->isEnabled());
    Choose(menu, menu->actions()[0]);
    EXPECT_TRUE(h.controller().recording());
    ASSERT_TRUE(WaitForPictures(1));

    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions()[0]->text(), VideoContextMenu::kStopRecording);
    Choose(menu, menu->actions()[0]);
    EXPECT_FALSE(h.controller().recording());
    EXPECT_FALSE(Line().dotShown());
    ASSERT_EQ(Recordings(), std::vector<std::string>({kFirstFile}));
    ExpectPlayable(VideoFolder() + "/" + kFirstFile);
}

TEST_F(WindowRecordingTest, DisconnectWhileRecordingClosesTheFile) {
    ConnectWithPictures();
    KeyR();
    ASSERT_TRUE(WaitForPictures(10));
    h.Click(ID_CONNECT);
    EXPECT_FALSE(h.controller().connected());
    EXPECT_FALSE(h.controller().recording());
    EXPECT_FALSE(Line().dotShown());
    ASSERT_EQ(Recordings(), std::vector<std::string>({kFirstFile}));
    ExpectPlayable(VideoFolder() + "/" + kFirstFile);
}

TEST_F(WindowRecordingTest, AFileInTheWayOfTheVideoFolderIsSaidAndPicturesGoOn) {
    ConnectWithPictures();
    std::ofstream(VideoFolder()) << "not a folder";
    KeyR();
    EXPECT_FALSE(h.controller().recording());
    EXPECT_FALSE(Line().dotShown());
    EXPECT_TRUE(Line().rightText().startsWith(QLatin1String("Recording failed: ")));
    EXPECT_TRUE(Line().rightText().contains(QLatin1String("Not a directory")));
    EXPECT_TRUE(WaitForMorePictures(5));
    EXPECT_TRUE(h.Status().startsWith(QLatin1String("[CH=01]")));
}

TEST_F(WindowRecordingTest, AFailureMidwayIsSaidAndPicturesGoOn) {
    ConnectWithPictures();
    ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 4; }));
    KeyR();
    ASSERT_TRUE(WaitForPictures(5));
    // The folder goes away under the recording; the next file, which channel 2 begins,
    // has nowhere to go.
    fs::rename(VideoFolder(), h.home / "Moved");
    std::ofstream(VideoFolder()) << "not a folder";
    QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    QApplication::sendEvent(h.window.get(), &press);
    ASSERT_TRUE(h.WaitFor(
        [&] { return Line().rightText().startsWith(QLatin1String("Recording failed: ")); }));
    EXPECT_FALSE(h.controller().recording());
    EXPECT_FALSE(Line().dotShown());
    EXPECT_TRUE(WaitForMorePictures(5));
    EXPECT_TRUE(h.WaitFor([&] { return h.Status().startsWith(QLatin1String("[CH=02]")); }));
    // What was written before stays playable.
    ExpectPlayable(h.home / (std::string("Moved/") + kFirstFile));
}

TEST_F(WindowRecordingTest, AfterALostLinkIsMadeAgainTheRecordingGoesOnInANewFile) {
    // Some seconds of pictures on every link, then the line goes dead.
    OpenWithDvr([](sim::DvrSimOptions& o) { o.faults.closeAfterFrames = 200; });
    h.controller().SetLinkPolicy({true, &NoPause});
    dvr->Open();
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitForCaption());
    KeyR();
    ASSERT_TRUE(h.controller().recording());
    // The second link's file has pictures in it.
    ASSERT_TRUE(h.WaitFor([&] {
        const RecordingStatus s = Status();
        return Recordings().size() >= 2 && s.running && !s.files.empty() && s.files[0].frames > 0;
    }));
    EXPECT_TRUE(h.controller().recording());
    EXPECT_TRUE(Line().dotShown());
    // The time runs on from the first file's.
    const test::RecordedMedia first = test::ReadRecording(VideoFolder() + "/" + kFirstFile);
    EXPECT_TRUE(first.durationKnown);
    // The running time, shown once a second, comes to include the first file's.
    EXPECT_TRUE(h.WaitFor([&] { return ShownSeconds() >= static_cast<int>(first.videoSeconds); }))
        << ShownSeconds() << " s shown, " << first.videoSeconds << " s in the first file";

    KeyR();
    EXPECT_FALSE(Line().dotShown());
    const std::vector<std::string> files = Recordings();
    ASSERT_GE(files.size(), 2u);
    for (const char* name : {kFirstFile, kSecondFile}) {
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
    }
    for (const std::string& file : files) {
        ExpectPlayable(VideoFolder() + "/" + file);
    }
}

TEST_F(WindowRecordingTest, ALinkGivenUpEndsTheRecordingWithItsFileClosed) {
    OpenWithDvr([](sim::DvrSimOptions& o) { o.faults.closeAfterFrames = 100; });
    h.controller().SetLinkPolicy({false, &NoPause});
    dvr->Open();
    h.Click(ID_CONNECT);
    ASSERT_TRUE(h.WaitForCaption());
    KeyR();
    ASSERT_TRUE(h.controller().recording());
    LinkSupervisor::Report lost;
    lost.state = LinkSupervisor::State::Lost;
    ASSERT_TRUE(h.WaitForStatus(QString::fromStdString(ReconnectStatus::Text(lost))));
    ASSERT_TRUE(h.WaitFor([&] { return !h.controller().recording(); }));
    EXPECT_FALSE(Line().dotShown());
    EXPECT_TRUE(Line().rightText().isEmpty());
    ASSERT_EQ(Recordings(), std::vector<std::string>({kFirstFile}));
    ExpectPlayable(VideoFolder() + "/" + kFirstFile);
}

}  // namespace
}  // namespace tavik::viewer
