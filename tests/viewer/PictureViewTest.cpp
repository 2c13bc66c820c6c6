// The picture of the main window worked by the user: full screen and back, the digital
// zoom (wheel, keys, drag) showing the part of the decoded picture it should, and the
// statistics panel; the keys of the window work in full screen too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QWheelEvent>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "link/LinkFrame.h"
#include "viewer/ControlId.h"
#include "viewer/DvrWindowTest.h"
#include "viewer/KeyHelpOverlay.h"
#include "viewer/StatisticsOverlay.h"

namespace tavik::viewer {
namespace {

using test::Colour;
using test::ColourQuadrants;
using test::Near;

const QSize kScreen(1920, 1080);

class PictureViewTest : public test::DvrWindowTest {
protected:
    // Connected to the DVR of four colours, its pictures on show.
    void ConnectWithPictures() {
        OpenWithDvr();
        dvr->Open();
        Connect();
        ASSERT_TRUE(h.WaitFor([&] { return Video()->showsPicture(); }));
        ASSERT_TRUE(h.WaitFor([&] { return h.Lines(ID_CHANNEL_LIST).size() == 4; }));
    }

    VideoArea* Video() const { return h.Control<VideoArea>(ID_VIDEO_AREA); }
    // Where the keyboard goes: the full-screen window while there is one.
    QWidget* KeyTarget() const {
        QWidget* full = h.window->fullScreenWindow();
        return full != nullptr ? full : h.window.get();
    }
    void Tap(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const {
        QString text;
        if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) {
            text = QChar(key).toLower();
        }
        QWidget* target = KeyTarget();
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(target, &release);
    }
    void Wheel(QPoint at, int angle) const {
        QWheelEvent wheel(at, Video()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(Video(), &wheel);
    }
    // Until a picture converted for the view now wanted is on show.
    bool WaitForTheViewsPicture() const {
        return h.WaitFor([&] {
            const PostedPicture& p = Video()->posted();
            const WantedView::View want = Video()->View();
            return p.crop == want.crop && p.width == want.width && p.height == want.height;
        });
    }
    QColor At(const QImage& image, int x, int y) const { return image.pixelColor(x, y); }
    static bool Is(const QColor& c, const Colour& want) {
        return Near(want, c.red(), c.green(), c.blue());
    }
};

// The colour at points of the 480 x 360 area showing the 352 x 288 picture.
struct Sample {
    int x, y;
    Colour colour;
};

void ExpectSamples(const QImage& image, const std::vector<Sample>& samples) {
    for (const Sample& s : samples) {
        const QColor c = image.pixelColor(s.x, s.y);
        EXPECT_TRUE(Near(s.colour, c.red(), c.green(), c.blue()))
            << "at " << s.x << "," << s.y << ": " << c.red() << " " << c.green() << " " << c.blue();
    }
}

TEST_F(PictureViewTest, TheWheelZoomsAroundThePointerIntoTheDecodedPictureAndZeroComesBack) {
    ConnectWithPictures();
    EXPECT_FALSE(Video()->zoom().zoomed());
    const QImage whole = h.VideoPixels();
    ASSERT_TRUE(Is(At(whole, 300, 225), ColourQuadrants::kBottomRight));

    // Twice around picture point (88, 72), under area point (120, 90): the part from
    // (44, 36) to (220, 180), its quadrants' corner at area point (360, 270).
    Wheel(QPoint(120, 90), static_cast<int>(std::lround(120 * std::log(2.0) / std::log(1.25))));
    EXPECT_NEAR(Video()->zoom().factor(), 2.0, 0.01);
    EXPECT_EQ(Video()->View().crop, (PictureCrop{44, 36, 176, 144}));
    // Mapped from the last picture at once, then converted for the view.
    ExpectSamples(h.VideoPixels(),
                  {{100, 100, ColourQuadrants::kTopLeft}, {300, 225, ColourQuadrants::kTopLeft}});
    ASSERT_TRUE(WaitForTheViewsPicture());
    const QImage zoomed = h.VideoPixels();
    ExpectSamples(zoomed, {{100, 100, ColourQuadrants::kTopLeft},
                           {300, 225, ColourQuadrants::kTopLeft},
                           {300, 300, ColourQuadrants::kBottomLeft},
                           {420, 135, ColourQuadrants::kTopRight},
                           {420, 315, ColourQuadrants::kBottomRight}});
    // The inset's frame in the top right corner, light over the red.
    EXPECT_GT(At(zoomed, 420, 8).green(), 150);
    EXPECT_LT(At(whole, 420, 8).green(), 60);

    // Dragged 120 pixels to the left: the part moves 44 picture pixels to the right.
    const QPoint from(240, 180);
    const QPoint to(120, 180);
    QTest::mousePress(Video(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, Video()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(Video(), &move);
    QTest::mouseRelease(Video(), Qt::LeftButton, {}, to);
    EXPECT_EQ(Video()->View().crop, (PictureCrop{88, 36, 176, 144}));
    ASSERT_TRUE(WaitForTheViewsPicture());
    ExpectSamples(h.VideoPixels(),
                  {{200, 135, ColourQuadrants::kTopLeft}, {300, 135, ColourQuadrants::kTopRight}});

    Tap(Qt::Key_0);
    EXPECT_FALSE(Video()->zoom().zoomed());
    ASSERT_TRUE(WaitForTheViewsPicture());
    const QImage again = h.VideoPixels();
    ExpectSamples(
        again, {{300, 225, ColourQuadrants::kBottomRight}, {120, 90, ColourQuadrants::kTopLeft}});
    EXPECT_LT(At(again, 420, 8).green(), 60);
}

TEST_F(PictureViewTest, PlusAndMinusZoomAroundTheMiddleUpToEightTimes) {
    ConnectWithPictures();
    for (int i = 0; i < 20; ++i) {
        Tap(Qt::Key_Plus, Qt::ShiftModifier);
    }
    EXPECT_DOUBLE_EQ(Video()->zoom().factor(), 8.0);
    // An eighth of the picture around its middle, where the four colours meet.
    EXPECT_EQ(Video()->View().crop, (PictureCrop{154, 126, 44, 36}));
    ASSERT_TRUE(WaitForTheViewsPicture());
    // Converted from the decoded picture: the area's size, sharp at the corner of the
    // four colours, which lies at the area's middle.
    EXPECT_EQ(Video()->posted().width, 480);
    EXPECT_EQ(Video()->posted().height, 360);
    ExpectSamples(h.VideoPixels(), {{200, 150, ColourQuadrants::kTopLeft},
                                    {280, 150, ColourQuadrants::kTopRight},
                                    {200, 210, ColourQuadrants::kBottomLeft},
                                    {280, 210, ColourQuadrants::kBottomRight}});
    Tap(Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(Video()->zoom().factor(), 8.0 / VideoArea::kZoomStep);
    for (int i = 0; i < 20; ++i) {
        Tap(Qt::Key_Minus);
    }
    EXPECT_FALSE(Video()->zoom().zoomed());
}

TEST_F(PictureViewTest, ACaptureWhileZoomedFullScreenHoldsTheWholePictureAtItsOwnSize) {
    ConnectWithPictures();
    Tap(Qt::Key_F11);
    ASSERT_TRUE(h.WaitFor([&] { return h.window->fullScreen(); }));
    for (int i = 0; i < 4; ++i) {
        Tap(Qt::Key_Plus, Qt::ShiftModifier);
    }
    ASSERT_TRUE(WaitForTheViewsPicture());
    ASSERT_TRUE(Video()->zoom().zoomed());

    Tap(Qt::Key_C);
    ASSERT_TRUE(h.WaitFor([&] { return !h.controller().snapshotPending(); }));
    const std::string file =
        AppPaths::ForHome(h.home.path()).PictureFolder() + "/" + ColourQuadrants::kSnapshotName;
    const QImage snapshot(QString::fromStdString(file), "JPG");
    ASSERT_FALSE(snapshot.isNull()) << file;
    EXPECT_EQ(snapshot.size(), QSize(ColourQuadrants::kWidth, ColourQuadrants::kHeight));
    ExpectSamples(snapshot, {{88, 72, ColourQuadrants::kTopLeft},
                             {264, 72, ColourQuadrants::kTopRight},
                             {88, 216, ColourQuadrants::kBottomLeft},
                             {264, 216, ColourQuadrants::kBottomRight}});
}

// How full screen is entered and left.
struct Way {
    const char* name;
    int enter;  // a key, or 0 for a double-click
    int leave;
};

void PrintTo(const Way& w, std::ostream* out) {
    *out << w.name;
}

class FullScreenTest : public PictureViewTest, public ::testing::WithParamInterface<Way> {
protected:
    void Do(int key) {
        if (key == 0) {
            QTest::mouseDClick(Video(), Qt::LeftButton, {}, QPoint(100, 100));
        } else {
            Tap(key);
        }
    }
};

TEST_P(FullScreenTest, ShowsTheVideoAloneAndComesBackWithEveryControlWhereItWas) {
    const Way& way = GetParam();
    OpenWithDvr();
    QWidget* viewport = h.window->viewport();
    const QList<QWidget*> controls =
        h.window->findChildren<QWidget*>(QRegularExpression("^1[0-9]{3}$"));
    ASSERT_EQ(controls.size(), 24);
    std::map<QWidget*, QRect> before;
    for (QWidget* c : controls) {
        before[c] = c->geometry();
    }
    const QObjectList stacking = viewport->children();
    const QRect windowBefore = h.window->geometry();

    Do(way.enter);
    ASSERT_TRUE(h.WaitFor([&] { return h.window->fullScreen(); }));
    QWidget* full = h.window->fullScreenWindow();
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(full->isVisible());
    EXPECT_TRUE(full->isFullScreen());
    EXPECT_EQ(Video()->window(), full);
    ASSERT_TRUE(h.WaitFor([&] { return Video()->size() == kScreen; }));
    EXPECT_TRUE(Video()->isVisible());
    // The window behind it is as it was.
    EXPECT_TRUE(h.window->isVisible());
    EXPECT_EQ(h.window->geometry(), windowBefore);

    Do(way.leave);
    ASSERT_TRUE(h.WaitFor([&] { return !h.window->fullScreen(); }));
    EXPECT_FALSE(full->isVisible());
    EXPECT_EQ(Video()->parentWidget(), viewport);
    EXPECT_TRUE(Video()->isVisible());
    for (QWidget* c : controls) {
        EXPECT_EQ(c->geometry(), before[c]) << c->objectName().toStdString();
    }
    // Stacked as before: the drop-down lists still open over the picture.
    EXPECT_EQ(viewport->children(), stacking);
    EXPECT_EQ(h.window->geometry(), windowBefore);
    EXPECT_EQ(Video()->View().width, 480);
    EXPECT_EQ(Video()->View().height, 360);

    // Escape in the window does nothing.
    Tap(Qt::Key_Escape);
    EXPECT_FALSE(h.window->fullScreen());
    EXPECT_EQ(Video()->parentWidget(), viewport);
}

INSTANTIATE_TEST_SUITE_P(Ways, FullScreenTest,
                         ::testing::Values(Way{"DoubleClickTwice", 0, 0},
                                           Way{"F11ThenEscape", Qt::Key_F11, Qt::Key_Escape},
                                           Way{"FThenF11", Qt::Key_F, Qt::Key_F11},
                                           Way{"F11ThenF", Qt::Key_F11, Qt::Key_F},
                                           Way{"DoubleClickThenEscape", 0, Qt::Key_Escape}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PictureViewTest, FullScreenKeepsThePicturesShapeWithBlackBarsAndTheCaptionBelow) {
    ConnectWithPictures();
    Tap(Qt::Key_F11);
    ASSERT_TRUE(h.WaitFor([&] { return h.window->fullScreen() && Video()->size() == kScreen; }));
    // 352 x 288 fitted to 1080 lines: 1320 wide, from x = 300.
    EXPECT_EQ(Video()->PictureRect(), QRect(300, 0, 1320, 1080));
    ASSERT_TRUE(WaitForTheViewsPicture());
    EXPECT_EQ(Video()->posted().width, 1320);
    EXPECT_EQ(Video()->posted().height, 1080);
    const QImage shown = h.VideoPixels();
    ASSERT_EQ(shown.size(), kScreen);
    for (const QPoint bar : {QPoint(0, 0), QPoint(150, 540), QPoint(299, 1079), QPoint(1620, 0),
                             QPoint(1770, 540), QPoint(1919, 1079)}) {
        EXPECT_EQ(shown.pixelColor(bar), QColor(Qt::black)) << bar.x() << "," << bar.y();
    }
    ExpectSamples(shown, {{630, 270, ColourQuadrants::kTopLeft},
                          {1290, 270, ColourQuadrants::kTopRight},
                          {630, 810, ColourQuadrants::kBottomLeft},
                          {1290, 810, ColourQuadrants::kBottomRight}});
    // The caption's light text on a dark band over the picture's bottom edge.
    int light = 0;
    for (int y = 1035; y < 1080; ++y) {
        for (int x = 300; x < 960; ++x) {
            light += shown.pixelColor(x, y).lightness() > 200 ? 1 : 0;
        }
    }
    EXPECT_GT(light, 50);
    EXPECT_LT(At(shown, 310, 1075).lightness(), 128);

    // Zoomed full screen, too, from the decoded picture at the fitted size.
    Wheel(QPoint(960, 540), 120);
    EXPECT_TRUE(Video()->zoom().zoomed());
    ASSERT_TRUE(WaitForTheViewsPicture());
    EXPECT_EQ(Video()->posted().width, 1320);
    EXPECT_EQ(Video()->posted().crop, Video()->zoom().Crop());
}

TEST_F(PictureViewTest, InFullScreenTheWindowsKeysKeepWorking) {
    ConnectWithPictures();
    ASSERT_EQ(WaitForSent(MSG_SELECT_CHANNEL, 1).size(), 1u);
    Tap(Qt::Key_F);
    ASSERT_TRUE(h.WaitFor([&] { return h.window->fullScreen() && Video()->size() == kScreen; }));

    Tap(Qt::Key_3);
    const std::vector<std::string> chosen = WaitForSent(MSG_SELECT_CHANNEL, 2);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[1], "0300");
    Tap(Qt::Key_L);
    EXPECT_EQ(WaitForSent(MSG_LISTEN_CONTROL, 1).size(), 1u);

    auto* statistics = h.window->statisticsOverlay();
    Tap(Qt::Key_I);
    EXPECT_TRUE(statistics->isVisible());
    EXPECT_EQ(statistics->window(), h.window->fullScreenWindow());
    Tap(Qt::Key_I);
    EXPECT_FALSE(statistics->isVisible());

    Tap(Qt::Key_F1);
    auto* help = h.window->findChild<KeyHelpOverlay*>();
    ASSERT_TRUE(h.window->keyHelpShown());
    EXPECT_EQ(help->window(), h.window->fullScreenWindow());
    EXPECT_EQ(help->size(), kScreen);
    Tap(Qt::Key_Shift);   // closes nothing
    Tap(Qt::Key_Escape);  // closes the help, and does nothing else
    EXPECT_FALSE(h.window->keyHelpShown());
    EXPECT_TRUE(h.window->fullScreen());
    Tap(Qt::Key_Escape);
    EXPECT_FALSE(h.window->fullScreen());
}

TEST_F(PictureViewTest, IShowsTheStatisticsOfTheStreamAndIAgainHidesThem) {
    ConnectWithPictures();
    auto* statistics = h.window->statisticsOverlay();
    EXPECT_FALSE(statistics->isVisible());
    Tap(Qt::Key_I);
    ASSERT_TRUE(statistics->isVisible());
    // The decode mean is of the pictures decoded since the last refresh, the worst of
    // those of the last one to two seconds: once refreshes come on time, the worst
    // covers every picture the mean does.
    ASSERT_TRUE(h.WaitFor([&] {
        const StatisticsFigures& f = statistics->figures();
        return f.receivedPerSecond > 0 && f.shownPerSecond > 0 && f.latencyKnown &&
               f.decodeMeanMs > 0 && f.decodeWorstMs >= f.decodeMeanMs;
    }));
    const StatisticsFigures f = statistics->figures();
    EXPECT_EQ(f.width, ColourQuadrants::kWidth);
    EXPECT_EQ(f.height, ColourQuadrants::kHeight);
    EXPECT_GT(f.kbitPerSecond, 0);
    EXPECT_GE(f.latencyWorstMs, f.latencyMeanMs);
    // Measured: decoding takes time, and the worst picture took at least the mean.
    EXPECT_GT(f.decodeMeanMs, 0);
    EXPECT_GE(f.decodeWorstMs, f.decodeMeanMs);
    EXPECT_TRUE(statistics->Lines().join('\n').contains("352x288"));
    // Drawn over the picture's top left corner: light text on a dark panel.
    EXPECT_EQ(statistics->parentWidget(), Video());
    EXPECT_EQ(statistics->pos(), QPoint(8, 8));

    Tap(Qt::Key_I);
    EXPECT_FALSE(statistics->isVisible());
}

}  // namespace
}  // namespace tavik::viewer
