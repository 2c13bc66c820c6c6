// The camera wall against simulated DVRs on loopback whose channels are flat colours of
// their own: what the tiles show, what dragging a channel onto a tile asks of the DVR,
// layouts kept over a restart, a DVR's hang-up confined to its tile, a hidden tile's link
// closed after its time unseen, the keys on the selected tile, and setup.bin never
// touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/LinkFrame.h"
#include "platform/Clock.h"
#include "support/Loopback.h"
#include "support/TempDir.h"
#include "tools/RecordedMedia.h"
#include "viewer/ControlId.h"
#include "viewer/LoggedFrames.h"
#include "viewer/SetupConfigDialog.h"
#include "viewer/VideoArea.h"
#include "viewer/ViewerHarness.h"
#include "viewer/wall/ChannelColours.h"
#include "viewer/wall/WallSourcePanel.h"
#include "viewer/wall/WallTile.h"
#include "viewer/wall/WallWindow.h"

namespace tavik::viewer {
namespace {

using test::ChannelColour;
using test::ChannelColourSource;
using test::ColourDvr;
using test::kViewerWaitMs;

// Drives a real wall window against simulated DVRs that listen on loopback and log each frame they
// receive.
class WallWindowTest : public ::testing::Test {
protected:
    // A DVR whose channels are colours, logging what it receives to log (unless empty).
    static std::unique_ptr<ColourDvr> StartDvr(
        const std::string& log, const std::function<void(sim::DvrSimOptions&)>& adjust = nullptr) {
        // Port 0 lets the system pick a free port, read back through port(); every DVR gets the
        // colour source first and then the caller's adjust, which can override it.
        auto dvr = std::make_unique<ColourDvr>("127.0.0.1", 0, false, false, log,
                                               [&](sim::DvrSimOptions& o) {
                                                   ChannelColourSource::Use(o);
                                                   if (adjust) {
                                                       adjust(o);
                                                   }
                                               });
        dvr->Open();
        return dvr;
    }
    // The wall on one DVR named "Colours", the only one of the list.
    void OpenOnOneDvr() {
        dvr = StartDvr(LogPath());
        // A port still at 0 means the DVR is not listening, and no test below could reach it.
        ASSERT_NE(dvr->port(), 0);
        // The list goes into the harness's home, which is where the wall reads its DVRs.
        h.WriteDvrs({{u"Colours", u"127.0.0.1", dvr->port()}});
        OpenWall();
    }
    void OpenWall() {
        // The wall is built on the harness's home paths, so it reads that DVR list and keeps its
        // layouts there.
        wall = std::make_unique<WallWindow>(AppPaths::ForHome(h.home.path()));
        // A fixed size gives the tiles the same geometry on every run.
        wall->resize(1000, 700);
        wall->show();
        // Waiting for exposure gives the tiles their on-screen sizes before the test looks at any
        // picture.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wall.get()));
    }
    // Only DVRs started with this path log to it.
    std::string LogPath() const { return h.home / "frames.jsonl"; }

    // Tile index shows channel of dvr: its caption and its picture's colour.
    bool Shows(int index, const QString& dvr, int channel) const {
        // Any state text over the tile, such as a lost link, means it is not showing the channel,
        // even when an old picture is still there.
        WallTile* tile = wall->tile(index);
        if (!tile->isVisible() || !tile->stateText().isEmpty() || !tile->video()->showsPicture() ||
            !tile->caption().startsWith(
                dvr + QStringLiteral("  [CH=%1]").arg(channel, 2, 10, QLatin1Char('0')))) {
            return false;
        }
        // The widget is grabbed as drawn and its colour sampled at the centre of the picture's
        // rectangle.
        const QImage shown = tile->video()->grab().toImage();
        const QPoint centre = tile->video()->PictureRect().center();
        const QColor c = shown.pixelColor(centre);
        return test::Near(ChannelColour(channel), c.red(), c.green(), c.blue());
    }
    bool WaitUntilShows(int index, const QString& dvr, int channel) const {
        return test::ViewerHarness::WaitFor([&] { return Shows(index, dvr, channel); });
    }

