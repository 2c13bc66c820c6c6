// The pan/tilt/zoom head behind one channel of the simulated DVR. Camera-control
// messages start and stop movements; the position follows from how long a movement
// has run, so the video source can sample it at any moment without a ticking thread.
#pragma once

#include <cstdint>

namespace tavik::sim {

// Where a camera looks at one moment. Pan and tilt run from -1 (far left, far down)
// to 1 (far right, far up), zoom from 1 (widest) to kMaxZoom, focus from -1 (near) to 1
// (far) with 0 sharp. The directions say what moves right now (-1, 0 or 1).
struct CameraView {
    double pan = 0;
    double tilt = 0;
    double zoom = 1;
    double focus = 0;
    int panDirection = 0;
    int tiltDirection = 0;
    int zoomDirection = 0;
    int focusDirection = 0;
};

class VirtualCamera {
public:
    static constexpr double kMaxZoom = 4;
    // Travel per second while a button is held.
    static constexpr double kPanTiltPerSecond = 0.5;
    static constexpr double kZoomPerSecond = 1.0;
    static constexpr double kFocusPerSecond = 0.5;

    // Actions and functions of a camera-control message.
    static constexpr uint8_t kActionMove = 1;
    static constexpr uint8_t kActionAutoFocus = 4;
    static constexpr uint8_t kActionStop = 99;

    // Applies one camera-control message at nowMs. Unknown actions and functions are
    // ignored, as a DVR ignores what its camera cannot do.
    void Apply(uint8_t action, uint8_t function, uint32_t nowMs);
    CameraView Sample(uint32_t nowMs) const;

private:
    // The position reached at nowMs, folded into view_ so a new movement starts there.
    void Settle(uint32_t nowMs);

    CameraView view_;
    uint32_t sinceMs_ = 0;  // when view_'s position was last settled
};

}  // namespace tavik::sim
