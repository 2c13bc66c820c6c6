/*
 * Checks that ScrollHelper keeps a QAbstractScrollArea's two scroll bars, and the child widgets in
 * its viewport, in step with a display larger than the window. A fixture builds a frameless 200 x
 * 150 area with two children at fixed layout points, attaches the helper and gives it a 200 x 600
 * display. Each table case then runs its steps (display changes, resizes, bar actions, thumb
 * drags, direct calls, detaching) and pumps events after every step. The result is read back from
 * both bars' value, range and page, and from the children, which must sit at their layout points
 * minus the bars' positions.
 */
#include "controls/ScrollHelper.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QFrame>
#include <QScrollBar>
#include <QTest>
#include <QWidget>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "controls/QtPrinters.h"

namespace tavik::controls {
namespace {

using Action = QAbstractSlider::SliderAction;

// Where the two controls are laid out on the display area.
const QPoint kNearOrigin(10, 10);
const QPoint kFarCorner(300, 500);

// Table rows print as their names.
template <typename Row>
requires requires(const Row& row) {
    row.name;
}
// Googletest finds this overload by argument-dependent lookup, so a failing parameterised case
// prints its name instead of raw bytes. The requires clause limits it to row types that have a
// name member.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Each test gets a fresh area, helper and pair of children, so no scroll position carries over
// between table cases.
class ScrollHelperTest : public ::testing::Test {
public:
    void SetUp() override {
        area.setFrameShape(QFrame::NoFrame);
        // With no frame the window itself is 200 x 150. The expected vertical page of 150 and
        // maximum of 600 - 150 = 450 come from this.
        area.setGeometry(100, 100, 200, 150);
        // Both children belong to the viewport and are deleted with the area. The test reads their
        // positions to see how far the helper has moved the contents.
        nearOrigin = new QWidget(area.viewport());
        nearOrigin->setGeometry(QRect(kNearOrigin, QSize(50, 20)));
        farCorner = new QWidget(area.viewport());
        farCorner->setGeometry(QRect(kFarCorner, QSize(50, 20)));
        area.show();
        // A failed wait ends SetUp before the helper is attached, and googletest then skips the
        // test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        // Attaching and then giving the 200 x 600 display is what makes kAtTop the starting state
        // of every case.
        helper.Attach(&area);
        helper.SetDisplaySize(200, 600);
        // Lets the events posted by showing and attaching reach the area before a case's first
        // step.
        QCoreApplication::processEvents();
    }

    // Drags the vertical thumb to position.
    void TrackTo(int position) {
        QScrollBar* bar = area.verticalScrollBar();
        // Holding the slider down around the move makes the bar treat it as a drag of the thumb,
        // as a user's drag would. Releasing it afterwards leaves the bar at rest for the following
        // step.
        bar->setSliderDown(true);
        bar->setSliderPosition(position);
        bar->setSliderDown(false);
    }

