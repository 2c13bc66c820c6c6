/*
 * Checks how SkinButton draws and behaves by grabbing the widget into an image and reading the
 * colours of known pixels. The fixture gives the face, caption, border and icons distinct colours
 * and turns off font antialiasing so caption pixels carry exact colours. It also parks the real
 * pointer away from the button and gives focus to a line edit, so the button starts at rest.
 * Table-driven cases then cover each state's icon, face and border, icon and caption placement,
 * clicks from synthetic mouse events, replacing and clearing icons, and the ways hover must end.
 */
#include "controls/SkinButton.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "controls/QtPrinters.h"

namespace tavik::controls {
namespace {

// Bound for waiting on a condition; a busy machine may take long, never this long.
constexpr int kWaitMs = 10000;

// Every colour differs from the others, so a pixel's colour tells which part of the button painted
// it.
const QColor kLitFace(250, 220, 40);
const QColor kNormalFace(128, 128, 128);
const QColor kFocusedFace(40, 200, 220);
const QColor kLitText(200, 0, 200);
const QColor kNormalText(0, 0, 90);
const QColor kLight(245, 245, 245);
const QColor kDark(60, 60, 60);
const QColor kInColor(220, 30, 30);
const QColor kOutColor(30, 180, 30);
const QColor kDisabledColor(30, 30, 220);
const QColor kOtherColor(240, 130, 0);

const QSize kIconSize(20, 20);
// The button is 60 x 40: an icon of kIconSize without a caption sits at (20, 10).
const QPoint kIconCentre(30, 20);
// Inside the face but clear of the border and of the centred icon, which starts at x = 20.
const QPoint kFacePoint(5, 5);
// Away from every test window.
const QPoint kParked(5, 5);
// No picture of the skin has this id.
constexpr int kNoPictureId = 999;

// Table rows print as their names.
template <typename Row>
requires requires(const Row& row) {
    row.name;
}
// Found by argument-dependent lookup, so googletest prints a failing row through this rather than
// as bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// A fully filled pixmap, so every pixel the icon draws has exactly this colour and Extent can find
// it.
QIcon Solid(const QColor& color, QSize size = kIconSize) {
    QPixmap pixmap(size);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// Colours are compared as #rrggbb strings, which ignore alpha and print readably when an
// expectation fails.
std::string Name(const QColor& color) {
    return color.name().toStdString();
}

std::string ColorAt(const QImage& image, QPoint at) {
    return Name(image.pixelColor(at));
}

// The smallest rectangle holding every pixel of exactly this colour; empty when none.
QRect Extent(const QImage& image, const QColor& color) {
    QRect extent;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // QImage::pixel includes alpha while QColor::rgb carries an alpha of 255, so only
            // fully opaque pixels of the colour count.
            if (image.pixel(x, y) == color.rgb()) {
                // Uniting with a null QRect yields the other rectangle, so the first match starts
                // the extent.
                extent |= QRect(x, y, 1, 1);
            }
        }
    }
    return extent;
}

class SkinButtonTest : public ::testing::Test {
public:
    void SetUp() override {
        // Parks the real pointer first, so no earlier test leaves the button hovered.
        QCursor::setPos(kParked);
        host.setGeometry(100, 100, 240, 120);
        button.setGeometry(20, 20, 60, 40);
        // The argument order is lit, normal, focused, as the state table's expected faces show.
        button.SetBackgroundColors(kLitFace, kNormalFace, kFocusedFace);
        button.SetTextColors(kLitText, kNormalText);
        QPalette palette = button.palette();
        // Light and Dark are the border colours. A raised border shows Light on top and left; a
        // sunken one shows Dark there.
        palette.setColor(QPalette::Light, kLight);
        palette.setColor(QPalette::Dark, kDark);
        button.setPalette(palette);
        // Exact colours in the caption's pixels.
        QFont font = button.font();
        // Without antialiasing, each caption pixel is either the text colour or the face, so
        // Extent finds the whole caption.
        font.setStyleStrategy(QFont::NoAntialias);
        font.setPixelSize(14);
        button.setFont(font);
        // The window's focus starts elsewhere, so the button is at rest.
        field.move(100, 80);
        // Focus starts in the field, so the button is neither focused nor hovered. The focus cases
        // move focus to the button themselves.
        field.setFocus();
        host.show();
        host.activateWindow();
        // Hover and focus are tested on an active window; the WindowDeactivated case relies on
        // this window being active first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }

    // grab renders the button off-screen, so the result does not depend on other windows covering
    // it.
    QImage Look() { return button.grab().toImage(); }

    bool LooksHovered() {
        const QImage look = Look();
        // Hover shows both a lit face and a raised border, whose top-left pixel is Light.
        return ColorAt(look, {0, 0}) == Name(kLight) && ColorAt(look, kFacePoint) == Name(kLitFace);
    }

    // The real pointer moves over the button.
    void Hover() {
        QCursor::setPos(button.mapToGlobal(kFacePoint));
        // The window system reports the pointer move asynchronously, so this waits up to kWaitMs
        // for the hovered look.
        ASSERT_TRUE(QTest::qWaitFor([&] { return LooksHovered(); }, kWaitMs));
    }

    void Send(QEvent::Type type, QPoint at, Qt::MouseButton changed, Qt::MouseButtons held) {
        // The event carries both local and global positions and is sent straight to the button,
        // bypassing the window system, so the real pointer does not move.
        QMouseEvent event(type, QPointF(at), QPointF(button.mapToGlobal(at)), changed, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &event);
    }

    // Sends only the press, so the button stays down while its look is grabbed.
    void Press() { Send(QEvent::MouseButtonPress, kIconCentre, Qt::LeftButton, Qt::LeftButton); }

    QWidget host;
    SkinButton button{&host};
    QLineEdit field{&host};
};

// --- Icon, face and border by state ---------------------------------------------------

enum class State { NORMAL, FOCUSED, HOVERED, PRESSED, DISABLED };

struct StateCase {
    const char* name;
    // outIcon and disabledIcon choose whether the optional out and disabled icons are given; a
    // null QIcon is passed for one that is not.
    bool outIcon;
    bool disabledIcon;
    State state;
    QColor icon;
    QColor face;
    QColor topLeft;  // the border's corner, or the face where there is no border
};

class SkinButtonStateTest : public SkinButtonTest,
                            public ::testing::WithParamInterface<StateCase> {};

TEST_P(SkinButtonStateTest, ShowsTheIconFaceAndBorderOfItsState) {
    const StateCase& c = GetParam();
    button.SetIconHandles(Solid(kInColor), kIconSize, c.outIcon ? Solid(kOutColor) : QIcon(),
                          kIconSize, c.disabledIcon ? Solid(kDisabledColor) : QIcon(), kIconSize);
    // Each state is reached the way a user would reach it, except PRESSED, which uses a synthetic
    // press.
    switch (c.state) {
        case State::NORMAL:
            break;
        case State::FOCUSED:
            button.setFocus();
            ASSERT_TRUE(button.hasFocus());
            break;
        case State::HOVERED:
            Hover();
            break;
        case State::PRESSED:
            Press();
            break;
        case State::DISABLED:
            button.setEnabled(false);
            break;
    }
    const QImage look = Look();
    // The icon is read at its centre, the face at kFacePoint and the border at the top-left
    // corner.
    EXPECT_EQ(ColorAt(look, kIconCentre), Name(c.icon));
    EXPECT_EQ(ColorAt(look, kFacePoint), Name(c.face));
    EXPECT_EQ(ColorAt(look, {0, 0}), Name(c.topLeft));
}

// Read together, the rows give the rule. At rest (normal or focused) the out icon replaces the in
// icon when given, and hovered and pressed show the in icon. Disabled shows the disabled icon when
// given, otherwise the in icon. Only hover and press draw a border, Light or Dark at the corner.
const StateCase kStateCases[] = {
    {"InOnlyNormal", false, false, State::NORMAL, kInColor, kNormalFace, kNormalFace},
    {"InOnlyFocused", false, false, State::FOCUSED, kInColor, kFocusedFace, kFocusedFace},
    {"InOnlyHovered", false, false, State::HOVERED, kInColor, kLitFace, kLight},
    {"InOnlyPressed", false, false, State::PRESSED, kInColor, kLitFace, kDark},
    {"InOnlyDisabled", false, false, State::DISABLED, kInColor, kNormalFace, kNormalFace},
    {"OutNormal", true, false, State::NORMAL, kOutColor, kNormalFace, kNormalFace},
    {"OutFocused", true, false, State::FOCUSED, kOutColor, kFocusedFace, kFocusedFace},
    {"OutHovered", true, false, State::HOVERED, kInColor, kLitFace, kLight},
    {"OutPressed", true, false, State::PRESSED, kInColor, kLitFace, kDark},
    {"OutDisabledWithoutDisabledIcon", true, false, State::DISABLED, kInColor, kNormalFace,
     kNormalFace},
    {"DisabledIconNormal", false, true, State::NORMAL, kInColor, kNormalFace, kNormalFace},
    {"DisabledIconDisabled", false, true, State::DISABLED, kDisabledColor, kNormalFace,
     kNormalFace},
    {"AllNormal", true, true, State::NORMAL, kOutColor, kNormalFace, kNormalFace},
    {"AllHovered", true, true, State::HOVERED, kInColor, kLitFace, kLight},
    {"AllPressed", true, true, State::PRESSED, kInColor, kLitFace, kDark},
    {"AllDisabled", true, true, State::DISABLED, kDisabledColor, kNormalFace, kNormalFace},
};

INSTANTIATE_TEST_SUITE_P(Table, SkinButtonStateTest, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Placement ------------------------------------------------------------------------

struct PlacementCase {
    const char* name;
    const char* caption;
    QSize button;
    QSize layout;  // the size the icon is laid out by
    QSize bitmap;  // the icon's own pixels
    QRect expected;
};

class SkinButtonPlacementTest : public SkinButtonTest,
                                public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(SkinButtonPlacementTest, PlacesTheIcon) {
    const PlacementCase& c = GetParam();
    button.resize(c.button);
    button.setText(c.caption);
    // The pixmap has the bitmap size while placement uses the layout size, so the two may differ.
    button.SetIconHandles(Solid(kInColor, c.bitmap), c.layout);
    EXPECT_EQ(Extent(Look(), kInColor), c.expected);
}

// Without a caption the icon is centred: (60 - 20) / 2 = 20 and (40 - 20) / 2 = 10. In the 61 x 41
// button, 20.5 and 10.5 round down to the same point. A 40 x 40 icon in a 40 x 20 button shrinks
// to 20 x 20 at x = (40 - 20) / 2 = 10.
const PlacementCase kPlacementCases[] = {
    {"CentredWithoutCaption", "", {60, 40}, {20, 20}, {20, 20}, {20, 10, 20, 20}},
    {"OddRoomRoundsDown", "", {61, 41}, {20, 20}, {20, 20}, {20, 10, 20, 20}},
    {"BesideCaption", "H", {60, 40}, {20, 20}, {20, 20}, {3, 10, 20, 20}},
    {"SmallerBitmapAtItsOwnSizeWhereTheLayoutPutsIt",
     "",
     {60, 40},
     {20, 20},
     {10, 10},
     {20, 10, 10, 10}},
    {"LargerThanTheButtonShrinksToFit", "", {20, 20}, {40, 40}, {40, 40}, {0, 0, 20, 20}},
    {"LargerThanTheButtonKeepsItsShape", "", {40, 20}, {40, 40}, {40, 40}, {10, 0, 20, 20}},
    {"EmptyLayoutSizeShowsNothing", "", {60, 40}, {0, 50}, {20, 20}, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, SkinButtonPlacementTest, ::testing::ValuesIn(kPlacementCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CaptionCase {
    const char* name;
    bool icon;
    double centreX;  // of the room the caption is centred in
};

class SkinButtonCaptionTest : public SkinButtonTest,
                              public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(SkinButtonCaptionTest, CentresTheCaptionInTheRoomBesideTheIcon) {
    const CaptionCase& c = GetParam();
    // A one-letter caption, so its centre is easy to find.
    button.setText("H");
    if (c.icon) {
        button.SetIconHandles(Solid(kInColor), kIconSize);
    }
    // The caption is found by the normal text colour, which a button at rest draws it in.
    const QRect text = Extent(Look(), kNormalText);
    ASSERT_FALSE(text.isEmpty());
    // QRect::right is inclusive, hence the + 1: a caption over x = 26 … 33 centres at (26 + 33 +
    // 1) / 2 = 30.
    const double centreX = (text.left() + text.right() + 1) / 2.0;
    EXPECT_NEAR(centreX, c.centreX, 1.5);
    // Vertically the caption must sit near the middle of the 40-pixel-high button.
    EXPECT_NEAR((text.top() + text.bottom() + 1) / 2.0, 20.0, 3.0);
}

const CaptionCase kCaptionCases[] = {
    {"WithoutIcon", false, 30.0},
    // The room starts after the icon's width plus 3: from x = 23 to the right edge.
    {"WithIcon", true, (23 + 60) / 2.0},
};

INSTANTIATE_TEST_SUITE_P(Table, SkinButtonCaptionTest, ::testing::ValuesIn(kCaptionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Pressing and clicking ------------------------------------------------------------

TEST_F(SkinButtonTest, PressMovesIconAndCaptionOnePixelAndSinksTheBorder) {
    button.setText("H");
    button.SetIconHandles(Solid(kInColor), kIconSize);
    const QImage rest = Look();
    Press();
    const QImage pressed = Look();

    // Beside the caption the icon starts at x = 3 and is vertically centred at y = 10; pressing
    // moves it to (4, 11).
    EXPECT_EQ(Extent(rest, kInColor), QRect(3, 10, 20, 20));
    EXPECT_EQ(Extent(pressed, kInColor), QRect(4, 11, 20, 20));
    const QRect caption = Extent(rest, kNormalText);
    ASSERT_FALSE(caption.isEmpty());
    // While pressed the caption is drawn in the lit text colour, one pixel right and down from
    // where it was.
    EXPECT_EQ(Extent(pressed, kLitText), caption.translated(1, 1));

    // At rest there is no border, so even the corners show the face.
    EXPECT_EQ(ColorAt(rest, {0, 0}), Name(kNormalFace));
    EXPECT_EQ(ColorAt(rest, {59, 39}), Name(kNormalFace));
    // Sunken: shadow along the top and left, highlight along the bottom and right.
    EXPECT_EQ(ColorAt(pressed, {30, 0}), Name(kDark));
    EXPECT_EQ(ColorAt(pressed, {0, 20}), Name(kDark));
    EXPECT_EQ(ColorAt(pressed, {59, 20}), Name(kLight));
    EXPECT_EQ(ColorAt(pressed, {30, 39}), Name(kLight));
}

// A raised border mirrors the sunken one: Light along the top and left, Dark along the bottom and
// right.
TEST_F(SkinButtonTest, HoverRaisesTheBorder) {
    Hover();
    const QImage look = Look();
    EXPECT_EQ(ColorAt(look, {30, 0}), Name(kLight));
    EXPECT_EQ(ColorAt(look, {0, 20}), Name(kLight));
    EXPECT_EQ(ColorAt(look, {59, 20}), Name(kDark));
    EXPECT_EQ(ColorAt(look, {30, 39}), Name(kDark));
}

TEST_F(SkinButtonTest, DisabledCaptionIsEmbossed) {
    button.setText("H");
    button.setEnabled(false);
    const QImage look = Look();
    // The caption's shadow is drawn in Dark and its highlight in Light, one pixel right and down.
    // The normal text colour does not appear at all.
    const QRect shadow = Extent(look, kDark);
    ASSERT_FALSE(shadow.isEmpty());
    EXPECT_EQ(Extent(look, kLight), shadow.translated(1, 1));
    EXPECT_TRUE(Extent(look, kNormalText).isEmpty());
}

// Without SetBackgroundColors or SetTextColors, the face takes the palette's Button colour and the
// caption its ButtonText. This test builds its own window rather than the fixture's.
TEST(SkinButtonDefaultsTest, FaceAndCaptionTakeThePalettesButtonColours) {
    QWidget host;
    SkinButton button("H", &host);
    button.setGeometry(0, 0, 60, 40);
    QPalette palette = button.palette();
    palette.setColor(QPalette::Button, kOtherColor);
    palette.setColor(QPalette::ButtonText, kNormalText);
    button.setPalette(palette);
    QFont font = button.font();
    font.setStyleStrategy(QFont::NoAntialias);
    button.setFont(font);
    const QImage look = button.grab().toImage();
    EXPECT_EQ(ColorAt(look, kFacePoint), Name(kOtherColor));
    EXPECT_FALSE(Extent(look, kNormalText).isEmpty());
}

struct MouseStep {
    QEvent::Type type;
    QPoint at;
};

struct ClickCase {
    const char* name;
    std::vector<MouseStep> steps;
    int presses;
    int clicks;
};

class SkinButtonClickTest : public SkinButtonTest,
                            public ::testing::WithParamInterface<ClickCase> {};

TEST_P(SkinButtonClickTest, ClicksOnlyOnReleaseOverTheButton) {
    const ClickCase& c = GetParam();
    QSignalSpy pressed(&button, &QAbstractButton::pressed);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    for (const MouseStep& step : c.steps) {
        // Move events change no button but report the left one held. Press and double-click change
        // and hold it. Release changes it and leaves none held.
        const bool release = step.type == QEvent::MouseButtonRelease;
        const bool move = step.type == QEvent::MouseMove;
        Send(step.type, step.at, move ? Qt::NoButton : Qt::LeftButton,
             release ? Qt::NoButton : Qt::LeftButton);
    }
    EXPECT_EQ(pressed.count(), c.presses);
    EXPECT_EQ(clicked.count(), c.clicks);
    // After any sequence, including a drag out, the button must end up not down.
    EXPECT_FALSE(button.isDown());
}

constexpr auto kPress = QEvent::MouseButtonPress;
constexpr auto kRelease = QEvent::MouseButtonRelease;
constexpr auto kDoubleClick = QEvent::MouseButtonDblClick;
constexpr auto kMove = QEvent::MouseMove;
// kCorner is the last pixel inside the 60 x 40 button; kOutside lies beyond both edges.
const QPoint kInside(30, 20);
const QPoint kCorner(59, 39);
const QPoint kOutside(80, 60);

// Presses count each tap's start, and clicks count releases over the button. In the last case the
// double-click that follows its own press must not count as a third press.
const ClickCase kClickCases[] = {
    {"Tap", {{kPress, kInside}, {kRelease, kInside}}, 1, 1},
    {"TapOnTheEdge", {{kPress, kCorner}, {kRelease, kCorner}}, 1, 1},
    {"ReleaseOutside", {{kPress, kInside}, {kRelease, kOutside}}, 1, 0},
    {"DragOutAndRelease", {{kPress, kInside}, {kMove, kOutside}, {kRelease, kOutside}}, 1, 0},
    // The second tap arrives as a double-click alone, or after a press of its own.
    {"TwoTapsDoubleClickInPlaceOfPress",
     {{kPress, kInside}, {kRelease, kInside}, {kDoubleClick, kInside}, {kRelease, kInside}},
     2,
     2},
    {"TwoTapsPressThenDoubleClick",
     {{kPress, kInside},
      {kRelease, kInside},
      {kPress, kInside},
      {kDoubleClick, kInside},
      {kRelease, kInside}},
     2,
     2},
};

INSTANTIATE_TEST_SUITE_P(Table, SkinButtonClickTest, ::testing::ValuesIn(kClickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Return in the focused field must trigger the dialog's default button, ok, and not the other
// button, though neither button has focus.
TEST(SkinButtonDialogTest, ReturnInADialogClicksTheDefaultButton) {
    QDialog dialog;
    dialog.resize(200, 100);
    QLineEdit field(&dialog);
    SkinButton other("Other", &dialog);
    SkinButton ok("OK", &dialog);
    other.move(0, 40);
    ok.move(100, 40);
    ok.setDefault(true);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    field.setFocus();
    QSignalSpy okClicks(&ok, &QAbstractButton::clicked);
    QSignalSpy otherClicks(&other, &QAbstractButton::clicked);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 1);
    EXPECT_EQ(otherClicks.count(), 0);
}

// --- Replacing icons ------------------------------------------------------------------

TEST_F(SkinButtonTest, NewIconsReplaceAllOldOnes) {
    button.SetIconHandles(Solid(kInColor), kIconSize, Solid(kOutColor), kIconSize,
                          Solid(kDisabledColor), kIconSize);
    // Setting only the in icon drops the out and disabled icons given before, so the new icon
    // shows both at rest and when disabled.
    button.SetIconHandles(Solid(kOtherColor), kIconSize);
    const QImage rest = Look();
    EXPECT_EQ(Extent(rest, kOtherColor), QRect(20, 10, 20, 20));
    EXPECT_TRUE(Extent(rest, kOutColor).isEmpty());
    button.setEnabled(false);
    const QImage disabled = Look();
    EXPECT_EQ(Extent(disabled, kOtherColor), QRect(20, 10, 20, 20));
    EXPECT_TRUE(Extent(disabled, kDisabledColor).isEmpty());
}

struct ClearCase {
    const char* name;
    std::function<void(SkinButton&)> replace;
};

class SkinButtonClearTest : public SkinButtonTest,
                            public ::testing::WithParamInterface<ClearCase> {};

TEST_P(SkinButtonClearTest, WithoutAnInIconTheButtonHasNoIcons) {
    button.SetIconHandles(Solid(kInColor), kIconSize, Solid(kOutColor), kIconSize,
                          Solid(kDisabledColor), kIconSize);
    // Each row replaces the icons in its own way; none of them leaves an in icon.
    GetParam().replace(button);
    for (bool enabled : {true, false}) {
        button.setEnabled(enabled);
        const QImage look = Look();
        for (const QColor& color : {kInColor, kOutColor, kDisabledColor}) {
            EXPECT_TRUE(Extent(look, color).isEmpty()) << Name(color) << " enabled " << enabled;
        }
    }
}

// Ids 0 and kNoPictureId count as no in icon, just as a null QIcon does.
const ClearCase kClearCases[] = {
    {"NullInIcon",
     [](SkinButton& b) {
         b.SetIconHandles(QIcon(), kIconSize, Solid(kOutColor), kIconSize, Solid(kDisabledColor),
                          kIconSize);
     }},
    {"IdZero", [](SkinButton& b) { b.SetIcons(0, kIconSize); }},
    {"IdWithoutPicture",
     [](SkinButton& b) {
         b.SetIcons(kNoPictureId, kIconSize, kNoPictureId, kIconSize, kNoPictureId, kIconSize);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, SkinButtonClearTest, ::testing::ValuesIn(kClearCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Hover ----------------------------------------------------------------------------

TEST_F(SkinButtonTest, PointerArrivingWithTheLeftButtonHeldDoesNotHover) {
    // A move with the left button held and no press before it must not light the button. The
    // closing Hover checks that a later real hover still works.
    Send(QEvent::MouseMove, kInside, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(LooksHovered());
    Hover();
}

// Keeps every pointer event from reaching the button, as when the leave is lost.
class PointerEventBlocker : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::Leave:
            case QEvent::HoverEnter:
            case QEvent::HoverLeave:
            case QEvent::HoverMove:
            case QEvent::MouseMove:
                // Returning true swallows the event, so the button never learns the pointer left;
                // presses and other events still pass.
                return true;
            default:
                return false;
        }
    }
};

struct HoverEndCase {
    const char* name;
    std::function<void(SkinButtonTest&)> act;
};

class SkinButtonHoverEndTest : public SkinButtonTest,
                               public ::testing::WithParamInterface<HoverEndCase> {};

TEST_P(SkinButtonHoverEndTest, HoverEnds) {
    Hover();
    GetParam().act(*this);
    // Every way of ending hover must restore the unhovered look within kWaitMs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !LooksHovered(); }, kWaitMs));
}

const HoverEndCase kHoverEndCases[] = {
    // Nothing but the button's own timer can notice this.
    {"PointerLeftWithoutAnyEventReachingTheButton",
     [](SkinButtonTest& t) {
         // The filter is parented to the button and deleted with it.
         t.button.installEventFilter(new PointerEventBlocker(&t.button));
         QCursor::setPos(kParked);
     }},
    // The pointer stays over the button in the cases below.
    {"Disabled", [](SkinButtonTest& t) { t.button.setEnabled(false); }},
    {"FocusLost",
     [](SkinButtonTest& t) {
         t.button.setFocus();
         ASSERT_TRUE(t.button.hasFocus());
         t.field.setFocus();
         ASSERT_FALSE(t.button.hasFocus());
     }},
    {"WindowDeactivated",
     [](SkinButtonTest& t) {
         // A second top-level window, owned by host and deleted with it. Activating it takes
         // activation from the host while the pointer stays over the button.
         auto* other = new QWidget(&t.host, Qt::Window);
         // Placed clear of the host window, so the pointer still rests over the button.
         other->setGeometry(500, 400, 50, 50);
         other->show();
         other->activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(other));
     }},
    {"Hidden", [](SkinButtonTest& t) { t.button.hide(); }},
};

INSTANTIATE_TEST_SUITE_P(Table, SkinButtonHoverEndTest, ::testing::ValuesIn(kHoverEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavik::controls
