/*
 * Turns a supervisor report's state into the window's reconnect status line, padded with spaces to
 * kLength. States the window words itself fall through to an empty string, which is returned
 * unpadded.
 */
#include "link/ReconnectStatus.h"

namespace tavik {

namespace {

std::string Padded(std::string text) {
    // Padding only grows a text: one of kLength or more comes back unchanged, while "Link lost..."
    // (12 characters) gains 30 spaces.
    if (text.size() < static_cast<size_t>(ReconnectStatus::kLength)) {
        text.resize(ReconnectStatus::kLength, ' ');
    }
    return text;
}

}  // namespace

std::string ReconnectStatus::Text(const LinkSupervisor::Report& report) {
    using State = LinkSupervisor::State;
    switch (report.state) {
        case State::Waiting:
            return Padded("Link lost - retry in " + std::to_string(report.retryInSeconds) +
                          " s...");
        case State::Reconnecting:
            return Padded("DVR Reconnect...");
        case State::Refused:
            return Padded("DVR refused the login...");
        case State::Lost:
            return Padded("Link lost...");
        case State::Idle:
        case State::Connecting:
        case State::Connected:
        case State::LoggedIn:
        case State::Unreachable:
            break;
    }
    return {};
}

}  // namespace tavik
