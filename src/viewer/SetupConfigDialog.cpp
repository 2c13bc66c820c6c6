/*
 * Builds the configuration dialog's widgets from the template table, lays them out in one of two
 * sizes, and moves DVR data between the fields, the name_ and related members, and the main
 * window's ConfigStore. The constructor builds and wires everything. Initialise then supplies a
 * store and a size; until a store is set, every list action returns at once. ReadControls copies
 * fields into members, WriteControls copies members into fields, and SelectionChanged fills the
 * members from the store's first entry under the chosen name. Add, Update and Delete edit the
 * store and then refill the list through FillList, and Close saves the store.
 */
#include "viewer/SetupConfigDialog.h"

#include <QFont>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

#include "config/DvrEntry.h"
#include "controls/ScrollHelper.h"
#include "controls/SkinButton.h"
#include "platform/Log.h"
#include "viewer/SetupConfigTemplate.h"
#include "viewer/Utf16QString.h"

namespace tavik::viewer {

namespace {

// The viewport's Window colour, painted behind the labels.
const QColor kBackground(80, 80, 80);
// Text heights that fit the layouts' 30- and 18-pixel rows, and in the small one a
// radio button's mark and text in its 60 pixels.
constexpr int kLargeFontPixels = 16;
constexpr int kSmallFontPixels = 10;

// Copies the rectangle field by field; QRect takes left, top, width and height in that same order.
QRect ToRect(const LayoutRect& r) {
    return QRect(r.left, r.top, r.width, r.height);
}

}  // namespace

// area_ and every control are Qt children of the dialog and are deleted with it, while scroller_
// is owned through the unique_ptr.
SetupConfigDialog::SetupConfigDialog(QWidget* mainWindow)
    : QDialog(mainWindow),
      area_(new QAbstractScrollArea(this)),
      scroller_(std::make_unique<controls::ScrollHelper>()) {
    setWindowTitle(QString::fromLatin1(kCaption));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(area_);
    // With no frame, the placement rectangles count from the viewport's own corner.
    area_->setFrameShape(QFrame::NoFrame);
    // Grey ground and white labels; edits and lists keep their usual colours.
    QWidget* viewport = area_->viewport();
    QPalette palette = viewport->palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::WindowText, Qt::white);
    viewport->setPalette(palette);
    viewport->setBackgroundRole(QPalette::Window);
    // Without autofill the viewport would not paint its Window colour, and the white labels would
    // stand on whatever lies beneath.
    viewport->setAutoFillBackground(true);
    BuildControls();
    scroller_->Attach(area_);
    // Each of the three keys gets its own shortcut on the dialog, and all of them end in Close.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // Before the focused field sees the key: an editable list would take Enter.
        connect(new QShortcut(QKeySequence(key), this), &QShortcut::activated, this,
                &SetupConfigDialog::Close);
    }
    // The first fill shows the members' defaults: empty texts and port 0.
    WriteControls();
}

SetupConfigDialog::~SetupConfigDialog() {
    // Detaches before the member destructors destroy scroller_; area_ is deleted later, with the
    // QDialog base's children.
    scroller_->Attach(nullptr);
}