    // Drops what the side panel drags for channel of dvr onto tile index.
    void Drop(const QString& dvr, int channel, int index) const {
        // The mime data is the same the panel would put in a real drag of that channel's item, and
        // it is sent straight to the tile as enter and drop events.
        WallSourcePanel* panel = wall->sourcePanel();
        QTreeWidgetItem* item = panel->itemAt(panel->ChannelRect(dvr, channel).center());
        ASSERT_NE(item, nullptr);
        // QTreeWidget::mimeData hands the new object to its caller, which frees it here.
        std::unique_ptr<QMimeData> data(panel->mimeData({item}));
        ASSERT_NE(data, nullptr);
        WallTile* tile = wall->tile(index);
        const QPointF at = QRectF(tile->rect()).center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(tile, &enter);
        // A tile that refuses the enter event would never receive the drop; as gtest works, a
        // failed ASSERT here ends only this helper, not the test.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tile, &drop);
    }

    void Key(QEvent::Type type, int key) const {
        // Keys go to the wall window itself rather than to whichever child has focus.
        QKeyEvent event(type, key, Qt::NoModifier);
        QApplication::sendEvent(wall.get(), &event);
    }

    // The simulator's viewer numbers of the links standing now.
    static std::set<int> Viewers(ColourDvr& d) {
        // Each standing link appears once, by its viewer number, which is also the viewer field of
        // the logged frames.
        std::set<int> viewers;
        for (const sim::ViewerStatus& v : d.simulator().Viewers()) {
            viewers.insert(v.viewer);
        }
        return viewers;
    }

    // Its home holds the DVR list and setup.bin; the wall is built on it.
    test::ViewerHarness h;  // its home folder and setup.bin; no main window
    std::unique_ptr<ColourDvr> dvr;
    std::unique_ptr<WallWindow> wall;
};

TEST_F(WallWindowTest, AFirstStartShowsChannelsOneToFourOfTheFirstDvrInTwoByTwo) {
    OpenOnOneDvr();
    EXPECT_EQ(wall->windowTitle(), QStringLiteral("Tavik Viewer - Wall"));
    EXPECT_EQ(wall->layout().grid, WallGrid::TwoByTwo);
    for (int tile = 0; tile < 4; ++tile) {
        EXPECT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1)) << "tile " << tile;
    }
    // Four links, one per tile, each asked for its own channel.
    const std::vector<std::string> chosen = test::LoggedPayloads(LogPath(), MSG_SELECT_CHANNEL);
    EXPECT_EQ(std::set<std::string>(chosen.begin(), chosen.end()),
              (std::set<std::string>{"0100", "0200", "0300", "0400"}));
    // The DVR's channel count reached the side panel.
    EXPECT_TRUE(test::ViewerHarness::WaitFor(
        [&] { return wall->sourcePanel()->ChannelsOf(QStringLiteral("Colours")) == 4; }));
}

TEST_F(WallWindowTest, AChannelDroppedOnATileIsShownThereAndAskedOfTheDvr) {
    OpenOnOneDvr();
    for (int tile = 0; tile < 4; ++tile) {
        ASSERT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1));
    }
    // The links standing before the drop, so frames from the drop's new link can be told apart in
    // the log.
    const std::set<int> before = Viewers(*dvr);
    Drop(QStringLiteral("Colours"), 4, 1);
    // The layout changes at once on the drop, before any picture from the new link.
    EXPECT_EQ(wall->layout().tiles[1], (WallTileChoice{QStringLiteral("Colours"), 4}));
    EXPECT_TRUE(WaitUntilShows(1, QStringLiteral("Colours"), 4));
    // The tile's new link, the only new one, chose channel 4 after its login's channel 1.
    std::map<int, std::vector<std::string>> chosen;
    // The log is read again on each poll until the new link's latest choice is the dropped
    // channel.
    ASSERT_TRUE(test::ViewerHarness::WaitFor([&] {
        chosen.clear();
        for (const test::LoggedFrame& f : test::LoggedFrames(LogPath())) {
            if (before.count(f.viewer) == 0 && f.type == MSG_SELECT_CHANNEL) {
                chosen[f.viewer].push_back(f.payload);
            }
        }
        return !chosen.empty() && chosen.begin()->second.back() == "0400";
    }));
    EXPECT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.begin()->second, (std::vector<std::string>{"0100", "0400"}));
    // The other three tiles kept their channels.
    for (int tile : {0, 2, 3}) {
        EXPECT_TRUE(Shows(tile, QStringLiteral("Colours"), tile + 1)) << "tile " << tile;
    }
}

