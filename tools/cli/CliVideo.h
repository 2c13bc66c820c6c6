// The viewer's display loop without the drawing, for the video commands of tavik-cli:
// they receive and decode exactly as the window does, so what they report is what the
// window would show.
#pragma once

#include <cstdint>

#include "CliArgs.h"
#include "CliLink.h"
#include "link/LinkManager.h"
#include "media/PictureBuffer.h"
#include "media/PictureInfo.h"

namespace tavik::cli {

// The key-frame window the window sets after each presentation attempt.
inline constexpr int32_t kDisplayKeyFrameWindow = 12;

struct DisplayStep {
    bool taken = false;  // a frame was taken from the queue (and handed to the decoder)
    double fetchMs = 0;  // how long FetchFrame took
};

// One pass of the display loop: FetchFrame into picture and its rows, then
// SetKeyFrameWindow(12) whatever it returned; when nothing was taken, a wait of at most
// waitMs for the frame queue to hold two frames, so that the next pass has one to take.
// A taken frame ends the pass at once: a backlog drains without pauses.
DisplayStep RunDisplayStep(LinkManager& manager, uint32_t id, PictureInfo* picture,
                           PictureBuffer* rows, uint32_t waitMs);

// Reads "--channel N" (default 1) into *channel; false with a message when out of range.
bool ParseChannel(const ParsedArgs& parsed, int* channel);

// Connects and logs in, then selects channel. kExitOk, else the exit code with a
// message on stderr; a channel the DVR does not have is kExitFailure.
int ConnectToChannel(CliLink& link, const HostPort& target, uint32_t replyTimeoutMs, int channel);

}  // namespace tavik::cli