    // Declared before the helper, so the helper is destroyed first and never outlives the area it
    // is attached to.
    QAbstractScrollArea area;
    ScrollHelper helper;
    // Owned by the viewport; these pointers only let the test read positions back.
    QWidget* nearOrigin = nullptr;
    QWidget* farCorner = nullptr;
};

// One action of a table case. a and b are read only by the kinds whose comments name them, so
// DETACH uses neither.
struct Step {
    enum Kind {
        DISPLAY,    // helper.SetDisplaySize(a, b)
        RESIZE,     // the window is resized to a x b
        V_REQUEST,  // the vertical bar is operated: action a
        H_REQUEST,  // the horizontal bar is operated: action a
        V_TRACK,    // the vertical thumb is dragged to a
        V_CALL,     // helper.OnVScroll(a) called directly
        DETACH,
    } kind;
    // For the request and call kinds, a holds a QAbstractSlider::SliderAction value, which the
    // test body casts back.
    int a = 0;
    int b = 0;
};

// What one scroll bar shows; its position is also how far the controls have moved.
struct Bar {
    // Each field is compared to the bar's value, maximum and pageStep; the minimum is always
    // expected to be 0.
    int position;
    int maximum;
    int page;
};

struct ScrollCase {
    const char* name;
    std::vector<Step> steps;
    Bar h;
    Bar v;
};

class ScrollHelperCaseTest : public ScrollHelperTest,
                             public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScrollHelperCaseTest, KeepsBarsAndControlsInStep) {
    const ScrollCase& c = GetParam();
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::DISPLAY:
                helper.SetDisplaySize(step.a, step.b);
                break;
            case Step::RESIZE:
                area.resize(step.a, step.b);
                break;
            case Step::V_REQUEST:
                // triggerAction performs the action as a click on the bar would. V_CALL below
                // instead hands the same action straight to the helper without going through the
                // bar.
                area.verticalScrollBar()->triggerAction(static_cast<Action>(step.a));
                break;
            case Step::H_REQUEST:
                area.horizontalScrollBar()->triggerAction(static_cast<Action>(step.a));
                break;
            case Step::V_TRACK:
                TrackTo(step.a);
                break;
            case Step::V_CALL:
                helper.OnVScroll(static_cast<Action>(step.a));
                break;
            case Step::DETACH:
                // Attaching null detaches the helper. The NothingWhileDetached case expects later
                // display changes and calls to leave the bars where they were.
                helper.Attach(nullptr);
                break;
        }
        // Pumps events after every step, so a resize or bar change has reached the helper before
        // the next step runs and before the bars are read.
        QCoreApplication::processEvents();
    }
    // Pairs each bar with its expected state, so one loop checks both.
    for (const auto& [bar, expected] :
         {std::pair{area.horizontalScrollBar(), c.h}, std::pair{area.verticalScrollBar(), c.v}}) {
        // Labels any failure with the bar it came from, since both bars run through the same
        // checks.
        SCOPED_TRACE(bar->orientation() == Qt::Horizontal ? "horizontal" : "vertical");
        EXPECT_EQ(bar->value(), expected.position);
        EXPECT_EQ(bar->minimum(), 0);
        EXPECT_EQ(bar->maximum(), expected.maximum);
        EXPECT_EQ(bar->pageStep(), expected.page);
    }
    // The contents move against the bars: with the vertical bar at 24, the child laid out at (10,
    // 10) is expected at (10, -14).
    const QPoint offset(c.h.position, c.v.position);
    EXPECT_EQ(nearOrigin->pos(), kNearOrigin - offset);
    EXPECT_EQ(farCorner->pos(), kFarCorner - offset);
}

// Plain ints because Step::a is an int; the test body casts them back to SliderAction.
constexpr int kLineDown = QAbstractSlider::SliderSingleStepAdd;
constexpr int kLineUp = QAbstractSlider::SliderSingleStepSub;
constexpr int kPageDown = QAbstractSlider::SliderPageStepAdd;
constexpr int kPageUp = QAbstractSlider::SliderPageStepSub;
constexpr int kToBottom = QAbstractSlider::SliderToMaximum;

// A direction that needs no scrolling.
constexpr Bar kFits{0, 0, 0};
// The vertical bar at the start: a page of 150 and positions 0 … 450.
constexpr Bar kAtTop{0, 450, 150};

