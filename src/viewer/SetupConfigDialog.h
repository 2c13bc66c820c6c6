// The configuration dialog: the user picks a DVR of the list, sees and changes its name,
// connect type, address, port, password, MAC and IP server, and adds, updates or deletes
// DVRs. The main window makes it once, at the first press of Config., and afterwards only
// shows it; it is modeless. Add, Update and Delete change the list in memory only; Cancel
// (and Enter, Escape or closing the window) has the main window refill its DVR list,
// saves setup.bin and hides the dialog, which keeps its state for the next showing.
//
// Its controls sit on the viewport of a scroll area that a ScrollHelper scrolls when the
// window is smaller than the layout. GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>

#include <cstdint>
#include <map>
#include <memory>

#include "config/ConfigStore.h"

namespace tavik::controls {
class ScrollHelper;
}

namespace tavik::viewer {

class SetupConfigDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* kCaption = "RODizirov_CONFIG";
    static constexpr const char* kNotAnInteger = "Please enter an integer.";

    // The dialog with all its controls, hidden, not yet tied to a list.
    explicit SetupConfigDialog(QWidget* mainWindow);
    ~SetupConfigDialog() override;

    // "Static IP" checked; store (the main window's, which outlives the dialog) is the
    // list edited from now on. The controls are laid out for a screen 480 pixels wide
    // (large) or for a small one, and the window is given the screen's size.
    void Initialise(ConfigStore* store, bool large, QSize screen);
    // Shows the dialog with its list refilled and the template "NEW" chosen.
    void ShowRefilled();

    // The control with this id (SetupConfigId), or null.
    QWidget* Control(int id) const;
    // The box telling that the port is not an integer; null until first needed.
    QMessageBox* notAnIntegerBox() const { return notAnInteger_; }

signals:
    // The dialog is closing; setup.bin is saved right after.
    void Closing();

public slots:
    // Enter, Escape and closing the window all do what Cancel does.
    void accept() override;
    void reject() override;

private:
    void BuildControls();
    void PlaceControls(bool large);
    // Reads the fields in order name, address, MAC, port, password, IP server; stops at
    // a port that is not an integer, with the message shown, and returns false.
    bool ReadControls();
    void WriteControls();
    // Empties the list, puts every name of the store in (the template first), selects
    // line select and loads it into the fields.
    void FillList(int select);
    // Loads the chosen line's DVR into the fields.
    void SelectionChanged();
    // 1 Static IP: MAC and IP server cannot be edited; anything else: MAC.
    void ShowConnectType(int32_t connectType);
    void Add();
    void Update();
    void Delete();
    void Close();
    void ShowNotAnInteger();

    QAbstractScrollArea* area_;
    std::unique_ptr<controls::ScrollHelper> scroller_;
    std::map<int, QWidget*> controls_;  // by SetupConfigId; children of area_'s viewport
    QComboBox* dvrList_ = nullptr;
    QRadioButton* staticIp_ = nullptr;
    QRadioButton* macType_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QLineEdit* addressEdit_ = nullptr;
    QLineEdit* portEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QLineEdit* macEdit_ = nullptr;
    QLineEdit* serverEdit_ = nullptr;
    QMessageBox* notAnInteger_ = nullptr;  // child; made at the first bad port
    ConfigStore* store_ = nullptr;         // the main window's

    // What the fields were last read into or written from.
    QString name_;
    QString address_;
    int32_t port_ = 0;
    QString mac_;
    QString password_;
    int32_t connectType_ = CONNECT_STATIC_IP;
    QString serverAddress_;
};

}  // namespace tavik::viewer
