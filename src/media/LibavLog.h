// libavcodec and libavformat report every damaged slice and every muxing remark on
// stderr; our own log says what matters. Quiets them once per process, unless our log
// is at debug level, where their remarks help.
#pragma once

namespace tavik {

void QuietLibavUnlessDebugging();

}  // namespace tavik
