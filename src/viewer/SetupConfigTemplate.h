// The configuration dialog's controls as the dialog builds them (id, kind, text, style,
// in creation order), and where each goes in the large and the small layout. Widgets'
// object names are their ids as decimal text, as in the main window.
#pragma once

#include <span>

#include "viewer/ScreenLayout.h"

namespace tavik::viewer {

enum SetupConfigId : int {
    ID_SETUP_NAME = 1005,
    ID_SETUP_ADD = 1006,
    ID_SETUP_PORT = 1007,
    ID_SETUP_ADDRESS = 1008,
    ID_SETUP_MAC = 1009,
    ID_SETUP_CANCEL = 1010,
    ID_SETUP_PASSWORD = 1011,
    ID_SETUP_DELETE = 1012,
    ID_SETUP_UPDATE = 1013,
    ID_SETUP_SERVER = 1014,
    ID_SETUP_DVR_LIST = 1015,
    ID_SETUP_NAME_LABEL = 1016,
    ID_SETUP_TYPE_LABEL = 1017,
    ID_SETUP_LIST_LABEL = 1018,
    ID_SETUP_ADDRESS_LABEL = 1019,
    ID_SETUP_PORT_LABEL = 1020,
    ID_SETUP_MAC_LABEL = 1021,
    ID_SETUP_PASSWORD_LABEL = 1022,
    ID_SETUP_SERVER_LABEL = 1023,
    ID_SETUP_STATIC_IP = 1035,
    ID_SETUP_MAC_TYPE = 1036,
};

enum class SetupControlKind {
    Label,     // white text on the dialog's grey
    ComboBox,  // editable drop-down list
    Radio,     // automatic radio button, text left of the mark
    Edit,      // one-line text field
    Button,    // a SkinButton with its text and no icon
};

struct SetupControlTemplate {
    int id;
    SetupControlKind kind;
    const char* text;  // shown as it stands, trailing blanks and all
    bool password;     // an edit that hides its characters
};

struct SetupControlPlacement {
    int id;
    LayoutRect large;  // screens 480 pixels wide
    LayoutRect small;  // every other screen
};

std::span<const SetupControlTemplate> SetupConfigTemplate();
// In the order the dialog moves them.
std::span<const SetupControlPlacement> SetupConfigPlacements();

// The area the controls are laid out on, which the dialog scrolls when it is smaller.
inline constexpr int kSetupDisplayWidth = 240;
inline constexpr int kSetupLargeDisplayHeight = 600;
inline constexpr int kSetupSmallDisplayHeight = 300;

}  // namespace tavik::viewer
