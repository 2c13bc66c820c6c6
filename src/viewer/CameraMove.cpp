/*
 * Maps a camera button id to its press command on the link manager for the given connection and
 * camera. Pan and tilt calls pass a third argument of true, while focus and zoom calls take only
 * the connection and camera. Ids outside the nine camera buttons return false, so the caller can
 * route them elsewhere.
 */
#include "viewer/CameraMove.h"

#include "viewer/ControlId.h"

namespace tavik::viewer {

bool SendCameraMove(LinkManager& manager, uint32_t id, int button, int camera) {
    switch (button) {
        case ID_CAMERA_LEFT:
            manager.PanLeft(id, camera, true);
            return true;
        case ID_CAMERA_RIGHT:
            manager.PanRight(id, camera, true);
            return true;
        case ID_CAMERA_DOWN:
            manager.TiltDown(id, camera, true);
            return true;
        case ID_CAMERA_UP:
            manager.TiltUp(id, camera, true);
            return true;
        case ID_AUTO_FOCUS:
            manager.AutoFocus(id, camera);
            return true;
        case ID_ZOOM_IN:
            manager.ZoomIn(id, camera);
            return true;
        case ID_ZOOM_OUT:
            manager.ZoomOut(id, camera);
            return true;
        case ID_FOCUS_IN:
            manager.FocusIn(id, camera);
            return true;
        case ID_FOCUS_OUT:
            manager.FocusOut(id, camera);
            return true;
        // Any other control id, including 0, lands here and nothing is sent.
        default:
            return false;
    }
}

}  // namespace tavik::viewer