// Makes one widget per template row, as a viewport child keyed by id in controls_, then keeps
// typed pointers to the widgets it reads and writes later. The static_casts depend on each id's
// kind in the table, and controls_.at throws if an id was not built.
void SetupConfigDialog::BuildControls() {
    QWidget* viewport = area_->viewport();
    for (const SetupControlTemplate& t : SetupConfigTemplate()) {
        const QString text = QString::fromLatin1(t.text);
        QWidget* widget = nullptr;
        switch (t.kind) {
            case SetupControlKind::Label: {
                auto* label = new QLabel(text, viewport);
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
                widget = label;
                break;
            }
            case SetupControlKind::ComboBox: {
                auto* combo = new QComboBox(viewport);
                combo->setEditable(true);
                // The typed text names nothing; only a chosen line counts.
                combo->setInsertPolicy(QComboBox::NoInsert);
                combo->lineEdit()->setMaxLength(static_cast<int>(DvrEntry::kMaxTextUnits));
                widget = combo;
                break;
            }
            case SetupControlKind::Radio: {
                auto* radio = new QRadioButton(text, viewport);
                radio->setLayoutDirection(Qt::RightToLeft);  // text left of the mark
                widget = radio;
                break;
            }
            case SetupControlKind::Edit: {
                auto* edit = new QLineEdit(viewport);
                // setup.bin has room for no more.
                edit->setMaxLength(static_cast<int>(DvrEntry::kMaxTextUnits));
                if (t.password) {
                    edit->setEchoMode(QLineEdit::Password);
                }
                widget = edit;
                break;
            }
            case SetupControlKind::Button: {
                auto* button = new controls::SkinButton(text, viewport);
                // A button that never becomes the default leaves Enter to the shortcuts.
                button->setAutoDefault(false);
                widget = button;
                break;
            }
        }
        // For example, Add's object name is "1006".
        widget->setObjectName(QString::number(t.id));
        controls_[t.id] = widget;
    }
    dvrList_ = static_cast<QComboBox*>(controls_.at(ID_SETUP_DVR_LIST));
    staticIp_ = static_cast<QRadioButton*>(controls_.at(ID_SETUP_STATIC_IP));
    macType_ = static_cast<QRadioButton*>(controls_.at(ID_SETUP_MAC_TYPE));
    nameEdit_ = static_cast<QLineEdit*>(controls_.at(ID_SETUP_NAME));
    addressEdit_ = static_cast<QLineEdit*>(controls_.at(ID_SETUP_ADDRESS));
    portEdit_ = static_cast<QLineEdit*>(controls_.at(ID_SETUP_PORT));
    passwordEdit_ = static_cast<QLineEdit*>(controls_.at(ID_SETUP_PASSWORD));
    macEdit_ = static_cast<QLineEdit*>(controls_.at(ID_SETUP_MAC));
    serverEdit_ = static_cast<QLineEdit*>(controls_.at(ID_SETUP_SERVER));

    // A line chosen by the user; the dialog's own refills load their line themselves.
    connect(dvrList_, &QComboBox::activated, this, &SetupConfigDialog::SelectionChanged);
    // A click shows the type and enables or disables the MAC and server fields; Add and Update
    // save the type through connectType_.
    connect(staticIp_, &QRadioButton::clicked, this,
            [this] { ShowConnectType(CONNECT_STATIC_IP); });
    connect(macType_, &QRadioButton::clicked, this, [this] { ShowConnectType(CONNECT_MAC); });
    // Connects a button's clicked signal to a member function, dropping the signal's bool
    // argument.
    const auto onClick = [this](int id, void (SetupConfigDialog::*action)()) {
        connect(static_cast<QPushButton*>(controls_.at(id)), &QPushButton::clicked, this,
                [this, action] { (this->*action)(); });
    };
    onClick(ID_SETUP_ADD, &SetupConfigDialog::Add);
    onClick(ID_SETUP_UPDATE, &SetupConfigDialog::Update);
    onClick(ID_SETUP_DELETE, &SetupConfigDialog::Delete);
    onClick(ID_SETUP_CANCEL, &SetupConfigDialog::Close);
}

void SetupConfigDialog::Initialise(ConfigStore* store, bool large, QSize screen) {
    // setChecked does not emit clicked, so the enabled state of the MAC and server fields is left
    // to the next ShowConnectType call, such as the one made when ShowRefilled loads a line.
    staticIp_->setChecked(true);
    connectType_ = CONNECT_STATIC_IP;
    store_ = store;
    resize(screen);
    PlaceControls(large);
}

// The font is set on the viewport first so the children inherit the new size. For example, large
// gives 16-pixel text on a 240 x 600 scroll area, and small gives 10-pixel text on 240 x 300.
void SetupConfigDialog::PlaceControls(bool large) {
    QFont font = area_->viewport()->font();
    font.setPixelSize(large ? kLargeFontPixels : kSmallFontPixels);
    area_->viewport()->setFont(font);
    for (const SetupControlPlacement& p : SetupConfigPlacements()) {
        controls_.at(p.id)->setGeometry(ToRect(large ? p.large : p.small));
    }
    scroller_->SetDisplaySize(kSetupDisplayWidth,
                              large ? kSetupLargeDisplayHeight : kSetupSmallDisplayHeight);
}

// raise and activateWindow bring back to the front a dialog that was only hidden.
void SetupConfigDialog::ShowRefilled() {
    show();
    raise();
    activateWindow();
    FillList(0);
}

// Uses find rather than at, so an unknown id gives null instead of throwing.
QWidget* SetupConfigDialog::Control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// Fields read before a bad port are kept. For example, port "12a" updates name_, address_ and
// mac_, while password_ and serverAddress_ keep their old values.
bool SetupConfigDialog::ReadControls() {
    name_ = nameEdit_->text();
    address_ = addressEdit_->text();
    mac_ = macEdit_->text();
    bool integer = false;
    // Trimming lets " 8000 " read as 8000; with base 10, "0x1F" and an empty field both fail.
    const int port = portEdit_->text().trimmed().toInt(&integer, 10);
    if (!integer) {
        ShowNotAnInteger();
        return false;
    }
    port_ = port;
    password_ = passwordEdit_->text();
    serverAddress_ = serverEdit_->text();
    return true;
}

void SetupConfigDialog::WriteControls() {
    nameEdit_->setText(name_);
    addressEdit_->setText(address_);
    portEdit_->setText(QString::number(port_));
    macEdit_->setText(mac_);
    passwordEdit_->setText(password_);
    serverEdit_->setText(serverAddress_);
}

