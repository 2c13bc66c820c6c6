// The screen mode and the strip sizes that go with it, chosen once from the screen size.
#pragma once

#include <cstdint>

namespace tavik::viewer {

// 2: 480 x 800, 1: 480 x 640, 3: 240 x 400, 0: 240 x 320 and every other size.
using ScreenMode = int32_t;

struct ScreenMetrics {
    int32_t topBarHeight = 0;
    int32_t statusHeight = 0;
    int32_t fontHeight = 0;  // pixel height of the status line's font
    int32_t topOffset = 0;   // where the top bar starts; above the window on 240 x 320
    int32_t videoHeight = 0;
    int32_t videoWidth = 0;
};

}  // namespace tavik::viewer
