// The command a camera button (or the key standing for it) sends at its press, for the
// window and the wall alike; the release stops the camera (LinkSupervisor::StopCamera).
#pragma once

#include <cstdint>

#include "link/LinkManager.h"

namespace tavik::viewer {

// Sends the press command of camera button (ControlId) to camera on connection id; false
// for ids of other controls. Without a live link nothing goes out, which the caller need
// not know: the move runs until the release stops the camera.
bool SendCameraMove(LinkManager& manager, uint32_t id, int button, int camera);

}  // namespace tavik::viewer
