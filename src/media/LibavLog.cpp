/*
 * Lowers libav's log threshold to fatal-only, at most once per process through call_once, when our
 * log level is below debug.
 */
#include "media/LibavLog.h"

#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/Log.h"

namespace tavik {

void QuietLibavUnlessDebugging() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (GetLogLevel() < LogLevel::Debug) {
            av_log_set_level(AV_LOG_FATAL);
        }
    });
}

}  // namespace tavik
