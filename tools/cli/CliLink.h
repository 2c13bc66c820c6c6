// One logged-in DVR connection for the link commands of tavik-cli: connect, log in,
// wait for the DVR's answer, and hang up when the object goes.
#pragma once

#include <cstdint>

#include "CliArgs.h"
#include "link/LinkManager.h"

namespace tavik::cli {

inline constexpr long kDefaultReplyTimeoutMs = 5000;
inline constexpr uint16_t kDefaultDvrPort = 5400;

class CliLink {
public:
    CliLink() = default;
    ~CliLink();  // StopLive and RemoveConnection
    CliLink(const CliLink&) = delete;
    CliLink& operator=(const CliLink&) = delete;

    // Connects (the link allows 10000 ms), then waits up to replyTimeoutMs for the
    // login reply. kExitOk when a reply came (accepted or refused: see status());
    // kExitUnreachable or kExitFailure with a message on stderr otherwise.
    int Connect(const HostPort& target, uint32_t replyTimeoutMs);
    // Connect, and also fail (kExitFailure, message printed) unless the login was
    // accepted. For commands that need a logged-in link.
    int ConnectAndLogIn(const HostPort& target, uint32_t replyTimeoutMs);

    LinkStatus status() { return manager_.GetLinkStatus(id_); }
    // Says on stderr that the DVR hung up (or the connection failed); kExitFailure.
    int ReportLinkLost();
    // For a command sender that returned 0: why it failed, on stderr; kExitFailure.
    int ReportSendFailed();
    LinkManager& manager() { return manager_; }
    uint32_t id() const { return id_; }

private:
    LinkManager manager_;
    uint32_t id_ = 0;
};

// Reads "--timeout MS" (default kDefaultReplyTimeoutMs) from parsed arguments.
bool ParseReplyTimeout(const ParsedArgs& parsed, uint32_t* timeoutMs);

// Reads the HOST[:PORT] that is the command's only positional argument; false with a
// message naming the command otherwise.
bool ParseOnlyTarget(const ParsedArgs& parsed, const char* command, HostPort* target);

}  // namespace tavik::cli
