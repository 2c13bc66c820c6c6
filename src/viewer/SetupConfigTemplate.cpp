/*
 * Holds the dialog's control table and placement table as constant arrays and returns each as a
 * span over static storage, so a caller may keep the span. BuildControls walks the first table in
 * order to create the widgets, and PlaceControls walks the second to move them, looking each id up
 * among the built widgets. Both tables list the same twenty-one ids. The field rows of the small
 * layout step 20 pixels apart (75, 95, 115 and on), and those of the large layout mostly step 40
 * (140, 180, 220 and on).
 */
#include "viewer/SetupConfigTemplate.h"

namespace tavik::viewer {

namespace {

using K = SetupControlKind;

// Each row gives id, kind, text and the password flag; only the password edit sets that flag, and
// the blanks inside the texts are shown as they stand.
constexpr SetupControlTemplate kControls[] = {
    {ID_SETUP_LIST_LABEL, K::Label, "DVR LIST  ", false},
    {ID_SETUP_DVR_LIST, K::ComboBox, "", false},
    {ID_SETUP_TYPE_LABEL, K::Label, "Connect Type", false},
    {ID_SETUP_STATIC_IP, K::Radio, "Static IP", false},
    {ID_SETUP_MAC_TYPE, K::Radio, "MAC", false},
    {ID_SETUP_NAME_LABEL, K::Label, "DVR NAME  ", false},
    {ID_SETUP_NAME, K::Edit, "", false},
    {ID_SETUP_ADDRESS_LABEL, K::Label, "Static IP", false},
    {ID_SETUP_ADDRESS, K::Edit, "", false},
    {ID_SETUP_PORT_LABEL, K::Label, "PORT          ", false},
    {ID_SETUP_PORT, K::Edit, "", false},
    {ID_SETUP_PASSWORD_LABEL, K::Label, "PASS          ", false},
    {ID_SETUP_PASSWORD, K::Edit, "", true},
    {ID_SETUP_MAC_LABEL, K::Label, "MAC           ", false},
    {ID_SETUP_MAC, K::Edit, "", false},
    {ID_SETUP_SERVER_LABEL, K::Label, "Server IP", false},
    {ID_SETUP_SERVER, K::Edit, "", false},
    {ID_SETUP_ADD, K::Button, "Add", false},
    {ID_SETUP_UPDATE, K::Button, "Update", false},
    {ID_SETUP_DELETE, K::Button, "Delete", false},
    {ID_SETUP_CANCEL, K::Button, "Cancel", false},
};

// clang-format off
constexpr SetupControlPlacement kPlacements[] = {
    {ID_SETUP_LIST_LABEL,     {25, 30, 140, 30},   {7, 15, 70, 18}},
    {ID_SETUP_TYPE_LABEL,     {25, 90, 140, 30},   {5, 50, 70, 18}},
    {ID_SETUP_NAME_LABEL,     {25, 140, 140, 30},  {7, 75, 70, 18}},
    {ID_SETUP_ADDRESS_LABEL,  {25, 180, 140, 30},  {7, 95, 70, 18}},
    {ID_SETUP_PORT_LABEL,     {25, 220, 140, 30},  {7, 115, 70, 18}},
    {ID_SETUP_PASSWORD_LABEL, {25, 260, 140, 30},  {7, 135, 70, 18}},
    {ID_SETUP_MAC_LABEL,      {25, 300, 140, 30},  {7, 155, 70, 18}},
    {ID_SETUP_SERVER_LABEL,   {25, 350, 140, 30},  {7, 175, 70, 18}},
    {ID_SETUP_DVR_LIST,       {175, 30, 220, 26},  {80, 15, 130, 18}},
    {ID_SETUP_STATIC_IP,      {175, 90, 125, 30},  {80, 50, 60, 18}},
    {ID_SETUP_MAC_TYPE,       {305, 90, 85, 30},   {157, 50, 55, 18}},
    {ID_SETUP_NAME,           {175, 140, 200, 30}, {80, 75, 130, 18}},
    {ID_SETUP_ADDRESS,        {175, 180, 200, 30}, {80, 95, 130, 18}},
    {ID_SETUP_PORT,           {175, 220, 200, 30}, {80, 115, 130, 18}},
    {ID_SETUP_PASSWORD,       {175, 260, 200, 30}, {80, 135, 130, 18}},
    {ID_SETUP_MAC,            {175, 300, 200, 30}, {80, 155, 130, 18}},
    {ID_SETUP_SERVER,         {175, 350, 200, 30}, {80, 175, 130, 18}},
    {ID_SETUP_ADD,            {20, 410, 85, 30},   {10, 205, 42, 18}},
    {ID_SETUP_UPDATE,         {115, 410, 85, 30},  {60, 205, 42, 18}},
    {ID_SETUP_DELETE,         {210, 410, 85, 30},  {110, 205, 42, 18}},
    {ID_SETUP_CANCEL,         {305, 410, 85, 30},  {160, 205, 42, 18}},
};
// clang-format on

}  // namespace

// A span over all twenty-one rows, in creation order.
std::span<const SetupControlTemplate> SetupConfigTemplate() {
    return kControls;
}

std::span<const SetupControlPlacement> SetupConfigPlacements() {
    return kPlacements;
}

}  // namespace tavik::viewer
