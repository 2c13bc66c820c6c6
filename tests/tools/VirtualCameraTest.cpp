/*
 * Tests the simulator's virtual pan-tilt-zoom camera against its millisecond clock. Apply takes an
 * action, a function number and a time, and Sample gives the view at a later time. The view moves
 * from the press at a fixed rate per second, and the expected values below follow from rate times
 * elapsed time, clamped at the limits. Each test uses a fresh camera, covering held moves, a stop,
 * the travel limits, auto-focus and a wrapping 32-bit clock.
 */
#include "dvr-sim/VirtualCamera.h"

#include <gtest/gtest.h>

namespace tavik::sim {
namespace {

struct MoveCase {
    uint8_t function;
    CameraView expected;  // one second after the press
};

class VirtualCameraMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(VirtualCameraMoves, HeldButtonMovesAtItsRate) {
    VirtualCamera camera;
    // Pressed at 1000 ms and sampled at 2000 ms gives exactly one second of movement, so each
    // expected view is the rest view plus one second at that function's rate.
    camera.Apply(VirtualCamera::kActionMove, GetParam().function, 1000);
    const CameraView v = camera.Sample(2000);
    const CameraView& e = GetParam().expected;
    EXPECT_DOUBLE_EQ(v.pan, e.pan);
    EXPECT_DOUBLE_EQ(v.tilt, e.tilt);
    EXPECT_DOUBLE_EQ(v.zoom, e.zoom);
    EXPECT_DOUBLE_EQ(v.focus, e.focus);
}

CameraView View(double pan, double tilt, double zoom, double focus) {
    CameraView v;
    v.pan = pan;
    v.tilt = tilt;
    v.zoom = zoom;
    v.focus = focus;
    return v;
}

// The rest view is pan 0, tilt 0, zoom 1, focus 0. Pan, tilt and focus move 0.5 a second, and zoom
// goes from 1 to 2 in the second. Zoom out stays at 1 because that is already the widest, and
// function 8 changes nothing.
INSTANTIATE_TEST_SUITE_P(Functions, VirtualCameraMoves,
                         ::testing::Values(MoveCase{0, View(-0.5, 0, 1, 0)},  // pan left
                                           MoveCase{1, View(0.5, 0, 1, 0)},   // pan right
                                           MoveCase{2, View(0, -0.5, 1, 0)},  // tilt down
                                           MoveCase{3, View(0, 0.5, 1, 0)},   // tilt up
                                           MoveCase{4, View(0, 0, 2, 0)},     // zoom +
                                           MoveCase{5, View(0, 0, 1, 0)},     // zoom - at widest
                                           MoveCase{6, View(0, 0, 1, 0.5)},   // focus +
                                           MoveCase{7, View(0, 0, 1, -0.5)},  // focus -
                                           MoveCase{8, View(0, 0, 1, 0)}));   // unknown

TEST(VirtualCamera, StopFreezesWhereTheMovementGot) {
    VirtualCamera camera;
    // Pan right and tilt up both start at 0, and the stop at 500 ms freezes both: 0.5 a second for
    // 0.5 s gives 0.25. The sample at 5000 ms shows no further travel and both directions cleared.
    camera.Apply(VirtualCamera::kActionMove, 1, 0);
    camera.Apply(VirtualCamera::kActionMove, 3, 0);
    camera.Apply(VirtualCamera::kActionStop, 0, 500);
    const CameraView v = camera.Sample(5000);
    EXPECT_DOUBLE_EQ(v.pan, 0.25);
    EXPECT_DOUBLE_EQ(v.tilt, 0.25);
    EXPECT_EQ(v.panDirection, 0);
    EXPECT_EQ(v.tiltDirection, 0);
}

TEST(VirtualCamera, TravelEndsAtTheLimits) {
    VirtualCamera camera;
    // Sixty seconds at 0.5 a second would take pan to -30, so -1 here is the clamp, and zoom is
    // likewise held at kMaxZoom.
    camera.Apply(VirtualCamera::kActionMove, 0, 0);
    camera.Apply(VirtualCamera::kActionMove, 4, 0);
    const CameraView v = camera.Sample(60000);
    EXPECT_DOUBLE_EQ(v.pan, -1);
    EXPECT_DOUBLE_EQ(v.zoom, VirtualCamera::kMaxZoom);
}

TEST(VirtualCamera, AutoFocusMakesThePictureSharp) {
    VirtualCamera camera;
    // Focus moves up from 0 for one second. Auto-focus at 1000 ms must have brought it back to 0
    // and stopped its movement by 3000 ms.
    camera.Apply(VirtualCamera::kActionMove, 6, 0);
    camera.Apply(VirtualCamera::kActionAutoFocus, 0, 1000);
    const CameraView v = camera.Sample(3000);
    EXPECT_DOUBLE_EQ(v.focus, 0);
    EXPECT_EQ(v.focusDirection, 0);
}

TEST(VirtualCamera, MovementSurvivesTheMillisecondClockWrapping) {
    VirtualCamera camera;
    // The press is 256 ms before the 32-bit counter wraps and the sample is 256 ms after it.
    // Unsigned subtraction therefore gives 512 ms, and pan comes out near 0.256, within the
    // tolerance.
    camera.Apply(VirtualCamera::kActionMove, 1, 0xFFFFFF00u);
    EXPECT_NEAR(camera.Sample(0x00000100u).pan, 0.5 * 0.511, 0.001);
}

}  // namespace
}  // namespace tavik::sim
