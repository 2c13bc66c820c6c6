// tavik-cli probe: log in to a DVR and report what it answered.
#include <cstdio>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "InterruptWatcher.h"

namespace tavik::cli {

namespace {

// Pending, and any value outside the cases, prints as "no reply".
const char* LoginText(LoginState state) {
    switch (state) {
        case LoginState::Accepted:
            return "accepted";
        case LoginState::Refused:
            return "refused";
        case LoginState::Pending:
            break;
    }
    return "no reply";
}

int RunProbe(const Args& args) {
    ParsedArgs parsed;
    if (!parsed.Parse(args, {"timeout"})) {
        return kExitUsage;
    }
    HostPort target;
    uint32_t timeoutMs = 0;
    if (!ParseOnlyTarget(parsed, "probe", &target) || !ParseReplyTimeout(parsed, &timeoutMs)) {
        return kExitUsage;
    }
    InterruptWatcher interrupts;
    CliLink link;
    // Only the connect runs as a step, so Ctrl+C cuts short its waits; any code other than
    // kExitOk, including ReportInterrupted's, is passed on unchanged.
    const int result = interrupts.RunStep([&] { return link.Connect(target, timeoutMs); });
    if (result != kExitOk) {
        return result;
    }
    // Read after the step has ended. Any state but Accepted ends with exit code 1.
    const LinkStatus status = link.status();
    std::printf("login: %s\n", LoginText(status.login));
    if (status.login != LoginState::Accepted) {
        PrintError("the DVR refused the login");
        return kExitFailure;
    }
    // Printed only after an accepted login, as the plain numbers the status holds.
    std::printf("channels: %d\nmodel: %d\nstandard: %d\n", status.channelCount, status.dvrModel,
                status.videoStandard);
    return kExitOk;
}

const CommandRegistration kRegistration({
    "probe",
    "probe HOST[:PORT] [--timeout MS]",
    "log in; print login result, channels, model, standard",
    RunProbe,
});

}  // namespace

}  // namespace tavik::cli
