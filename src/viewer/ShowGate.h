// Whether a display's pictures are seen. While they are not (a wall tile hidden by another
// grid, an enlarged tile or a minimised wall), its display thread waits here instead of
// decoding and converting frames nobody would see; the link stays up meanwhile. Frames that
// came while it was closed are stale once it opens: they are decoded (the next ones refer to
// them) but not shown.
#pragma once

#include <cstdint>

#include "platform/Mutex.h"

namespace tavik::viewer {

class ShowGate {
public:
    // Any thread; opening wakes the display thread's wait.
    void Set(bool open);
    // Display thread: true at once while open; else waits until it opens (true), timeoutMs
    // passed or the calling worker's stop request is set (false).
    bool WaitOpen(uint32_t timeoutMs);
    // Whether a frame that arrived at arrivalMs (NowMs; 0: unknown) came before the gate
    // last opened.
    bool Stale(uint32_t arrivalMs);

private:
    Mutex lock_;
    bool open_ = true;       // lock_
    uint32_t openedMs_ = 0;  // lock_: when it last opened (NowMs); 0: never closed
};

}  // namespace tavik::viewer