// One box is made and then reused for every later bad port.
void SetupConfigDialog::ShowNotAnInteger() {
    if (notAnInteger_ == nullptr) {
        notAnInteger_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Tavik Viewer"),
                                        QString::fromLatin1(kNotAnInteger), QMessageBox::Ok, this);
    }
    // Modal to the windows beneath it, without a nested event loop here.
    notAnInteger_->open();
}

void SetupConfigDialog::FillList(int select) {
    if (store_ == nullptr) {
        return;
    }
    // Only for the message: the chosen line's values replace the fields below anyway.
    ReadControls();
    // setCurrentIndex does not emit activated, so SelectionChanged is called by hand after the
    // list is rebuilt in store order.
    dvrList_->clear();
    for (int i = 0; i < store_->Count(); ++i) {
        dvrList_->addItem(FromUtf16(store_->NameAt(i)));
    }
    dvrList_->setCurrentIndex(select);
    SelectionChanged();
}

// Looks the line up by its text, not its position. A missing name, a missing store or an item with
// no entries leaves both members and fields unchanged.
void SetupConfigDialog::SelectionChanged() {
    const int line = dvrList_->currentIndex();
    int index = 0;
    if (line < 0 || store_ == nullptr ||
        !store_->FindIndex(ToUtf16(dvrList_->itemText(line)), &index)) {
        return;
    }
    const DvrListItem* item = store_->ItemAt(index);
    if (item->entries.empty()) {
        return;
    }
    // The first item of that name, which is not always the line's own.
    const DvrEntry& entry = item->entries[0];
    name_ = dvrList_->itemText(line);
    // Any type other than Static IP is shown as MAC.
    ShowConnectType(entry.connectType == CONNECT_STATIC_IP ? CONNECT_STATIC_IP : CONNECT_MAC);
    address_ = FromUtf16(entry.address);
    serverAddress_ = FromUtf16(entry.serverAddress);
    mac_ = FromUtf16(entry.mac);
    port_ = entry.port;
    password_ = FromUtf16(entry.password);
    WriteControls();
}

// The radio and connectType_ are set together, so Add and Update save the type that is shown.
void SetupConfigDialog::ShowConnectType(int32_t connectType) {
    const bool byMac = connectType != CONNECT_STATIC_IP;
    (byMac ? macType_ : staticIp_)->setChecked(true);
    macEdit_->setEnabled(byMac);
    serverEdit_->setEnabled(byMac);
    connectType_ = connectType;
}

void SetupConfigDialog::Add() {
    // A bad port stops here with the message shown, and nothing is added.
    if (store_ == nullptr || !ReadControls()) {
        return;
    }
    // The store turns an empty name into "NEW", a taken one into name_01 .. name_29, and
    // keeps the port's low 16 bits.
    if (store_->Add(ToUtf16(name_), ToUtf16(address_), ToUtf16(serverAddress_), ToUtf16(mac_),
                    port_, u"", ToUtf16(password_), connectType_) < 0) {
        LogError("viewer: the DVR %s was not added: the list is full or the name too long",
                 name_.toUtf8().constData());
    }
    FillList(0);
}

// Rewrites in place, through the pointer ItemAt returns, the first entry of the store item named
// by the chosen line's text, then refills the list and reselects the same line number.
void SetupConfigDialog::Update() {
    if (store_ == nullptr || !ReadControls()) {
        return;
    }
    const int line = dvrList_->currentIndex();
    if (line < 0) {
        return;
    }
    const std::u16string chosen = ToUtf16(dvrList_->itemText(line));
    int index = 0;
    // The template and names no longer in the list stay as they are. The new name may be
    // empty or another DVR's; the whole port is kept.
    if (store_->IsEditableName(chosen) && store_->FindIndex(chosen, &index) &&
        !store_->ItemAt(index)->entries.empty()) {
        DvrListItem& item = *store_->ItemAt(index);
        DvrEntry& entry = item.entries[0];
        item.name = ToUtf16(name_);
        entry.name = item.name;
        entry.address = ToUtf16(address_);
        entry.serverAddress = ToUtf16(serverAddress_);
        entry.mac = ToUtf16(mac_);
        entry.port = port_;
        entry.password = ToUtf16(password_);
        entry.connectType = connectType_;
    }
    FillList(line);
}

void SetupConfigDialog::Delete() {
    const int line = dvrList_->currentIndex();
    if (store_ == nullptr || line < 0) {
        return;
    }
    // "NEW" is refused there.
    store_->RemoveByName(ToUtf16(dvrList_->itemText(line)));
    FillList(0);
}

void SetupConfigDialog::Close() {
    // Receivers of Closing run before the save; WriteControls then puts the members back into the
    // fields, dropping typed text that was never read, so the next showing starts from the
    // members.
    emit Closing();
    if (store_ != nullptr) {
        store_->Save();
    }
    WriteControls();
    hide();
}

void SetupConfigDialog::accept() {
    // Both overrides skip QDialog's own accept and reject and run Close's save and hide instead.
    Close();
}

void SetupConfigDialog::reject() {
    Close();
}

}  // namespace tavik::viewer