TEST_F(WallWindowTest, ASavedLayoutComesBackWhenTheWallIsOpenedAgain) {
    OpenOnOneDvr();
    wall->SetGrid(WallGrid::OnePlusFive);
    wall->ShowOnTile(0, {QStringLiteral("Colours"), 3});
    wall->ShowOnTile(5, {QStringLiteral("Colours"), 2});
    // SaveLayout returns false when it fails, and nothing below would be meaningful then.
    ASSERT_TRUE(wall->SaveLayout(QStringLiteral("Lobby")));
    const WallLayout saved = wall->layout();
    // Another grid on show when it closes: that one comes back, and Lobby stays chosen.
    wall->SetGrid(WallGrid::One);
    wall.reset();

    OpenWall();
    EXPECT_EQ(wall->layout().grid, WallGrid::One);
    // In grid One only tile 0 shows, and it keeps the channel 3 it was given.
    EXPECT_TRUE(WaitUntilShows(0, QStringLiteral("Colours"), 3));
    ASSERT_TRUE(wall->ChooseLayout(QStringLiteral("Lobby")));
    EXPECT_EQ(wall->layout(), saved);
    EXPECT_TRUE(WaitUntilShows(5, QStringLiteral("Colours"), 2));
    // An unknown name is refused.
    EXPECT_FALSE(wall->ChooseLayout(QStringLiteral("No such layout")));
}

TEST_F(WallWindowTest, ADvrThatHangsUpInOneTileLeavesTheOthersAloneAndIsMadeAgain) {
    // Some seconds of pictures on every link, then the line goes dead.
    std::unique_ptr<ColourDvr> failing =
        StartDvr("", [](sim::DvrSimOptions& o) { o.faults.closeAfterFrames = 100; });
    dvr = StartDvr(LogPath());
    ASSERT_NE(failing->port(), 0);
    ASSERT_NE(dvr->port(), 0);
    h.WriteDvrs(
        {{u"Steady", u"127.0.0.1", dvr->port()}, {u"Failing", u"127.0.0.1", failing->port()}});
    OpenWall();
    // Moving tile 0 to the failing DVR leaves tiles 1 to 3 on channels 2 to 4 of the steady one.
    wall->ShowOnTile(0, {QStringLiteral("Failing"), 1});
    for (int tile = 1; tile < 4; ++tile) {
        ASSERT_TRUE(WaitUntilShows(tile, QStringLiteral("Steady"), tile + 1));
    }
    ASSERT_TRUE(WaitUntilShows(0, QStringLiteral("Failing"), 1));
    const std::set<int> steady = Viewers(*dvr);
    // Exactly three links on the steady DVR, so tile 0's link to it was closed when the tile
    // moved.
    ASSERT_EQ(steady.size(), 3u);

    // Lost, said so over the tile, made again: pictures come back on a later link.
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] {
        return wall->tile(0)->stateText().startsWith(QStringLiteral("Link lost - retry in"));
    }));
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] {
        const std::set<int> now = Viewers(*failing);
        // A viewer number above 1 means a link made after the first one went down, and its picture
        // must be on show.
        return !now.empty() && *now.begin() > 1 && Shows(0, QStringLiteral("Failing"), 1);
    }));
    // The other tiles kept their links and their pictures all along.
    EXPECT_EQ(Viewers(*dvr), steady);
    for (int tile = 1; tile < 4; ++tile) {
        EXPECT_TRUE(Shows(tile, QStringLiteral("Steady"), tile + 1)) << "tile " << tile;
    }
}

