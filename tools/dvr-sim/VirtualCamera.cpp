/*
 * Works out the camera's position lazily: Sample moves the last settled view on by the elapsed
 * time at each moving axis's rate and clamps it to that axis's range. Apply first settles that
 * position into view_ and restarts the clock, then changes directions, so each new movement starts
 * where the old one got to.
 */
#include "VirtualCamera.h"

#include <algorithm>

#include "platform/Clock.h"

namespace tavik::sim {

namespace {

// A direction of 0 leaves the value as it is; for example, pan 0.8 moving right at 0.5 per second
// for 1 s gives 1.3, clamped to 1.
double Advance(double value, int direction, double perSecond, double seconds, double low,
               double high) {
    return std::clamp(value + direction * perSecond * seconds, low, high);
}

}  // namespace

CameraView VirtualCamera::Sample(uint32_t nowMs) const {
    CameraView v = view_;
    const double seconds = ElapsedMs(sinceMs_, nowMs) / 1000.0;
    v.pan = Advance(v.pan, v.panDirection, kPanTiltPerSecond, seconds, -1, 1);
    v.tilt = Advance(v.tilt, v.tiltDirection, kPanTiltPerSecond, seconds, -1, 1);
    v.zoom = Advance(v.zoom, v.zoomDirection, kZoomPerSecond, seconds, 1, kMaxZoom);
    v.focus = Advance(v.focus, v.focusDirection, kFocusPerSecond, seconds, -1, 1);
    return v;
}

void VirtualCamera::Settle(uint32_t nowMs) {
    view_ = Sample(nowMs);
    sinceMs_ = nowMs;
}

void VirtualCamera::Apply(uint8_t action, uint8_t function, uint32_t nowMs) {
    // Settling first counts the time already moved under the old directions before they change.
    Settle(nowMs);
    if (action == kActionStop) {
        view_.panDirection = view_.tiltDirection = view_.zoomDirection = view_.focusDirection = 0;
        return;
    }
    if (action == kActionAutoFocus) {
        view_.focusDirection = 0;
        // Auto focus snaps focus to sharp and stops only the focus movement, so pan, tilt and zoom
        // keep running.
        view_.focus = 0;
        return;
    }
    if (action != kActionMove) {
        return;
    }
    // Each function sets one axis and leaves the others moving, and the opposite button reverses
    // it; only the stop action halts everything.
    switch (function) {
        case 0:
            view_.panDirection = -1;
            break;
        case 1:
            view_.panDirection = 1;
            break;
        case 2:
            view_.tiltDirection = -1;
            break;
        case 3:
            view_.tiltDirection = 1;
            break;
        case 4:
            view_.zoomDirection = 1;
            break;
        case 5:
            view_.zoomDirection = -1;
            break;
        case 6:
            view_.focusDirection = 1;
            break;
        case 7:
            view_.focusDirection = -1;
            break;
        default:
            break;
    }
}

}  // namespace tavik::sim
