// tavik-cli select: switch the DVR's live video to another channel.
#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "InterruptWatcher.h"
#include "link/DvrConnection.h"

namespace tavik::cli {

namespace {

// Returns kExitUsage for bad arguments and a connect step's own code when logging in fails.
int RunSelect(const Args& args) {
    ParsedArgs parsed;
    if (!parsed.Parse(args, {"timeout"})) {
        return kExitUsage;
    }
    if (parsed.positional().size() != 2) {
        PrintError("select needs HOST[:PORT] and CHANNEL");
        return kExitUsage;
    }
    HostPort target;
    long channel = 0;
    uint32_t timeoutMs = 0;
    // CHANNEL must lie in 1..kMaxChannels; for example, "0" or "abc" gives a usage error.
    if (!ParseHostPort(parsed.positional()[0], kDefaultDvrPort, &target) ||
        !ParseInt(parsed.positional()[1], 1, kMaxChannels, "channel", &channel) ||
        !ParseReplyTimeout(parsed, &timeoutMs)) {
        return kExitUsage;
    }
    InterruptWatcher interrupts;
    CliLink link;
    // Logging in runs as a step, so Ctrl+C ends its waits.
    const int result = interrupts.RunStep([&] { return link.ConnectAndLogIn(target, timeoutMs); });
    if (result != kExitOk) {
        return result;
    }
    // Success means the send returned 1: no reply from the DVR is waited for.
    if (link.manager().SelectChannel(link.id(), static_cast<int>(channel)) != 1) {
        return link.ReportSendFailed();
    }
    return kExitOk;
}

const CommandRegistration kRegistration({
    "select",
    "select HOST[:PORT] CHANNEL [--timeout MS]",
    "log in and switch live video to CHANNEL (1..16)",
    RunSelect,
});

}  // namespace

}  // namespace tavik::cli