TEST_F(WallWindowTest, ATileNotOnShowClosesItsLinkAfterItsTimeUnseenAndMakesItAgainWhenShown) {
    OpenOnOneDvr();
    for (int tile = 0; tile < 4; ++tile) {
        ASSERT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1));
    }
    // A short limit, so the hidden links close without a long wait.
    wall->SetUnseenLimit(200);
    wall->SetGrid(WallGrid::One);
    // Tiles 2 to 4 are hidden: their links go, the first one's stays.
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] {
        // Both the tiles and the simulator must agree that only one link is left.
        return !wall->tile(1)->linked() && !wall->tile(2)->linked() && !wall->tile(3)->linked() &&
               dvr->simulator().Viewers().size() == 1;
    }));
    EXPECT_TRUE(wall->tile(0)->linked());
    EXPECT_TRUE(Shows(0, QStringLiteral("Colours"), 1));

    // Showing the tiles again makes their links again.
    wall->SetGrid(WallGrid::TwoByTwo);
    for (int tile = 1; tile < 4; ++tile) {
        EXPECT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1)) << "tile " << tile;
    }
    // An enlarged tile hides the others just the same.
    wall->SelectTile(2);
    // Return on the selected tile enlarges it to the whole grid area.
    Key(QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(wall->enlarged(), 2);
    EXPECT_EQ(wall->tile(2)->geometry(), wall->gridArea()->rect());
    EXPECT_TRUE(test::ViewerHarness::WaitFor(
        [&] { return !wall->tile(0)->linked() && dvr->simulator().Viewers().size() == 1; }));
    // Return again goes back to the grid, and -1 means no tile is enlarged.
    Key(QEvent::KeyPress, Qt::Key_Return);
    EXPECT_EQ(wall->enlarged(), -1);
    EXPECT_TRUE(WaitUntilShows(0, QStringLiteral("Colours"), 1));
}

TEST_F(WallWindowTest, AHiddenTileDecodesNothingWhileItKeepsItsLink) {
    OpenOnOneDvr();
    for (int tile = 0; tile < 4; ++tile) {
        ASSERT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1));
    }
    wall->SetGrid(WallGrid::One);
    // The hidden tile's connection keeps its id, so its statistics can be read while it shows
    // nothing.
    const uint32_t hidden = wall->tile(3)->connectionId();
    const VideoStatistics before = wall->linkManager().GetVideoStatistics(hidden);
    // Frames keep coming on its link; at most the one being decoded as it was hidden is.
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] {
        // More than 25 frames received since it was hidden shows that its link kept delivering.
        return wall->linkManager().GetVideoStatistics(hidden).framesReceived >
               before.framesReceived + 25;
    }));
    // At most one more decoded frame, allowing for one already being decoded as it was hidden.
    EXPECT_LE(wall->linkManager().GetVideoStatistics(hidden).framesDecoded,
              before.framesDecoded + 1);
    EXPECT_TRUE(wall->tile(3)->linked());
    // Shown again, it decodes at once, and shows no frame that came while it was hidden.
    std::vector<uint32_t> arrivals;
    // Records the arrival time of each picture the tile posts from here on.
    wall->tile(3)->onPicture = [&] {
        arrivals.push_back(wall->tile(3)->video()->posted().arrivalMs);
    };
    // Taken before the grid changes, so any picture that arrived while hidden would be older than
    // it.
    const uint32_t shownAgainMs = NowMs();
    wall->SetGrid(WallGrid::TwoByTwo);
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] {
        // Decoding goes past the one-frame allowance once the tile is shown again.
        return wall->linkManager().GetVideoStatistics(hidden).framesDecoded >
               before.framesDecoded + 1;
    }));
    EXPECT_TRUE(WaitUntilShows(3, QStringLiteral("Colours"), 4));
    ASSERT_TRUE(test::ViewerHarness::WaitFor([&] { return !arrivals.empty(); }));
    // The unsigned difference is read as signed, so a wrap of the millisecond clock still compares
    // correctly.
    EXPECT_GE(static_cast<int32_t>(arrivals.front() - shownAgainMs), 0);
}

TEST_F(WallWindowTest, F11ShowsTheTilesAloneOverTheScreenAndEscapeBringsTheWallBack) {
    OpenOnOneDvr();
    // The normal geometry, to check Escape restores it.
    const QRect normal = wall->geometry();
    Key(QEvent::KeyPress, Qt::Key_F11);
    EXPECT_TRUE(wall->fullScreen());
    EXPECT_FALSE(wall->sourcePanel()->isVisible());
    // The grid area must come to fill the screen, with the side panel gone.
    EXPECT_TRUE(test::ViewerHarness::WaitFor(
        [&] { return wall->gridArea()->size() == wall->screen()->geometry().size(); }));
    // Each tile converts for its size on screen.
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] {
        const VideoArea* video = wall->tile(0)->video();
        // The posted picture is as wide as the picture's rectangle, so the tile converts for the
        // size it is shown at.
        return video->showsPicture() && video->posted().width == video->PictureRect().width();
    }));
    Key(QEvent::KeyPress, Qt::Key_Escape);
    EXPECT_FALSE(wall->fullScreen());
    EXPECT_TRUE(wall->sourcePanel()->isVisible());
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] { return wall->geometry() == normal; }));
}

