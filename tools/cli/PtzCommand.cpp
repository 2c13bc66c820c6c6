// tavik-cli ptz: press a camera-control button, hold it, release it.
#include <string>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "InterruptWatcher.h"
#include "link/DvrConnection.h"

namespace tavik::cli {

namespace {

// The hold may be 0, which releases right after the press; it may be at most kMaxHoldMs, one
// minute.
constexpr long kDefaultHoldMs = 500;
constexpr long kMaxHoldMs = 60000;

// What a press sends; the release is the same stop message for every action.
struct Action {
    // The word matched against the ACTION argument.
    const char* name;
    // Returns what the sender returned; RunPtz treats anything but 1 as a failed send.
    int (*press)(LinkManager& manager, uint32_t id, int channel);
};

// Pan and tilt senders take the button state; a press is state "pressed".
template <int (LinkManager::*Move)(uint32_t, int, bool)>
int Press(LinkManager& manager, uint32_t id, int channel) {
    // Called through the member pointer, so one template covers all four pan and tilt senders.
    return (manager.*Move)(id, channel, true);
}

// For senders that take no button state; the stop message still ends them.
template <int (LinkManager::*Sender)(uint32_t, int)>
int PressOnly(LinkManager& manager, uint32_t id, int channel) {
    return (manager.*Sender)(id, channel);
}

// Searched in order, and the first match wins; the list in RunPtz's error text has to be kept in
// step with it.
const Action kActions[] = {
    {"left", Press<&LinkManager::PanLeft>},
    {"right", Press<&LinkManager::PanRight>},
    {"up", Press<&LinkManager::TiltUp>},
    {"down", Press<&LinkManager::TiltDown>},
    {"zoom-in", PressOnly<&LinkManager::ZoomIn>},
    {"zoom-out", PressOnly<&LinkManager::ZoomOut>},
    {"focus-in", PressOnly<&LinkManager::FocusIn>},
    {"focus-out", PressOnly<&LinkManager::FocusOut>},
    {"auto-focus", PressOnly<&LinkManager::AutoFocus>},
};

// Linear search with exact, case-sensitive matching; returns null for an unknown name.
const Action* FindAction(const std::string& name) {
    for (const Action& action : kActions) {
        if (name == action.name) {
            return &action;
        }
    }
    return nullptr;
}

int RunPtz(const Args& args) {
    ParsedArgs parsed;
    if (!parsed.Parse(args, {"channel", "hold", "timeout"})) {
        return kExitUsage;
    }
    // Exactly HOST[:PORT] and ACTION: a missing or extra word is a usage error.
    if (parsed.positional().size() != 2) {
        PrintError("ptz needs HOST[:PORT] and ACTION");
        return kExitUsage;
    }
    const Action* action = FindAction(parsed.positional()[1]);
    if (action == nullptr) {
        PrintError("unknown action '" + parsed.positional()[1] +
                   "' (left, right, up, down, zoom-in, zoom-out, focus-in, focus-out, auto-focus)");
        return kExitUsage;
    }
    HostPort target;
    long channel = 1;
    long holdMs = kDefaultHoldMs;
    uint32_t timeoutMs = 0;
    // A host without a port gets kDefaultDvrPort.
    if (!ParseHostPort(parsed.positional()[0], kDefaultDvrPort, &target) ||
        !ParseReplyTimeout(parsed, &timeoutMs)) {
        return kExitUsage;
    }
    if (const auto text = parsed.Value("channel")) {
        if (!ParseInt(*text, 1, kMaxChannels, "--channel", &channel)) {
            return kExitUsage;
        }
    }
    if (const auto text = parsed.Value("hold")) {
        if (!ParseInt(*text, 0, kMaxHoldMs, "--hold", &holdMs)) {
            return kExitUsage;
        }
    }
    InterruptWatcher interrupts;
    CliLink link;
    const int result = interrupts.RunStep([&] { return link.ConnectAndLogIn(target, timeoutMs); });
    if (result != kExitOk) {
        return result;
    }
    // The press is a single send, not a step, so it is not run through the watcher.
    if (action->press(link.manager(), link.id(), static_cast<int>(channel)) != 1) {
        return link.ReportSendFailed();
    }
    // An interrupt cuts the hold short, but the camera is always released.
    const bool held = interrupts.Pause(static_cast<uint32_t>(holdMs));
    // Sent even when Pause returned false, so an interrupted hold still stops the camera.
    if (link.manager().CameraStop(link.id(), static_cast<int>(channel)) != 1) {
        return link.ReportSendFailed();
    }
    // The release has already gone out, so an interrupt only changes the exit code.
    return held ? kExitOk : interrupts.ReportInterrupted();
}

const CommandRegistration kRegistration({
    "ptz",
    "ptz HOST[:PORT] ACTION [--channel N] [--hold MS] [--timeout MS]",
    "press a camera control, hold it (default 500 ms), then stop",
    RunPtz,
});

}  // namespace

}  // namespace tavik::cli
