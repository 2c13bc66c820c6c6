// The status-line texts of a supervised link for the window, in its manner: each padded
// with spaces to exactly kLength characters, so a shorter one covers all of a longer one
// shown before it.
#pragma once

#include <string>

#include "link/LinkSupervisor.h"

namespace tavik {

struct ReconnectStatus {
    static constexpr int kLength = 42;

    // The text for report, or an empty one where the window says it with a text of its
    // own: being connected (first or again: it waits for the image) and not reached.
    static std::string Text(const LinkSupervisor::Report& report);
};

}  // namespace tavik