TEST_F(WallWindowTest, TheCameraKeysAndPadActOnTheSelectedTilesDvrAndChannel) {
    OpenOnOneDvr();
    for (int tile = 0; tile < 4; ++tile) {
        ASSERT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1));
    }
    wall->SelectTile(2);
    // Tile 2 shows channel 3, so this press is for camera 3.
    Key(QEvent::KeyPress, Qt::Key_Left);
    // Another tile chosen while the key is held: the release still stops camera 3.
    wall->SelectTile(0);
    Key(QEvent::KeyRelease, Qt::Key_Left);
    Key(QEvent::KeyPress, Qt::Key_Home);
    Key(QEvent::KeyRelease, Qt::Key_Home);
    // The pad's button likewise, from press to release.
    wall->SelectTile(1);
    // The pad's button behaves like the keys: the press goes to tile 1 and its release stays with
    // it after tile 3 is chosen.
    QTest::mousePress(wall->PadButton(ID_CAMERA_RIGHT), Qt::LeftButton);
    wall->SelectTile(3);
    QTest::mouseRelease(wall->PadButton(ID_CAMERA_RIGHT), Qt::LeftButton);
    // By link: each press and its stop on the link of the tile that got the press.
    std::map<int, std::vector<std::string>> ptz;
    ASSERT_TRUE(test::ViewerHarness::WaitFor([&] {
        ptz.clear();
        size_t count = 0;
        for (const test::LoggedFrame& f : test::LoggedFrames(LogPath())) {
            if (f.type == MSG_PTZ) {
                ptz[f.viewer].push_back(f.payload);
                ++count;
            }
        }
        // Three presses and their three stops.
        return count >= 6;
    }));
    // Each press went to the link of its own tile, and only those three links sent PTZ frames.
    ASSERT_EQ(ptz.size(), 3u);
    std::vector<std::vector<std::string>> sent;
    // The map is ordered by viewer number, which need not follow tile order, hence the unordered
    // match.
    for (const auto& link : ptz) {
        sent.push_back(link.second);
    }
    // Pan left on camera 3 and its stop; auto focus on camera 1 and its stop; pan right on
    // camera 2 and its stop.
    EXPECT_THAT(sent,
                ::testing::UnorderedElementsAre(std::vector<std::string>{"02010001", "02630000"},
                                                std::vector<std::string>{"00040000", "00630000"},
                                                std::vector<std::string>{"01010101", "01630000"}));
}

TEST_F(WallWindowTest, CCapturesTheSelectedTilesPicture) {
    OpenOnOneDvr();
    ASSERT_TRUE(WaitUntilShows(2, QStringLiteral("Colours"), 3));
    wall->SelectTile(2);
    Key(QEvent::KeyPress, Qt::Key_C);
    Key(QEvent::KeyRelease, Qt::Key_C);
    // Named after the DVR's stamp; green all over, as channel 3 is.
    const QString file = QString::fromStdString(h.home / "Picture/Dvr-20261212080910.jpg");
    // Polled until the file exists and reads as an image.
    ASSERT_TRUE(test::ViewerHarness::WaitFor([&] { return !QImage(file).isNull(); }));
    const QImage snapshot(file);
    // The snapshot is at the source's size, not the tile's size on screen.
    EXPECT_EQ(snapshot.size(),
              QSize(test::ColourQuadrants::kWidth, test::ColourQuadrants::kHeight));
    const QColor c = snapshot.pixelColor(snapshot.width() / 2, snapshot.height() / 2);
    EXPECT_TRUE(test::Near(ChannelColour(3), c.red(), c.green(), c.blue()));
}

