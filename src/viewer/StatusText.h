// The fixed texts of the status line. Each is shown padded with spaces to exactly
// kLength characters, so a shorter text covers all of a longer one shown before it.
#pragma once

#include <string>

namespace tavik::viewer {

struct StatusText {
    static constexpr int kLength = 42;

    static constexpr const char* kReady = "Ready...";
    static constexpr const char* kIpServerFinding = "IPServer Connect to find DVR...";
    static constexpr const char* kIpServerError = "IPServer Connect Error...";
    static constexpr const char* kDvrConnect = "DVR Connect...";
    static constexpr const char* kImageWait = "Image wait...";
    static constexpr const char* kDvrDisconnect = "DVR DisConnet...";

    // text followed by spaces up to kLength characters (a longer text stays whole).
    static std::string Padded(const char* text);
};

}  // namespace tavik::viewer
