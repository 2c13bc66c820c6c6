// The configuration dialog as a user works it, opened from the main window's Config.
// button: choosing DVRs, the radio buttons, Add, Update, Delete, a port that is not an
// integer, the ways to close it, and when setup.bin changes.
#include "viewer/SetupConfigDialog.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QLabel>
#include <QScrollBar>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "dvr-sim/IpServer.h"
#include "config/Utf16Text.h"
#include "controls/QtPrinters.h"
#include "link/IpServerLookup.h"
#include "support/Loopback.h"
#include "support/TempDir.h"
#include "viewer/ColourDvr.h"
#include "viewer/ControlId.h"
#include "viewer/SetupConfigTemplate.h"
#include "viewer/ViewerHarness.h"

namespace tavik::viewer {
namespace {

using test::Padded;
using test::StoredDvr;
using test::ViewerHarness;

// The dialog of a harness's window, worked with pointer and keys.
class DialogDriver {
public:
    // dialog_ stays null until Open, and every other method dereferences it, so Open must run
    // first; h_ must outlive the driver.
    explicit DialogDriver(ViewerHarness& h) : h_(h) {}

    // EXPECT rather than ASSERT, because the method returns a reference: a failed wait is recorded
    // and the test goes on with the dialog it got.
    SetupConfigDialog& Open() {
        h_.Click(ID_CONFIG);
        dialog_ = h_.window->configDialog();
        // Keys go to the active window only.
        EXPECT_TRUE(
            ViewerHarness::WaitFor([&] { return QApplication::activeWindow() == dialog_; }));
        return *dialog_;
    }
    SetupConfigDialog& dialog() const { return *dialog_; }

    // The cast is unchecked: the caller must name the widget class the dialog actually put under
    // that id.
    template <typename T = QWidget>
    T* Control(int id) const {
        return static_cast<T*>(dialog_->Control(id));
    }
    QComboBox* List() const { return Control<QComboBox>(ID_SETUP_DVR_LIST); }
    // Only for ids whose widget is a QLineEdit.
    QString Text(int id) const { return Control<QLineEdit>(id)->text(); }