TEST_F(WallWindowTest, ListenAndTalkGoToTheSelectedTilesLinkAlone) {
    OpenOnOneDvr();
    for (int tile = 0; tile < 4; ++tile) {
        ASSERT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1));
    }
    const std::set<int> before = Viewers(*dvr);
    wall->SelectTile(1);
    // Each key is pressed and released once.
    for (const int key : {Qt::Key_L, Qt::Key_T}) {
        Key(QEvent::KeyPress, key);
        Key(QEvent::KeyRelease, key);
    }
    // Listening and talking switched on, each on the one link that the selected tile has.
    std::map<uint8_t, std::set<int>> by;
    // Frame types mapped to the links that sent them, read again from the log on each poll.
    ASSERT_TRUE(test::ViewerHarness::WaitFor([&] {
        by.clear();
        for (const test::LoggedFrame& f : test::LoggedFrames(LogPath())) {
            if (f.type == MSG_LISTEN_CONTROL || f.type == MSG_TALK_CONTROL) {
                by[f.type].insert(f.viewer);
            }
        }
        return by.size() == 2;
    }));
    // Listening went out on one link only, talking on the same link, and that link already stood,
    // so no link was made for the audio.
    EXPECT_EQ(by[MSG_LISTEN_CONTROL].size(), 1u);
    EXPECT_EQ(by[MSG_LISTEN_CONTROL], by[MSG_TALK_CONTROL]);
    EXPECT_EQ(before.count(*by[MSG_LISTEN_CONTROL].begin()), 1u);
    for (const int key : {Qt::Key_L, Qt::Key_T}) {
        Key(QEvent::KeyPress, key);
        Key(QEvent::KeyRelease, key);
    }
}

TEST_F(WallWindowTest, RRecordsTheSelectedTileIntoAFileOfItsOwnAndRAgainClosesIt) {
    OpenOnOneDvr();
    ASSERT_TRUE(WaitUntilShows(2, QStringLiteral("Colours"), 3));
    wall->SelectTile(2);
    Key(QEvent::KeyPress, Qt::Key_R);
    Key(QEvent::KeyRelease, Qt::Key_R);
    // The selected tile's connection id, to read the recording status of that link alone.
    const uint32_t id = wall->tile(2)->connectionId();
    ASSERT_TRUE(test::ViewerHarness::WaitFor([&] {
        const RecordingStatus status = wall->linkManager().GetRecordingStatus(id);
        // The tile says it records and its latest file holds at least 10 frames.
        return wall->tile(2)->recording() && !status.files.empty() &&
               status.files.back().frames >= 10;
    }));
    // The other tiles record nothing.
    for (const int other : {0, 1, 3}) {
        EXPECT_FALSE(wall->tile(other)->recording()) << "tile " << other;
    }
    Key(QEvent::KeyPress, Qt::Key_R);
    Key(QEvent::KeyRelease, Qt::Key_R);
    // Recording stops on the second R at once, before the file is read back.
    EXPECT_FALSE(wall->tile(2)->recording());
    const std::string file = h.home / "Video/Dvr-20261212080910.mkv";
    test::RecordedMedia media;
    // Polled until the file opens and reports a duration.
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] {
        media = test::ReadRecording(file);
        return media.opened && media.durationKnown;
    })) << file;
    EXPECT_EQ(media.videoCodec, AV_CODEC_ID_H264);
    EXPECT_EQ(media.width, test::ColourQuadrants::kWidth);
    EXPECT_GE(media.pictures.size(), 10u);
    std::error_code ignored;
    // The error_code form makes a missing folder yield no entries instead of throwing, so the
    // count fails the check rather than ending the test.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(h.home / "Video", ignored),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(WallWindowTest, AMinimisedWallClosesEveryLinkAfterItsTimeUnseenAndMakesThemAgainWhenShown) {
    OpenOnOneDvr();
    for (int tile = 0; tile < 4; ++tile) {
        ASSERT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1));
    }
    // A short limit, so the minimised wall's links close without a long wait.
    wall->SetUnseenLimit(200);
    wall->showMinimized();
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] {
        for (int tile = 0; tile < 4; ++tile) {
            if (wall->tile(tile)->linked()) {
                return false;
            }
        }
        // No link stands at the simulator either.
        return dvr->simulator().Viewers().empty();
    }));
    // Shown again, every tile makes its link and shows its channel.
    wall->showNormal();
    for (int tile = 0; tile < 4; ++tile) {
        EXPECT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1)) << "tile " << tile;
    }
}

