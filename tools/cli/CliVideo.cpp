/*
 * Holds the helpers that the video commands share: one timed step of the display loop, the
 * --channel option, and connecting to a chosen channel. RunDisplayStep must be called again and
 * again with the same picture and rows. ConnectToChannel checks the requested channel against the
 * count the DVR reported before selecting it.
 */
#include "CliVideo.h"

#include <chrono>
#include <string>

#include "link/DvrConnection.h"

namespace tavik::cli {

DisplayStep RunDisplayStep(LinkManager& manager, uint32_t id, PictureInfo* picture,
                           PictureBuffer* rows, uint32_t waitMs) {
    DisplayStep step;
    // steady_clock is used so that changes to the wall clock cannot distort fetchMs; only the
    // FetchFrame call itself is timed, in milliseconds.
    const auto start = std::chrono::steady_clock::now();
    step.taken = manager.FetchFrame(id, picture, rows);
    step.fetchMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    manager.SetKeyFrameWindow(id, kDisplayKeyFrameWindow);
    if (!step.taken) {
        // The wait runs only on an empty pass; a taken frame returns immediately so the next pass
        // can take the next queued frame.
        manager.WaitForFrames(id, waitMs);
    }
    return step;
}

bool ParseChannel(const ParsedArgs& parsed, int* channel) {
    long value = 1;
    if (const auto text = parsed.Value("channel")) {
        // kMaxChannels only bounds the option text; the DVR's real channel count is checked after
        // login, in ConnectToChannel.
        if (!ParseInt(*text, 1, kMaxChannels, "--channel", &value)) {
            return false;
        }
    }
    *channel = static_cast<int>(value);
    return true;
}

int ConnectToChannel(CliLink& link, const HostPort& target, uint32_t replyTimeoutMs, int channel) {
    const int result = link.ConnectAndLogIn(target, replyTimeoutMs);
    if (result != kExitOk) {
        return result;
    }
    const int channels = link.status().channelCount;
    // For example, a DVR reporting 4 channels with --channel 8 fails here, before SelectChannel is
    // called.
    if (channel > channels) {
        PrintError("the DVR has " + std::to_string(channels) + " channels; there is no channel " +
                   std::to_string(channel));
        return kExitFailure;
    }
    link.manager().SelectChannel(link.id(), channel);
    return kExitOk;
}

}  // namespace tavik::cli
