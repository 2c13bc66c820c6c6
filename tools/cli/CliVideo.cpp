#include "CliVideo.h"

#include <chrono>

#include "link/DvrConnection.h"
#include "platform/Clock.h"

namespace tavik::cli {

DisplayStep RunDisplayStep(LinkManager& manager, uint32_t id, PictureInfo* picture) {
    DisplayStep step;
    const auto start = std::chrono::steady_clock::now();
    step.taken = manager.FetchFrame(id, picture);
    step.fetchMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    manager.SetKeyFrameWindow(id, kDisplayKeyFrameWindow);
    if (!step.taken) {
        SleepMs(10);
    }
    SleepMs(1);
    return step;
}

bool ParseChannel(const ParsedArgs& parsed, int* channel) {
    long value = 1;
    if (const auto text = parsed.Value("channel")) {
        if (!ParseInt(*text, 1, kMaxChannels, "--channel", &value)) {
            return false;
        }
    }
    *channel = static_cast<int>(value);
    return true;
}

}  // namespace tavik::cli