TEST_F(WallWindowTest, ARenamedDvrIsFollowedByEveryLayoutAndADvrReplacedIsNot) {
    OpenOnOneDvr();
    for (int tile = 0; tile < 4; ++tile) {
        ASSERT_TRUE(WaitUntilShows(tile, QStringLiteral("Colours"), tile + 1));
    }
    // A layout saved under the old name, to check that it follows the rename too.
    ASSERT_TRUE(wall->SaveLayout(QStringLiteral("Mine")));
    const std::string setup = AppPaths::ForHome(h.home.path()).SetupFile();
    const auto rewrite = [&](const std::vector<test::StoredDvr>& dvrs) {
        // The setup file is removed and written afresh with just the DVRs given, and the wall then
        // reloads it.
        std::filesystem::remove(setup);
        h.WriteDvrs(dvrs);
        wall->ReloadDvrs();
    };
    // Renamed in the configuration dialog: the same address and port under another name.
    rewrite({{u"Yard", u"127.0.0.1", dvr->port()}});
    for (int tile = 0; tile < 4; ++tile) {
        EXPECT_TRUE(WaitUntilShows(tile, QStringLiteral("Yard"), tile + 1)) << "tile " << tile;
    }
    // So do the saved layouts, also after the wall is opened again.
    wall.reset();
    OpenWall();
    ASSERT_TRUE(wall->ChooseLayout(QStringLiteral("Mine")));
    // The layout saved under Colours now shows the renamed DVR.
    EXPECT_TRUE(WaitUntilShows(3, QStringLiteral("Yard"), 4));
    // Deleted and another DVR added elsewhere: that is no rename.
    rewrite({{u"Shed", u"127.0.0.1", 1}});
    for (int tile = 0; tile < 4; ++tile) {
        EXPECT_EQ(wall->tile(tile)->choice().dvr, QStringLiteral("Yard"));
        EXPECT_EQ(wall->tile(tile)->stateText(), QString::fromLatin1(WallTile::kNoDvr));
    }
}

TEST_F(WallWindowTest, ADvrNotReachedCountsDownToItsNextTryAndIsShownOnceItIsThere) {
    uint16_t port = 0;
    {
        // The listener takes a free port and gives it back when it goes out of scope, leaving a
        // port with nobody on it.
        const test::LoopbackListener free;  // a port that nobody listens on once it is closed
        ASSERT_TRUE(free.ok());
        port = free.port();
    }
    h.WriteDvrs({{u"Late", u"127.0.0.1", port}});
    OpenWall();
    // The countdown is in whole seconds from 1 to 5, followed by three dots.
    static const QRegularExpression countdown(
        QStringLiteral("^DVR not reached - retry in [1-5] s\\.\\.\\.$"));
    const auto counting = [&] { return countdown.match(wall->tile(0)->stateText()).hasMatch(); };
    ASSERT_TRUE(test::ViewerHarness::WaitFor(counting)) << wall->tile(0)->stateText().toStdString();
    const QString first = wall->tile(0)->stateText();
    // The text changes while it still matches, so it is counting down.
    EXPECT_TRUE(test::ViewerHarness::WaitFor(
        [&] { return counting() && wall->tile(0)->stateText() != first; }));
    // The DVR comes up: the next try reaches it.
    dvr = std::make_unique<ColourDvr>("127.0.0.1", port, false, false, LogPath(),
                                      [](sim::DvrSimOptions& o) { ChannelColourSource::Use(o); });
    dvr->Open();
    // The DVR must have the very port the wall keeps trying.
    ASSERT_EQ(dvr->port(), port);
    EXPECT_TRUE(WaitUntilShows(0, QStringLiteral("Late"), 1));
}

TEST_F(WallWindowTest, NothingTheWallDoesChangesSetupBin) {
    dvr = StartDvr(LogPath());
    h.WriteDvrs({{u"Colours", u"127.0.0.1", dvr->port()}, {u"Other", u"127.0.0.1", 1}});
    const std::string setup = h.home / "setup.bin";
    // The exact bytes before the wall opens, compared after it is destroyed.
    const std::vector<uint8_t> before = test::TempDir::ReadFile(setup);
    OpenWall();
    ASSERT_TRUE(WaitUntilShows(0, QStringLiteral("Colours"), 1));
    Drop(QStringLiteral("Colours"), 3, 0);
    // A DVR on port 1 that is never reached.
    wall->ShowOnTile(1, {QStringLiteral("Other"), 2});
    wall->SetGrid(WallGrid::ThreeByThree);
    ASSERT_TRUE(wall->SaveLayout(QStringLiteral("Mine")));
    wall->ReloadDvrs();
    // Destroying the wall is part of what must leave setup.bin alone.
    wall.reset();
    EXPECT_EQ(test::TempDir::ReadFile(setup), before);
}

