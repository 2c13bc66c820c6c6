// The configuration dialog as a user works it, opened from the main window's Config.
// button: choosing DVRs, the radio buttons, Add, Update, Delete, a port that is not an
// integer, the ways to close it, and when setup.bin changes.
#include "viewer/SetupConfigDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>

#include <filesystem>
#include <functional>
#include <vector>

#include "config/Utf16Text.h"
#include "controls/QtPrinters.h"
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
    explicit DialogDriver(ViewerHarness& h) : h_(h) {}

    SetupConfigDialog& Open() {
        h_.Click(ID_CONFIG);
        dialog_ = h_.window->configDialog();
        // Keys go to the active window only.
        EXPECT_TRUE(
            ViewerHarness::WaitFor([&] { return QApplication::activeWindow() == dialog_; }));
        return *dialog_;
    }
    SetupConfigDialog& dialog() const { return *dialog_; }

    template <typename T = QWidget>
    T* Control(int id) const {
        return static_cast<T*>(dialog_->Control(id));
    }
    QComboBox* List() const { return Control<QComboBox>(ID_SETUP_DVR_LIST); }
    QString Text(int id) const { return Control<QLineEdit>(id)->text(); }

    void Type(int id, const QString& text) const {
        auto* edit = Control<QLineEdit>(id);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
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

void PrintTo(const Stored& s, std::ostream* out) {
    *out << Utf16Text::ToUtf8(s.name) << ":" << s.port << "/" << s.connectType;
}

std::vector<Stored> StoreOf(ViewerController& controller) {
    std::vector<Stored> items;
    ConfigStore& store = *controller.store();
    for (int i = 0; i < store.Count(); ++i) {
        const DvrEntry& e = store.ItemAt(i)->entries.at(0);
        items.push_back({store.NameAt(i), e.port, e.connectType});
        EXPECT_EQ(e.name, store.NameAt(i));
    }
    return items;
}

const Stored kTemplate{u"NEW", 5400};

// What the user does once the dialog is open, and what the dialog and the list show then.
struct DialogCase {
    const char* name;
    std::vector<StoredDvr> dvrs;  // none: no setup.bin at all
    std::function<void(const DialogDriver&)> act;
    QStringList lines;
    int chosen;
    QString dvrName;
    QString address;
    QString port;
    bool staticIp;
    bool message;
    std::vector<Stored> stored;
};

class SetupConfigDialogTest : public ::testing::TestWithParam<DialogCase> {};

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
    EXPECT_EQ(StoreOf(h.controller()), c.stored);
}

const std::vector<StoredDvr> kShop = {{u"Shop", u"127.0.0.2", 5401}};
const std::vector<StoredDvr> kShopAndHome = {{u"Shop", u"127.0.0.2", 5401},
                                             {u"Home", u"127.0.0.3", 5402}};
const std::vector<StoredDvr> kByMac = {
    {u"Cam", u"127.0.0.4", 5403, CONNECT_MAC, u"127.0.0.5", u"0011AABBCCDD"}};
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
    EXPECT_EQ(label.pixelColor(label.width() - 1, 0), QColor(80, 80, 80));
    bool white = false;
    for (int y = 0; y < label.height() && !white; ++y) {
        for (int x = 0; x < label.width() && !white; ++x) {
            white = label.pixelColor(x, y) == QColor(Qt::white);
        }
    }
    EXPECT_TRUE(white);

    // No field takes more than setup.bin has room for.
    const QString long_(120, QLatin1Char('a'));
    for (int id : {ID_SETUP_NAME, ID_SETUP_ADDRESS, ID_SETUP_PORT, ID_SETUP_PASSWORD, ID_SETUP_MAC,
                   ID_SETUP_SERVER}) {
        d.Control<QLineEdit>(id)->setText(long_);
        EXPECT_EQ(d.Text(id).size(), 99) << id;
    }
}

// The dialog on each kind of screen: where its buttons go, and whether it scrolls.
struct ScreenCase {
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
    EXPECT_EQ(d.dialog().size(), c.screen);
    EXPECT_EQ(d.Control(ID_SETUP_ADD)->geometry(), c.add);
    EXPECT_EQ(d.Control(ID_SETUP_CANCEL)->geometry(), c.cancel);
    auto* area = d.dialog().findChild<QAbstractScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls);
}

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

    GetParam().close(d.dialog());
    EXPECT_FALSE(d.dialog().isVisible());
    EXPECT_EQ(h.Lines(ID_DVR_LIST), QStringList({"Shop", "Garage"}));
    EXPECT_EQ(h.FieldText(ID_DVR_FIELD), "Shop");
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

    testing::internal::CaptureStderr();
    h.Click(ID_CONNECT);
    EXPECT_EQ(h.Status(), Padded(StatusText::kDvrConnect));
    const bool failed = h.WaitForStatus(Padded(StatusText::kDvrDisconnect));
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(failed);
    EXPECT_NE(log.find("Far"), std::string::npos) << log;
    EXPECT_NE(log.find("70000 is not a TCP port"), std::string::npos) << log;
    EXPECT_TRUE(bystander.simulator().Viewers().empty());
    h.Click(ID_CONNECT);

    h.window->close();
    h.window.reset();
    DvrList list;
    ConfigStore store(AppPaths::ForHome(h.home.path()).SetupFile(), &list);
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.ItemAt(1)->entries[0].port, 70000);
}

}  // namespace
}  // namespace tavik::viewer