    // The field is cleared and then typed into key by key, so the edit treats the text as user
    // input; an empty text leaves the field empty, as the empty-port case needs.
    void Type(int id, const QString& text) const {
        auto* edit = Control<QLineEdit>(id);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // QTest clicks at the widget's centre when no position is given.
    void Click(int id) const { QTest::mouseClick(Control(id), Qt::LeftButton); }
    // Steps through the list with the arrow keys to a line.
    void Choose(int line) const {
        QComboBox* list = List();
        while (list->currentIndex() != line) {
            QTest::keyClick(list, list->currentIndex() < line ? Qt::Key_Down : Qt::Key_Up);
        }
    }
    QStringList Lines() const {
        QStringList lines;
        for (int i = 0; i < List()->count(); ++i) {
            lines.push_back(List()->itemText(i));
        }
        return lines;
    }
    // False when the box was never made, has been closed, or shows some other text.
    bool MessageShown() const {
        const QMessageBox* box = dialog_->notAnIntegerBox();
        return box != nullptr && box->isVisible() && box->text() == "Please enter an integer.";
    }

private:
    ViewerHarness& h_;
    SetupConfigDialog* dialog_ = nullptr;
};

// An item of the store: its name, entry 0's port and connect type.
struct Stored {
    std::u16string name;
    int32_t port;
    int32_t connectType = CONNECT_STATIC_IP;
    bool operator==(const Stored&) const = default;
};

// gtest finds this PrintTo through argument-dependent lookup, so a failed comparison of Stored
// vectors prints each item as name:port/type.
void PrintTo(const Stored& s, std::ostream* out) {
    *out << Utf16Text::ToUtf8(s.name) << ":" << s.port << "/" << s.connectType;
}

// Reads the controller's store in memory, not setup.bin, so it sees edits that have not been saved
// yet; it also checks that entry 0 of each item carries the item's name.
std::vector<Stored> StoreOf(ViewerController& controller) {
    std::vector<Stored> items;
    ConfigStore& store = *controller.store();
    for (int i = 0; i < store.Count(); ++i) {
        // at(0) throws if an item has no entries.
        const DvrEntry& e = store.ItemAt(i)->entries.at(0);
        items.push_back({store.NameAt(i), e.port, e.connectType});
        EXPECT_EQ(e.name, store.NameAt(i));
    }
    return items;
}

// The item the store holds at index 0 in every case, whether or not a setup.bin existed.
const Stored kTemplate{u"NEW", 5400};

// What the user does once the dialog is open, and what the dialog and the list show then.
struct DialogCase {
    const char* name;
    std::vector<StoredDvr> dvrs;  // none: no setup.bin at all
    std::function<void(const DialogDriver&)> act;
    QStringList lines;
    // Index of the list line expected as current; the four strings after it are the fields
    // expected to show that line.
    int chosen;
    QString dvrName;
    QString address;
    QString port;
    bool staticIp;
    // Whether the not-an-integer box is visible once act has run.
    bool message;
    std::vector<Stored> stored;
};

class SetupConfigDialogTest : public ::testing::TestWithParam<DialogCase> {};

// A fresh harness for each case; setup.bin is written only when the case lists DVRs, so an empty
// list means the program starts with no file.
TEST_P(SetupConfigDialogTest, ShowsAndStoresWhatItsPartSays) {
    const DialogCase& c = GetParam();
    ViewerHarness h;
    if (!c.dvrs.empty()) {
        h.WriteDvrs(c.dvrs);
    }
    h.Open();
    DialogDriver d(h);
    d.Open();
    ASSERT_TRUE(d.dialog().isVisible());
    c.act(d);

    EXPECT_EQ(d.Lines(), c.lines);
    EXPECT_EQ(d.List()->currentIndex(), c.chosen);
    EXPECT_EQ(d.Text(ID_SETUP_NAME), c.dvrName);
    EXPECT_EQ(d.Text(ID_SETUP_ADDRESS), c.address);
    EXPECT_EQ(d.Text(ID_SETUP_PORT), c.port);
    EXPECT_EQ(d.Control<QRadioButton>(ID_SETUP_STATIC_IP)->isChecked(), c.staticIp);
    EXPECT_EQ(d.Control<QRadioButton>(ID_SETUP_MAC_TYPE)->isChecked(), !c.staticIp);
    // MAC and IP server mean something only for a DVR found by its MAC.
    EXPECT_EQ(d.Control(ID_SETUP_MAC)->isEnabled(), !c.staticIp);
    EXPECT_EQ(d.Control(ID_SETUP_SERVER)->isEnabled(), !c.staticIp);
    EXPECT_TRUE(d.Control(ID_SETUP_ADDRESS)->isEnabled());
    EXPECT_TRUE(d.Control(ID_SETUP_PORT)->isEnabled());
    EXPECT_EQ(d.MessageShown(), c.message);
    // Compared while the dialog is still open, so this is what the edits did to the store before
    // anything is saved.
    EXPECT_EQ(StoreOf(h.controller()), c.stored);
}

const std::vector<StoredDvr> kShop = {{u"Shop", u"127.0.0.2", 5401}};
const std::vector<StoredDvr> kShopAndHome = {{u"Shop", u"127.0.0.2", 5401},
                                             {u"Home", u"127.0.0.3", 5402}};
const std::vector<StoredDvr> kByMac = {
    {u"Cam", u"127.0.0.4", 5403, CONNECT_MAC, u"127.0.0.5", u"0011AABBCCDD"}};
// These two keep the default static-IP type, which matches kShop and kShopAndHome.
const Stored kShopStored{u"Shop", 5401};
const Stored kHomeStored{u"Home", 5402};

const auto kNothing = [](const DialogDriver&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, SetupConfigDialogTest,
    ::testing::Values(DialogCase{"FirstOpeningWithoutSetupBinShowsTheTemplate",
                                 {},
                                 kNothing,
                                 {"NEW"},
                                 0,
                                 "NEW",
                                 "192.168.0.1",
                                 "5400",
                                 true,
                                 false,
                                 {kTemplate}},
                      DialogCase{"AMacItemHasItsMacAndServerEditable",
                                 kByMac,
                                 [](const DialogDriver& d) { d.Choose(1); },
                                 {"NEW", "Cam"},
                                 1,
                                 "Cam",
                                 "127.0.0.4",
                                 "5403",
                                 false,
                                 false,
                                 {kTemplate, {u"Cam", 5403, CONNECT_MAC}}},
                      DialogCase{"AStaticIpItemHasThemDisabledAgain",
                                 kByMac,
                                 [](const DialogDriver& d) {
                                     // Going back to the template shows its values again and
                                     // disables MAC and server once more.
                                     d.Choose(1);
                                     d.Choose(0);
                                 },
                                 {"NEW", "Cam"},
                                 0,
                                 "NEW",
                                 "192.168.0.1",
                                 "5400",
                                 true,
                                 false,
                                 {kTemplate, {u"Cam", 5403, CONNECT_MAC}}},
                      DialogCase{"TheMacRadioButtonEnablesThemAndUpdateStoresIt",
                                 kShop,
                                 [](const DialogDriver& d) {
                                     // The MAC radio button changes only the connect type: Update
                                     // stores CONNECT_MAC with Shop's name and port unchanged.
                                     d.Choose(1);
                                     d.Click(ID_SETUP_MAC_TYPE);
                                     d.Click(ID_SETUP_UPDATE);
                                 },
                                 {"NEW", "Shop"},
                                 1,
                                 "Shop",
                                 "127.0.0.2",
                                 "5401",
                                 false,
                                 false,
                                 {kTemplate, {u"Shop", 5401, CONNECT_MAC}}},
                      DialogCase{"AddWithTheTemplatesNameAppendsAnotherNewWhichShowsTheFirsts",
                                 {},
                                 [](const DialogDriver& d) {
                                     d.Type(ID_SETUP_PORT, "6000");
                                     d.Click(ID_SETUP_ADD);
                                     d.Choose(1);
                                 },
                                 {"NEW", "NEW"},
                                 1,
                                 "NEW",
                                 "192.168.0.1",
                                 "5400",
                                 true,
                                 false,
                                 {kTemplate, {u"NEW", 6000}}},
                      DialogCase{"AddOfATakenNameAppendsItWithASuffixAndShowsTheTemplate",
                                 {{u"Home", u"127.0.0.3", 5402}},
                                 [](const DialogDriver& d) {
                                     d.Type(ID_SETUP_NAME, "Home");
                                     d.Click(ID_SETUP_ADD);
                                 },
                                 {"NEW", "Home", "Home_01"},
                                 0,
                                 "NEW",
                                 "192.168.0.1",
                                 "5400",
                                 true,
                                 false,
                                 {kTemplate, kHomeStored, {u"Home_01", 5400}}},
                      DialogCase{"UpdateToAnotherItemsNameIsTakenAndTheFirstOfThatNameIsShown",
                                 kShopAndHome,
                                 [](const DialogDriver& d) {
                                     d.Choose(2);
                                     d.Type(ID_SETUP_NAME, "Shop");
                                     d.Click(ID_SETUP_UPDATE);
                                 },
                                 {"NEW", "Shop", "Shop"},
                                 2,
                                 "Shop",
                                 "127.0.0.2",
                                 "5401",
                                 true,
                                 false,
                                 {kTemplate, kShopStored, {u"Shop", 5402}}},
                      DialogCase{"UpdateWithTheTemplateChosenChangesNothing",
                                 {},
                                 [](const DialogDriver& d) {
                                     // The typed 6000 is not stored, and the port field shows 5400
                                     // again.
                                     d.Type(ID_SETUP_PORT, "6000");
                                     d.Click(ID_SETUP_UPDATE);
                                 },
                                 {"NEW"},
                                 0,
                                 "NEW",
                                 "192.168.0.1",
                                 "5400",
                                 true,
                                 false,
                                 {kTemplate}},
                      DialogCase{"DeleteWithTheTemplateChosenChangesNothing",
                                 kShop,
                                 [](const DialogDriver& d) { d.Click(ID_SETUP_DELETE); },
                                 {"NEW", "Shop"},
                                 0,
                                 "NEW",
                                 "192.168.0.1",
                                 "5400",
                                 true,
                                 false,
                                 {kTemplate, kShopStored}},
                      DialogCase{"DeleteRemovesTheChosenItemAndShowsTheTemplate",
                                 kShopAndHome,
                                 [](const DialogDriver& d) {
                                     d.Choose(1);
                                     d.Click(ID_SETUP_DELETE);
                                 },
                                 {"NEW", "Home"},
                                 0,
                                 "NEW",
                                 "192.168.0.1",
                                 "5400",
                                 true,
                                 false,
                                 {kTemplate, kHomeStored}},
                      DialogCase{"AddKeepsThePortsLowSixteenBits",
                                 {},
                                 [](const DialogDriver& d) {
                                     // 70000 does not fit in 16 bits; Add stores 70000 - 65536 =
                                     // 4464.
                                     d.Type(ID_SETUP_NAME, "Big");
                                     d.Type(ID_SETUP_PORT, "70000");
                                     d.Click(ID_SETUP_ADD);
                                 },
                                 {"NEW", "Big"},
                                 0,
                                 "NEW",
                                 "192.168.0.1",
                                 "5400",
                                 true,
                                 false,
                                 {kTemplate, {u"Big", 70000 - 65536}}},
                      DialogCase{"UpdateKeepsTheWholePort",
                                 kShop,
                                 [](const DialogDriver& d) {
                                     // Unlike Add, Update stores all of 70000, and the field keeps
                                     // showing it.
                                     d.Choose(1);
                                     d.Type(ID_SETUP_PORT, "70000");
                                     d.Click(ID_SETUP_UPDATE);
                                 },
                                 {"NEW", "Shop"},
                                 1,
                                 "Shop",
                                 "127.0.0.2",
                                 "70000",
                                 true,
                                 false,
                                 {kTemplate, {u"Shop", 70000}}},
                      DialogCase{"APortThatIsNotAnIntegerStopsAdd",
                                 {},
                                 [](const DialogDriver& d) {
                                     d.Type(ID_SETUP_NAME, "Shop");
                                     d.Type(ID_SETUP_PORT, "54x0");
                                     d.Click(ID_SETUP_ADD);
                                 },
                                 {"NEW"},
                                 0,
                                 "Shop",
                                 "192.168.0.1",
                                 "54x0",
                                 true,
                                 true,
                                 {kTemplate}},
                      DialogCase{"AnEmptyPortStopsUpdate",
                                 kShop,
                                 [](const DialogDriver& d) {
                                     // An empty port counts as not an integer: Shop keeps 5401 in
                                     // the store, and the name field keeps the unsaved Shop2.
                                     d.Choose(1);
                                     d.Type(ID_SETUP_NAME, "Shop2");
                                     d.Type(ID_SETUP_PORT, "");
                                     d.Click(ID_SETUP_UPDATE);
                                 },
                                 {"NEW", "Shop"},
                                 1,
                                 "Shop2",
                                 "127.0.0.2",
                                 "",
                                 true,
                                 true,
                                 {kTemplate, kShopStored}},
                      DialogCase{"DeleteWithABadPortTellsSoAndStillRefills",
                                 kShop,
                                 [](const DialogDriver& d) {
                                     // The bad port brings up the box, but the chosen item is
                                     // still deleted and the list refilled with the template
                                     // shown.
                                     d.Choose(1);
                                     d.Type(ID_SETUP_PORT, "x");
                                     d.Click(ID_SETUP_DELETE);
                                 },
                                 {"NEW"},
                                 0,
                                 "NEW",
                                 "192.168.0.1",
                                 "5400",
                                 true,
                                 true,
                                 {kTemplate}}),
    [](const auto& info) { return info.param.name; });

// Label texts are compared with their trailing spaces exactly.
TEST(SetupConfigDialogLook, TheControlsOfResource107WithTheirTexts) {
    ViewerHarness h;
    h.Open();
    DialogDriver d(h);
    d.Open();
    for (const auto& [id, text] :
         std::vector<std::pair<int, QString>>{{ID_SETUP_LIST_LABEL, "DVR LIST  "},
                                              {ID_SETUP_TYPE_LABEL, "Connect Type"},
                                              {ID_SETUP_NAME_LABEL, "DVR NAME  "},
                                              {ID_SETUP_ADDRESS_LABEL, "Static IP"},
                                              {ID_SETUP_PORT_LABEL, "PORT          "},
                                              {ID_SETUP_PASSWORD_LABEL, "PASS          "},
                                              {ID_SETUP_MAC_LABEL, "MAC           "},
                                              {ID_SETUP_SERVER_LABEL, "Server IP"}}) {
        EXPECT_EQ(d.Control<QLabel>(id)->text(), text) << id;
    }
    EXPECT_EQ(d.Control<QRadioButton>(ID_SETUP_STATIC_IP)->text(), "Static IP");
    EXPECT_EQ(d.Control<QRadioButton>(ID_SETUP_MAC_TYPE)->text(), "MAC");
    EXPECT_EQ(d.Control<QPushButton>(ID_SETUP_ADD)->text(), "Add");
    EXPECT_EQ(d.Control<QPushButton>(ID_SETUP_UPDATE)->text(), "Update");
    EXPECT_EQ(d.Control<QPushButton>(ID_SETUP_DELETE)->text(), "Delete");
    EXPECT_EQ(d.Control<QPushButton>(ID_SETUP_CANCEL)->text(), "Cancel");
    EXPECT_EQ(d.Control<QLineEdit>(ID_SETUP_PASSWORD)->echoMode(), QLineEdit::Password);

    // White labels on the grey ground.
    const QImage label = d.Control(ID_SETUP_PORT_LABEL)->grab().toImage();
    // The top-right pixel lies outside the text, so it shows the background.
    EXPECT_EQ(label.pixelColor(label.width() - 1, 0), QColor(80, 80, 80));
    // Any white pixel counts as the label's text; both loops stop at the first one found.
    bool white = false;
    for (int y = 0; y < label.height() && !white; ++y) {
        for (int x = 0; x < label.width() && !white; ++x) {
            white = label.pixelColor(x, y) == QColor(Qt::white);
        }
    }
    EXPECT_TRUE(white);

    // No field takes more than setup.bin has room for.
    const QString long_(120, QLatin1Char('a'));
    // Each field is filled by setText rather than keys; QLineEdit cuts setText to its maximum
    // length, so 120 characters come back as 99.
    for (int id : {ID_SETUP_NAME, ID_SETUP_ADDRESS, ID_SETUP_PORT, ID_SETUP_PASSWORD, ID_SETUP_MAC,
                   ID_SETUP_SERVER}) {
        d.Control<QLineEdit>(id)->setText(long_);
        EXPECT_EQ(d.Text(id).size(), 99) << id;
    }
}

// The dialog on each kind of screen: where its buttons go, and whether it scrolls.
struct ScreenCase {
    // A screen size for the main window, the Add and Cancel geometries expected in the dialog, and
    // whether its content overflows vertically.
    const char* name;
    QSize screen;
    QRect add, cancel;
    bool scrolls;
};

class SetupConfigDialogLayout : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(SetupConfigDialogLayout, FollowsTheMainWindowsScreen) {
    const ScreenCase& c = GetParam();
    ViewerHarness h;
    h.Open(c.screen.width(), c.screen.height());
    DialogDriver d(h);
    d.Open();
    // The dialog takes the whole screen size the window was opened with.
    EXPECT_EQ(d.dialog().size(), c.screen);
    EXPECT_EQ(d.Control(ID_SETUP_ADD)->geometry(), c.add);
    EXPECT_EQ(d.Control(ID_SETUP_CANCEL)->geometry(), c.cancel);
    // The first scroll area found under the dialog; a vertical maximum above 0 means the content
    // is taller than what is visible.
    auto* area = d.dialog().findChild<QAbstractScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls);
}

// The two 480-wide heights share the large geometry and the two 240-wide heights share the small
// one; only the height decides whether the dialog scrolls.
INSTANTIATE_TEST_SUITE_P(
    Screens, SetupConfigDialogLayout,
    ::testing::Values(
        ScreenCase{"Large480x800", {480, 800}, {20, 410, 85, 30}, {305, 410, 85, 30}, false},
        ScreenCase{"Large480x640", {480, 640}, {20, 410, 85, 30}, {305, 410, 85, 30}, false},
        ScreenCase{"Small240x320", {240, 320}, {10, 205, 42, 18}, {160, 205, 42, 18}, false},
        // Shorter than the small layout's 300 pixels.
        ScreenCase{"Small240x240", {240, 240}, {10, 205, 42, 18}, {160, 205, 42, 18}, true}),
    [](const auto& info) { return info.param.name; });

// Every way to close the dialog: each refreshes the main window's list and saves setup.bin,
// which does not change before.
struct CloseCase {
    const char* name;
    std::function<void(SetupConfigDialog&)> close;
};

class ClosingTheDialog : public ::testing::TestWithParam<CloseCase> {};

// Until the dialog closes, its edits must leave setup.bin unchanged byte for byte and leave the
// window's list as it was.
TEST_P(ClosingTheDialog, SavesSetupBinAndRefreshesTheWindowsList) {
    ViewerHarness h;
    h.WriteDvrs({{u"Shop", u"127.0.0.2", 5401}, {u"Home", u"127.0.0.3", 5402}});
    h.Open();
    const std::string setup = AppPaths::ForHome(h.home.path()).SetupFile();
    const std::vector<uint8_t> before = test::TempDir::ReadFile(setup);
    // A DVR chosen in the window that the dialog will delete.
    h.Control<QLineEdit>(ID_DVR_FIELD)->setText("Home");

    DialogDriver d(h);
    d.Open();
    d.Type(ID_SETUP_NAME, "Garage");
    d.Click(ID_SETUP_ADD);
    d.Choose(2);
    d.Click(ID_SETUP_DELETE);
    EXPECT_EQ(d.Lines(), QStringList({"NEW", "Shop", "Garage"}));
    EXPECT_EQ(test::TempDir::ReadFile(setup), before);
    EXPECT_EQ(h.Lines(ID_DVR_LIST), QStringList({"Shop", "Home"}));

    // On close the window's list is refilled; its DVR field held Home, which no longer exists, and
    // now shows Shop, the first line.
    GetParam().close(d.dialog());
    EXPECT_FALSE(d.dialog().isVisible());
    EXPECT_EQ(h.Lines(ID_DVR_LIST), QStringList({"Shop", "Garage"}));
    EXPECT_EQ(h.FieldText(ID_DVR_FIELD), "Shop");
    // A fresh ConfigStore reads the file from disk; the count of 3 includes the template at index
    // 0.
    DvrList list;
    ConfigStore store(setup, &list);
    ASSERT_TRUE(store.Load());
    ASSERT_EQ(store.Count(), 3);
    EXPECT_EQ(store.NameAt(2), u"Garage");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ClosingTheDialog,
    ::testing::Values(CloseCase{"Cancel",
                                [](SetupConfigDialog& d) {
                                    QTest::mouseClick(d.Control(ID_SETUP_CANCEL), Qt::LeftButton);
                                }},
                      CloseCase{"EnterInTheList",
                                [](SetupConfigDialog& d) {
                                    QTest::keyClick(d.Control(ID_SETUP_DVR_LIST), Qt::Key_Return);
                                }},
                      CloseCase{"EnterInAField",
                                [](SetupConfigDialog& d) {
                                    QTest::keyClick(d.Control(ID_SETUP_NAME), Qt::Key_Enter,
                                                    Qt::KeypadModifier);
                                }},
                      CloseCase{"Escape",
                                [](SetupConfigDialog& d) {
                                    QTest::keyClick(d.Control(ID_SETUP_PORT), Qt::Key_Escape);
                                }},
                      CloseCase{"TheWindowsCloseRequest", [](SetupConfigDialog& d) { d.close(); }}),
    [](const auto& info) { return info.param.name; });

// No setup.bin exists at first and Add does not write one; the file appears only when the window
// closes and is destroyed with the dialog still open.
TEST(SetupConfigDialogSaving, EditsOfAnOpenDialogAreSavedWhenTheProgramEnds) {
    ViewerHarness h;
    h.Open();
    DialogDriver d(h);
    d.Open();
    d.Type(ID_SETUP_NAME, "Shop");
    d.Click(ID_SETUP_ADD);
    const std::string setup = AppPaths::ForHome(h.home.path()).SetupFile();
    EXPECT_FALSE(std::filesystem::exists(setup));
    h.window->close();
    h.window.reset();
    DvrList list;
    ConfigStore store(setup, &list);
    ASSERT_TRUE(store.Load());
    // Index 1 is the first item after the template.
    EXPECT_EQ(store.NameAt(1), u"Shop");
}

TEST(SetupConfigDialogPort, APortBeyondSixteenBitsFailsTheConnectAndStaysAsStored) {
    // A DVR where the port cut to 16 bits would lead.
    test::ColourDvr bystander("127.0.11.9", 70000 - 65536);
    ASSERT_NE(bystander.port(), 0);
    ViewerHarness h;
    h.WriteDvrs({{u"Far", u"127.0.11.9", 5400}});
    h.Open();
    DialogDriver d(h);
    d.Open();
    d.Choose(1);
    d.Type(ID_SETUP_PORT, "70000");
    d.Click(ID_SETUP_UPDATE);
    d.Click(ID_SETUP_CANCEL);

    // stderr is captured around the connect so that the logged line naming the DVR and its port
    // can be checked afterwards.
    testing::internal::CaptureStderr();
    h.Click(ID_CONNECT);
    EXPECT_EQ(h.Status(), Padded(StatusText::kDvrConnect));
    const bool failed = h.WaitForStatus(Padded(StatusText::kDvrDisconnect));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failed);
    EXPECT_NE(log.find("Far"), std::string::npos) << log;
    EXPECT_NE(log.find("70000 is not a TCP port"), std::string::npos) << log;
    // No viewer reached the bystander, so the connect did not go to the port cut to 16 bits.
    EXPECT_TRUE(bystander.simulator().Viewers().empty());
    h.Click(ID_CONNECT);