TEST_F(WallWindowTest, WOpensTheWallBesideTheWindowAndTheDialogsListReachesItsPanel) {
    dvr = StartDvr(LogPath());
    h.WriteDvrs({{u"Colours", u"127.0.0.1", dvr->port()}});
    h.Open();
    // The text "w" is given as well as the key code.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, QStringLiteral("w"));
    QApplication::sendEvent(h.window.get(), &press);
    WallWindow* opened = h.window->wall();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    // The main window stays open beside the wall.
    EXPECT_TRUE(h.window->isVisible());
    EXPECT_TRUE(test::ViewerHarness::WaitFor(
        [&] { return opened->tile(0)->caption().startsWith(QStringLiteral("Colours  [CH=01]")); }));

    // A DVR added in the configuration dialog is listed once the dialog closes.
    h.Click(ID_CONFIG);
    ASSERT_NE(h.window->configDialog(), nullptr);
    // Added straight to the store while the dialog is open; a negative result means it failed.
    ASSERT_GE(h.controller().store()->Add(u"Second", u"127.0.0.1", u"", u"", 1, u"", u"",
                                          CONNECT_STATIC_IP),
              0);
    // The dialog is closed with reject, and the list still reaches the panel.
    h.window->configDialog()->reject();
    EXPECT_TRUE(test::ViewerHarness::WaitFor([&] {
        // Port 1 is never reached, so the panel lists the DVR with its channel count unknown.
        return opened->sourcePanel()->ChannelsOf(QStringLiteral("Second")) ==
               WallSourcePanel::kChannelsUnknown;
    }));
}

// text is written verbatim as wall.json, and asideSuffix is the suffix of the copy expected beside
// it.
struct BadFileCase {
    const char* name;
    const char* text;
    const char* asideSuffix;
};

// The wall fixture with a bad file as its parameter.
class WallBadFileTest : public WallWindowTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(WallBadFileTest, IsSetAsideWithAMessageAndTheDefaultLayoutIsUsed) {
    const BadFileCase& c = GetParam();
    dvr = StartDvr(LogPath());
    h.WriteDvrs({{u"Colours", u"127.0.0.1", dvr->port()}});
    const std::string file = h.home / "wall.json";
    // The bytes of the text without its terminating zero.
    const std::vector<uint8_t> text(c.text, c.text + std::string(c.text).size());
    test::TempDir::WriteFile(file, text);
    OpenWall();
    EXPECT_TRUE(wall->message().contains(QLatin1String("set aside")))
        << wall->message().toStdString();
    // The default layout is built on the first DVR of the list.
    EXPECT_EQ(wall->layout(), WallLayout::Default(QStringLiteral("Colours")));
    // The copy set aside is byte for byte the bad file.
    EXPECT_EQ(test::TempDir::ReadFile(file + c.asideSuffix), text);
    EXPECT_TRUE(WaitUntilShows(3, QStringLiteral("Colours"), 4));
    // The wall writes a file of its own; the one set aside stays as it was.
    wall.reset();
    // Destroying the wall writes a new wall.json, which loads without a message, while the copy
    // set aside is left unchanged.
    EXPECT_EQ(test::TempDir::ReadFile(file + c.asideSuffix), text);
    EXPECT_TRUE(WallLayoutFile::Load(file).message.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Files, WallBadFileTest,
    ::testing::Values(BadFileCase{"NotJson", "{\"version\": 1, \"layouts\": [", ".damaged"},
                      BadFileCase{"UnknownGrid",
                                  R"({"version": 1, "layouts": [{"name": "x", "grid": "7x7",
                                      "tiles": []}]})",
                                  ".damaged"},
                      BadFileCase{"TileOutOfRange",
                                  R"({"version": 1, "layouts": [], "last": {"grid": "2x2",
                                      "tiles": [{"tile": 17, "dvr": "Colours", "channel": 1}]}})",
                                  ".damaged"},
                      BadFileCase{"Newer", R"({"version": 2, "layouts": []})", ".newer"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::viewer