// The window is 200 x 150 over a display of 200 x 600 unless a step changes that.
const ScrollCase kScrollCases[] = {
    {"AtStart", {}, kFits, kAtTop},
    {"LineDown", {{Step::V_REQUEST, kLineDown}}, kFits, {24, 450, 150}},
    {"LineUpAtTheTopDoesNothing", {{Step::V_REQUEST, kLineUp}}, kFits, kAtTop},
    {"LineDownAtTheBottomDoesNothing",
     {{Step::V_TRACK, 450}, {Step::V_REQUEST, kLineDown}},
     kFits,
     {450, 450, 150}},
    {"PageDownNearTheBottomStopsAtDisplayMinusPage",
     {{Step::V_TRACK, 400}, {Step::V_REQUEST, kPageDown}},
     kFits,
     {450, 450, 150}},
    {"PageUpNearTheTopStopsAtZero",
     {{Step::V_TRACK, 100}, {Step::V_REQUEST, kPageUp}},
     kFits,
     kAtTop},
    {"ThumbTrackFollowsTheThumbBothWays",
     {{Step::V_TRACK, 137}, {Step::V_TRACK, 60}},
     kFits,
     {60, 450, 150}},
    {"OtherRequestsDoNothing",
     {{Step::V_TRACK, 100}, {Step::V_REQUEST, kToBottom}},
     kFits,
     {100, 450, 150}},
    {"DisplayThatFitsTakesTheContentsBackToZero",
     {{Step::V_TRACK, 200}, {Step::DISPLAY, 200, 150}},
     kFits,
     kFits},
    {"WindowGrownOverTheWholeDisplayTakesTheContentsBackToZero",
     {{Step::V_TRACK, 200}, {Step::RESIZE, 200, 600}},
     kFits,
     kFits},
    {"NoRequestScrollsADisplayThatFits",
     {{Step::DISPLAY, 200, 150}, {Step::V_REQUEST, kPageDown}, {Step::V_CALL, kLineDown}},
     kFits,
     kFits},
    // 150 x 200 / 150 = 200, within 600 - 200 - 1.
    {"GrowingRescalesThePosition",
     {{Step::V_TRACK, 150}, {Step::RESIZE, 200, 200}},
     kFits,
     {200, 400, 200}},
    // 450 x 300 / 150 = 900, limited to 600 - 300 - 1.
    {"GrowingLimitsThePositionToDisplayMinusPageMinusOne",
     {{Step::V_TRACK, 450}, {Step::RESIZE, 200, 300}},
     kFits,
     {299, 300, 300}},
    // 300 x 100 / 150 = 200.
    {"ShrinkingRescalesThePosition",
     {{Step::V_TRACK, 300}, {Step::RESIZE, 200, 100}},
     kFits,
     {200, 500, 100}},
    {"HorizontalLineRight",
     {{Step::DISPLAY, 400, 600}, {Step::H_REQUEST, kLineDown}},
     {24, 200, 200},
     kAtTop},
    {"NothingWhileDetached",
     {{Step::DETACH}, {Step::DISPLAY, 200, 1000}, {Step::V_CALL, kPageDown}},
     kFits,
     kAtTop},
};

// Uses each row's name as the instance name, so names must be unique and fit googletest's rules
// for test names.
INSTANTIATE_TEST_SUITE_P(Table, ScrollHelperCaseTest, ::testing::ValuesIn(kScrollCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the two times the helper has no window: calls before Attach, and calls after the attached
// area has been destroyed.
TEST(ScrollHelperLifetimeTest, NothingHappensBeforeAttachOrAfterTheWindowIsGone) {
    ScrollHelper helper;
    // Nothing is attached yet, so these calls have no bars to change. The display size is still
    // kept, as the maximum of 450 after attaching shows.
    helper.SetDisplaySize(200, 600);
    helper.OnSize();
    helper.OnVScroll(QAbstractSlider::SliderPageStepAdd);

    auto area = std::make_unique<QAbstractScrollArea>();
    area->setFrameShape(QFrame::NoFrame);
    area->resize(200, 150);
    area->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(area.get()));
    // Without the helper the area sets no vertical range, so the maximum stays 0.
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);

    helper.Attach(area.get());
    helper.OnSize();
    // 600 - 150 = 450, from the display size given before attaching and the window height of 150.
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 450);
    // Destroys the area while the helper still points at it; the calls that follow are expected
    // simply to return.
    area.reset();
    helper.SetDisplaySize(200, 900);
    helper.OnSize();
    helper.OnVScroll(QAbstractSlider::SliderPageStepAdd);
}

}  // namespace
}  // namespace tavik::controls
