// The main window's controls by their ids. Each widget's object name is its id
// as decimal text ("1001", ...), so tests and tools find it.
#pragma once

namespace tavik::viewer {

enum ControlId : int {
    ID_CONNECT = 1001,
    ID_VIDEO_AREA = 1005,
    ID_CAMERA_LEFT = 1006,
    ID_CONFIG = 1007,
    ID_DVR_FIELD = 1008,
    ID_CHANNEL_FIELD = 1009,
    ID_CAMERA_UP = 1010,
    ID_TOP_BAR = 1011,
    ID_CONTROL_PANEL = 1012,
    ID_STATUS_LINE = 1017,
    ID_CAMERA_RIGHT = 1023,
    ID_CAMERA_DOWN = 1024,
    ID_AUTO_FOCUS = 1025,
    ID_ZOOM_IN = 1026,
    ID_ZOOM_OUT = 1027,
    ID_FOCUS_IN = 1028,
    ID_FOCUS_OUT = 1029,
    ID_LISTEN = 1030,
    ID_TALK = 1031,
    ID_CAPTURE = 1032,
    ID_DVR_DROP = 1033,
    ID_CHANNEL_LIST = 1034,
    ID_CHANNEL_DROP = 1035,
    ID_DVR_LIST = 1036,
};

}  // namespace tavik::viewer
