/*
 * Checks that ReconnectStatus::Text turns a supervisor report into one status line. The waiting,
 * reconnecting, refused and lost states get their message padded with spaces to exactly kLength
 * characters. Each other state tested gets an empty string, leaving that text to the window.
 */
#include "link/ReconnectStatus.h"

#include <gtest/gtest.h>

namespace tavik {
namespace {

using State = LinkSupervisor::State;

TEST(ReconnectStatus, SaysWhatTheSupervisorDoesPaddedToTheStatusLine) {
    const struct {
        State state;
        uint32_t retryInSeconds;
        const char* text;
    } cases[] = {
        {State::Waiting, 4, "Link lost - retry in 4 s..."},
        {State::Waiting, 30, "Link lost - retry in 30 s..."},
        {State::Reconnecting, 0, "DVR Reconnect..."},
        {State::Refused, 0, "DVR refused the login..."},
        {State::Lost, 0, "Link lost..."},
    };
    // Each case is checked twice: once for the padded width, and once for the words with the
    // trailing spaces stripped.
    for (const auto& c : cases) {
        LinkSupervisor::Report report;
        report.state = c.state;
        report.retryInSeconds = c.retryInSeconds;
        const std::string text = ReconnectStatus::Text(report);
        EXPECT_EQ(text.size(), static_cast<size_t>(ReconnectStatus::kLength)) << c.text;
        EXPECT_EQ(text.substr(0, text.find_last_not_of(' ') + 1), c.text);
    }
}

TEST(ReconnectStatus, LeavesTheWindowsOwnTextsToTheWindow) {
    for (const State state :
         {State::Idle, State::Connecting, State::Connected, State::LoggedIn, State::Unreachable}) {
        LinkSupervisor::Report report;
        report.state = state;
        EXPECT_EQ(ReconnectStatus::Text(report), "") << static_cast<int>(state);
    }
}

}  // namespace
}  // namespace tavik