    h.window->close();
    h.window.reset();
    DvrList list;
    ConfigStore store(AppPaths::ForHome(h.home.path()).SetupFile(), &list);
    ASSERT_TRUE(store.Load());
    // The whole 70000 is still on disk after the failed connect and the window's close.
    EXPECT_EQ(store.ItemAt(1)->entries[0].port, 70000);
}

// An IP server on address (at the port every lookup calls) that takes no call until the
// test says so: a call of its own fills its one-place queue, so the kernel leaves a
// lookup's connect unanswered, and the lookup waits, up to its connect limit, sending its
// request again after 1, 3 and 7 s.
class HeldIpServer {
public:
    // If bind or listen fails, held_ stays false and no filler connects; the test asserts held()
    // before relying on the server.
    explicit HeldIpServer(const char* address) {
        listener_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        int one = 1;
        // Lets the fixed IP server port be bound again while an earlier socket on it is still in
        // TIME_WAIT.
        setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(IP_SERVER_PORT);
        inet_pton(AF_INET, address, &sa.sin_addr);
        // Backlog 0 still queues one call: the filler's.
        if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            listen(listener_.get(), 0) != 0) {
            return;
        }
        // A non-blocking connect, then a poll for writability: SO_ERROR of 0 afterwards means the
        // connection completed and now takes the queue's one place.
        filler_.Reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        connect(filler_.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        pollfd p{filler_.get(), POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        held_ = poll(&p, 1, test::kWaitLimitMs) == 1 &&
                getsockopt(filler_.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    bool held() const { return held_; }

    // Takes the next call, the lookup's, and answers its request as the simulator's IP
    // server would: true once the reply went out.
    bool Answer(const sim::IpServer& answers) {
        // Closing the filler's end does not free the queue place; accepting its connection below
        // does, so the kernel can then complete the lookup's waiting connect.
        filler_.Reset();
        test::ScopedFd filler(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        pollfd p{listener_.get(), POLLIN, 0};
        // false if the filler could not be accepted or no further call arrived within the wait
        // limit.
        if (filler.get() < 0 || poll(&p, 1, test::kWaitLimitMs) != 1) {
            return false;
        }
        test::ScopedFd call(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        // Reads up to one whole message within the limit; a shorter read fails the size check
        // below.
        const std::string request =
            test::ReadFor(call.get(), sim::IpServer::kMessageBytes, test::kWaitLimitMs);
        uint8_t reply[sim::IpServer::kMessageBytes];
        // The reply goes out only if the request was complete and BuildReply accepted it, and true
        // only if every byte was written.
        return request.size() == sizeof reply &&
               answers.BuildReply(reinterpret_cast<const uint8_t*>(request.data()), reply) &&
               test::WriteAll(call.get(), reply, sizeof reply);
    }

private:
    test::ScopedFd listener_;
    test::ScopedFd filler_;
    bool held_ = false;
};

// A DVR entry's name, address and port.
struct Entry {
    std::u16string name;
    std::u16string address;
    int32_t port;
    bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& e, std::ostream* out) {
    *out << Utf16Text::ToUtf8(e.name) << " " << Utf16Text::ToUtf8(e.address) << ":" << e.port;
}

// The DVR of connect type MAC edited in the dialog while its lookup waits for the IP
// server, and the server's answer: the lookup still ends in the connection that Connect
// asked for, or in its error. The address found goes only into entries that still find
// that DVR (its MAC at its IP server), whatever their names now.
struct EditedLookupCase {
    const char* name;
    // Each case gets its own address so that its fixed-port IP server does not meet another
    // case's.
    const char* address;  // of the DVR and its IP server: each case its own
    std::function<void(const DialogDriver&)> edit;
    bool known;                  // the IP server knows the DVR's MAC
    std::vector<Entry> entries;  // after the template
};

void PrintTo(const EditedLookupCase& c, std::ostream* out) {
    *out << c.name;
}

class EditedLookupTest : public ::testing::TestWithParam<EditedLookupCase> {};

TEST_P(EditedLookupTest, EndsInTheConnectionAskedForOrItsError) {
    const EditedLookupCase& c = GetParam();
    constexpr uint16_t kDvrPort = 5400;  // one the IP server's reply carries
    test::ColourDvr dvr(c.address, kDvrPort);
    ASSERT_EQ(dvr.port(), kDvrPort);
    dvr.Open();
    // The held server listens on the DVR's own address, which is also the IP server address stored
    // in the ByMac entry.
    HeldIpServer server(c.address);
    ASSERT_TRUE(server.held());
    ViewerHarness h;
    // The simulator's MAC; address and port are what the lookup must find.
    h.WriteDvrs(
        {{u"ByMac", u"10.0.0.1", 1, CONNECT_MAC, Utf16Text::FromUtf8(c.address), u"0254564B0001"},
         {u"Other", u"10.0.0.9", 5411}});
    h.Open();
    h.Click(ID_CONNECT);
    // Connect on the MAC entry starts with the lookup, and the lookup is now held at the IP
    // server.
    ASSERT_TRUE(h.controller().lookingUp());

    DialogDriver d(h);
    d.Open();
    // The edits happen while the lookup is held; Cancel then closes the dialog, and the status
    // must still report the lookup in progress.
    c.edit(d);
    d.Click(ID_SETUP_CANCEL);
    EXPECT_EQ(h.Status(), Padded(StatusText::kIpServerFinding));
    EXPECT_TRUE(h.controller().lookingUp());

    // knownMac holds the same bytes as the ByMac entry's MAC text; otherMac differs only in its
    // last byte, so the server's reply names a DVR the lookup did not ask for.
    const std::array<uint8_t, 6> knownMac{0x02, 0x54, 0x56, 0x4B, 0x00, 0x01};
    const std::array<uint8_t, 6> otherMac{0x02, 0x54, 0x56, 0x4B, 0x00, 0x02};
    in_addr dvrAddress{};
    inet_pton(AF_INET, c.address, &dvrAddress);
    std::array<uint8_t, 4> addressBytes;
    // inet_pton leaves the address in network byte order, and these four bytes go into the reply
    // unchanged.
    std::memcpy(addressBytes.data(), &dvrAddress, 4);
    ASSERT_TRUE(
        server.Answer(sim::IpServer(c.known ? knownMac : otherMac, addressBytes, kDvrPort)));
    // Waits until the lookup ends, whether with a connection or an error.
    ASSERT_TRUE(h.WaitFor([&] { return !h.controller().lookingUp(); }));
    if (c.known) {
        EXPECT_TRUE(h.controller().connected());
        EXPECT_TRUE(h.WaitForCaption()) << h.Status().toStdString();
        EXPECT_EQ(dvr.simulator().Viewers().size(), 1u);
    } else {
        EXPECT_EQ(h.Status(), Padded(StatusText::kIpServerError));
        EXPECT_FALSE(h.controller().connected());
    }
    std::vector<Entry> entries;
    ConfigStore& store = *h.controller().store();
    // Starts at 1 to skip the template.
    for (int i = 1; i < store.Count(); ++i) {
        const DvrEntry& e = store.ItemAt(i)->entries.at(0);
        entries.push_back({store.NameAt(i), e.address, e.port});
    }
    EXPECT_EQ(entries, c.entries);
}

// line must be in the list's range, as Choose requires.
void RenameChosen(const DialogDriver& d, int line, const QString& name) {
    d.Choose(line);
    d.Type(ID_SETUP_NAME, name);
    d.Click(ID_SETUP_UPDATE);
}

// Other keeps this name, address and port in every case except the one that renames it.
const Entry kOther{u"Other", u"10.0.0.9", 5411};

INSTANTIATE_TEST_SUITE_P(
    Edits, EditedLookupTest,
    // 127.0.11.2x: addresses no other test program uses, as the IP server's port is fixed.
    ::testing::Values(EditedLookupCase{"Renamed",
                                       "127.0.11.20",
                                       [](const DialogDriver& d) { RenameChosen(d, 1, "Renamed"); },
                                       true,
                                       {{u"Renamed", u"127.0.11.20", 5400}, kOther}},
                      EditedLookupCase{"Deleted",
                                       "127.0.11.21",
                                       [](const DialogDriver& d) {
                                           d.Choose(1);
                                           d.Click(ID_SETUP_DELETE);
                                       },
                                       true,
                                       {kOther}},
                      EditedLookupCase{
                          "ItsNameGivenToAnotherDvr",
                          "127.0.11.22",
                          [](const DialogDriver& d) {
                              RenameChosen(d, 1, "Moved");
                              RenameChosen(d, 2, "ByMac");
                          },
                          true,
                          {{u"Moved", u"127.0.11.22", 5400}, {u"ByMac", u"10.0.0.9", 5411}}},
                      EditedLookupCase{"DeletedAndNotFound",
                                       "127.0.11.23",
                                       [](const DialogDriver& d) {
                                           d.Choose(1);
                                           d.Click(ID_SETUP_DELETE);
                                       },
                                       false,
                                       {kOther}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tavik::viewer
