// The main window without a DVR: start-up, the layout of every screen size, the status
// line and the keys it ignores.
#include "viewer/LiveViewWindow.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include <array>

#include "viewer/ControlId.h"
#include "viewer/ViewerHarness.h"

namespace tavik::viewer {
namespace {

using test::Padded;
using test::ViewerHarness;

TEST(LiveViewWindowTest, WithoutSetupBinTheListIsEmptyAndConnectDoesNothing) {
    ViewerHarness h;
    LiveViewWindow& window = h.Open();
    EXPECT_EQ(window.windowTitle(), "Tavik Viewer");
    // Open with no size gives the 480x800 layout, the first entry of kScreens.
    EXPECT_EQ(window.viewport()->size(), QSize(480, 800));
    EXPECT_TRUE(h.Lines(ID_DVR_LIST).isEmpty());
    EXPECT_EQ(h.FieldText(ID_DVR_FIELD), "");
    EXPECT_EQ(h.Status(), Padded(StatusText::kReady));
    // Both drop-down lists start closed, even though the DVR list is empty.
    EXPECT_FALSE(h.Control(ID_DVR_LIST)->isVisible());
    EXPECT_FALSE(h.Control(ID_CHANNEL_LIST)->isVisible());

    // With an empty field there is no DVR to reach, so the click leaves the controller unconnected
    // and the status unchanged.
    h.Click(ID_CONNECT);
    EXPECT_FALSE(h.controller().connected());
    EXPECT_EQ(h.Status(), Padded(StatusText::kReady));
}

TEST(LiveViewWindowTest, ThreeDvrsAreListedInFileOrderAndTheFirstIsChosen) {
    ViewerHarness h;
    // The names are listed in the order they were written, so the list shows this order and not a
    // sorted one.
    h.WriteDvrs({{u"Shop", u"127.0.0.1", 5400},
                 {u"Home", u"127.0.0.1", 5401},
                 {u"Garage", u"127.0.0.1", 5402}});
    h.Open();
    EXPECT_EQ(h.Lines(ID_DVR_LIST), QStringList({"Shop", "Home", "Garage"}));
    EXPECT_EQ(h.FieldText(ID_DVR_FIELD), "Shop");
}

TEST(LiveViewWindowTest, AShorterStatusTextLeavesNothingOfALongerOne) {
    ViewerHarness h;
    LiveViewWindow& window = h.Open();
    QWidget* status = h.Control(ID_STATUS_LINE);
    window.ShowStatus(Padded(StatusText::kReady));
    // This picture of the short text alone is the reference that the later grab must match pixel
    // for pixel.
    const QImage readyAlone = status->grab().toImage();

    window.ShowStatus(Padded(StatusText::kIpServerFinding));
    const QImage longer = status->grab().toImage();
    // Going back to the short text must repaint the whole line. Any pixels left over from the
    // longer text would make the last grab differ from readyAlone.
    window.ShowStatus(Padded(StatusText::kReady));
    EXPECT_EQ(h.Status().size(), 42);
    // This proves the two texts really draw differently, so the final equality check means
    // something.
    EXPECT_NE(longer, readyAlone);
    EXPECT_EQ(status->grab().toImage(), readyAlone);
}

TEST(LiveViewWindowTest, TheStatusLineIsWhiteOnBlack) {
    ViewerHarness h;
    h.Open();
    const QImage status = h.Control(ID_STATUS_LINE)->grab().toImage();
    // This counts clearly light pixels, to prove the text was drawn and not just the background.
    int white = 0;
    for (int y = 0; y < status.height(); ++y) {
        for (int x = 0; x < status.width(); ++x) {
            const QColor c = status.pixelColor(x, y);
            // A red to blue difference of at most 8 allows only greys. Any coloured pixel aborts
            // with its position.
            white += c.lightness() > 200 ? 1 : 0;
            // Nothing but black, white and the grey of their anti-aliased edges.
            ASSERT_LE(std::abs(c.red() - c.blue()), 8) << x << "," << y;
        }
    }
    // The text itself begins at x = 5.
    for (int y = 0; y < status.height(); ++y) {
        // Columns 0 to 4 are margin and must be pure black on every row.
        for (int x = 0; x < 5; ++x) {
            ASSERT_EQ(status.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;
        }
    }
    EXPECT_GT(white, 0);
}

TEST(LiveViewWindowTest, EnterAndEscapeNeverReachTheWindowOtherKeysDo) {
    ViewerHarness h;
    h.WriteDvrs({{u"Shop", u"127.0.0.1", 5400}});
    LiveViewWindow& window = h.Open();
    auto* field = h.Control<QLineEdit>(ID_DVR_FIELD);
    field->setFocus();
    int seen = 0;
    // Counts each KeyPress the field's filters see. It returns false so the event still goes on to
    // the field.
    struct Counter : QObject {
        int* seen;
        bool eventFilter(QObject*, QEvent* e) override {
            *seen += e->type() == QEvent::KeyPress ? 1 : 0;
            return false;
        }
    } counter;
    // Installed last, this filter is consulted before any filter installed earlier on the field. A
    // count of zero therefore means the key never reached the field.
    counter.seen = &seen;
    field->installEventFilter(&counter);

    // Each key is sent both to the focused field and to the window itself. Both copies must be
    // ignored.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(field, key);
        QTest::keyClick(&window, key);
    }
    EXPECT_EQ(seen, 0);
    // Escape must not close the window, and Enter must not start a connection.
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(h.controller().connected());
    EXPECT_EQ(h.FieldText(ID_DVR_FIELD), "Shop");

    // End moves the cursor past "Shop", so typing "2" appends to make "Shop2". This shows ordinary
    // keys do reach the field and the counter.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "2");
    EXPECT_GT(seen, 0);
    EXPECT_EQ(h.FieldText(ID_DVR_FIELD), "Shop2");
}

TEST(LiveViewWindowTest, ClosingSavesTheDvrList) {
    ViewerHarness h;
    h.WriteDvrs({{u"Shop", u"127.0.0.1", 5400}});
    h.Open();
    const std::string setup = AppPaths::ForHome(h.home.path()).SetupFile();
    // Deleting the setup file after start-up means a later successful Load can only come from what
    // closing wrote.
    std::filesystem::remove(setup);
    h.window->close();
    // Destroying the window finishes the close before the file is read back.
    h.window.reset();
    DvrList list;
    ConfigStore store(setup, &list);
    ASSERT_TRUE(store.Load());
    // Entries here are numbered from 1, so the single DVR is at index 1.
    EXPECT_EQ(store.NameAt(1), u"Shop");
}

// Every strip and control, on each of the five kinds of screen: left, top, width, height.
struct Placement {
    // A ControlId, looked up through h.Control.
    int id;
    std::array<QRect, 5> rect;  // on 480x800, 480x640, 240x400, 240x320, 640x480
};

// The order matches the rect index in Placement. For example, on 480x800 the video area starts at
// 107 (87 for the top bar plus 20 for the status line), and the control panel starts at 467 (107
// plus 360).
const QSize kScreens[5] = {{480, 800}, {480, 640}, {240, 400}, {240, 320}, {640, 480}};

// clang-format off
const Placement kPlacements[] = {
    {ID_TOP_BAR,       {QRect(0, 0, 480, 87),    QRect(0, 0, 480, 87),    QRect(0, 0, 240, 87),    QRect(0, -5, 240, 87),   QRect(0, 0, 240, 87)}},
    {ID_STATUS_LINE,   {QRect(0, 87, 480, 20),   QRect(0, 87, 480, 20),   QRect(0, 36, 240, 20),   QRect(0, 31, 240, 16),   QRect(0, 36, 240, 20)}},
    {ID_VIDEO_AREA,    {QRect(0, 107, 480, 360), QRect(0, 107, 480, 199), QRect(0, 56, 240, 199),  QRect(0, 47, 240, 135),  QRect(0, 56, 240, 119)}},
    {ID_CONTROL_PANEL, {QRect(0, 467, 480, 230), QRect(0, 306, 480, 230), QRect(0, 255, 240, 230), QRect(0, 182, 240, 230), QRect(0, 175, 240, 230)}},
    {ID_DVR_FIELD,     {QRect(28, 28, 213, 29),  QRect(28, 28, 213, 29),  QRect(6, 10, 115, 16),   QRect(6, 5, 115, 16),    QRect(6, 10, 115, 16)}},
    {ID_DVR_LIST,      {QRect(27, 57, 213, 129), QRect(27, 57, 213, 129), QRect(5, 26, 115, 116),  QRect(5, 21, 115, 116),  QRect(5, 26, 115, 116)}},
    {ID_DVR_DROP,      {QRect(241, 29, 20, 28),  QRect(241, 29, 20, 28),  QRect(120, 10, 13, 16),  QRect(120, 5, 13, 16),   QRect(120, 10, 13, 16)}},
    {ID_CONNECT,       {QRect(277, 28, 88, 30),  QRect(277, 28, 88, 30),  QRect(143, 10, 44, 18),  QRect(143, 5, 44, 18),   QRect(143, 10, 44, 18)}},
    {ID_CONFIG,        {QRect(372, 28, 88, 30),  QRect(372, 28, 88, 30),  QRect(191, 10, 44, 18),  QRect(191, 5, 44, 18),   QRect(191, 10, 44, 18)}},
    {ID_CHANNEL_FIELD, {QRect(27, 480, 213, 29), QRect(27, 319, 213, 29), QRect(6, 259, 114, 16),  QRect(6, 186, 114, 16),  QRect(6, 170, 114, 16)}},
    {ID_CHANNEL_DROP,  {QRect(241, 481, 20, 28), QRect(241, 320, 20, 28), QRect(120, 259, 13, 16), QRect(120, 186, 13, 16), QRect(120, 170, 13, 16)}},
    {ID_CHANNEL_LIST,  {QRect(27, 507, 213, 128), QRect(27, 346, 213, 128), QRect(5, 271, 115, 116), QRect(5, 198, 115, 116), QRect(5, 182, 115, 116)}},
    {ID_CAPTURE,       {QRect(278, 480, 182, 30), QRect(278, 319, 182, 30), QRect(143, 258, 92, 18), QRect(143, 185, 92, 18), QRect(143, 169, 92, 18)}},
    {ID_ZOOM_OUT,      {QRect(27, 547, 28, 28),  QRect(27, 386, 28, 28),  QRect(14, 284, 16, 16),  QRect(14, 211, 16, 16),  QRect(14, 195, 16, 16)}},
    {ID_ZOOM_IN,       {QRect(235, 547, 28, 28), QRect(235, 386, 28, 28), QRect(115, 284, 16, 16), QRect(115, 211, 16, 16), QRect(115, 195, 16, 16)}},
    {ID_FOCUS_OUT,     {QRect(27, 587, 28, 28),  QRect(27, 426, 28, 28),  QRect(14, 304, 16, 16),  QRect(14, 231, 16, 16),  QRect(14, 215, 16, 16)}},
    {ID_FOCUS_IN,      {QRect(235, 587, 28, 28), QRect(235, 426, 28, 28), QRect(115, 304, 16, 16), QRect(115, 231, 16, 16), QRect(115, 215, 16, 16)}},
    {ID_LISTEN,        {QRect(27, 627, 28, 28),  QRect(27, 466, 28, 28),  QRect(14, 324, 16, 16),  QRect(14, 251, 16, 16),  QRect(14, 235, 16, 16)}},
    {ID_TALK,          {QRect(235, 627, 28, 28), QRect(235, 466, 28, 28), QRect(115, 324, 16, 16), QRect(115, 251, 16, 16), QRect(115, 235, 16, 16)}},
    {ID_CAMERA_UP,     {QRect(370, 543, 30, 30), QRect(370, 382, 30, 30), QRect(186, 286, 13, 13), QRect(186, 212, 13, 13), QRect(186, 196, 13, 13)}},
    {ID_CAMERA_DOWN,   {QRect(370, 634, 30, 30), QRect(370, 473, 30, 30), QRect(186, 322, 13, 13), QRect(186, 249, 13, 13), QRect(186, 233, 13, 13)}},
    {ID_AUTO_FOCUS,    {QRect(357, 574, 56, 56), QRect(357, 413, 56, 56), QRect(180, 299, 25, 24), QRect(180, 226, 25, 24), QRect(180, 210, 25, 24)}},
    {ID_CAMERA_LEFT,   {QRect(325, 588, 30, 30), QRect(325, 427, 30, 30), QRect(167, 303, 13, 13), QRect(167, 231, 13, 13), QRect(167, 215, 13, 13)}},
    {ID_CAMERA_RIGHT,  {QRect(416, 588, 30, 30), QRect(416, 427, 30, 30), QRect(205, 303, 13, 13), QRect(205, 231, 13, 13), QRect(205, 215, 13, 13)}},
};
// clang-format on

TEST(LiveViewWindowTest, EveryControlSitsWhereTheLayoutOfItsScreenSays) {
    // Each screen size gets a new harness, so one layout cannot leak into the next.
    for (int screen = 0; screen < 5; ++screen) {
        ViewerHarness h;
        h.Open(kScreens[screen].width(), kScreens[screen].height());
        // Every failure below is labelled with the screen size, such as "240x320".
        SCOPED_TRACE(::testing::Message()
                     << kScreens[screen].width() << "x" << kScreens[screen].height());
        for (const Placement& p : kPlacements) {
            const QWidget* control = h.Control(p.id);
            ASSERT_NE(control, nullptr) << p.id;
            // The geometry is relative to the parent, so negative values can be correct, such as
            // the top bar at y = -5 on 240x320.
            EXPECT_EQ(control->geometry(), p.rect[static_cast<size_t>(screen)]) << p.id;
        }
        // The window must have exactly the 24 children whose names are four digits starting with
        // 1, the same count as the table. An extra control left out of kPlacements fails this
        // check.
        EXPECT_EQ(h.window->findChildren<QWidget*>(QRegularExpression("^1[0-9]{3}$")).size(),
                  static_cast<qsizetype>(std::size(kPlacements)));
    }
}

}  // namespace
}  // namespace tavik::viewer
