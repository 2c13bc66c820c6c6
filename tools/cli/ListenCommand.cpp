// tavik-cli listen: switch the DVR's live audio on for a while, play it and keep a
// WAV copy of what the player decoded.
#include <cstdio>
#include <memory>
#include <string>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "InterruptWatcher.h"
#include "WavTeeOutput.h"
#include "platform/AlsaSoundOutput.h"
#include "platform/SoundDevices.h"

namespace tavik::cli {

namespace {

constexpr long kDefaultSeconds = 10;
constexpr long kMaxSeconds = 86400;
// The player opens its output through SoundDevices, which hands out nothing at all for
// "none". Under this name every open reaches the factory below, so the copy is made
// even when nothing is to be heard.
constexpr const char* kTeeDeviceName = "tavik-cli-listen";

// Listens on the logged-in link for seconds, or until interrupted, then switches
// listening off. The link is torn down before returning, so the player has stopped
// writing to the WAV.
int ListenFor(InterruptWatcher& interrupts, const HostPort& target, uint32_t timeoutMs,
              long seconds) {
    CliLink link;
    const int result = interrupts.RunStep([&] { return link.ConnectAndLogIn(target, timeoutMs); });
    if (result != kExitOk) {
        return result;
    }
    if (link.manager().ListenOn(link.id(), 1) != 1) {
        return link.ReportSendFailed();
    }
    LinkStatus ended;
    // An interrupt ends the listening as its time running out does.
    const bool wholeTime = interrupts.Run([&] {
        ended = link.manager().WaitForLinkStatus(
            link.id(), [](const LinkStatus& s) { return s.linkLost || !s.live; },
            static_cast<uint32_t>(seconds) * 1000);
    });
    if (wholeTime && ended.linkLost) {
        return link.ReportLinkLost();
    }
    if (wholeTime && !ended.live) {
        PrintError("the connection to the DVR ended");
        return kExitFailure;
    }
    if (link.manager().ListenOff(link.id()) != 1) {
        return link.ReportSendFailed();
    }
    return kExitOk;
}

int RunListen(const Args& args) {
    ParsedArgs parsed;
    if (!parsed.Parse(args, {"timeout", "seconds", "wav", "audio-out"})) {
        return kExitUsage;
    }
    HostPort target;
    uint32_t timeoutMs = 0;
    long seconds = kDefaultSeconds;
    if (!ParseOnlyTarget(parsed, "listen", &target) || !ParseReplyTimeout(parsed, &timeoutMs)) {
        return kExitUsage;
    }
    if (const auto text = parsed.Value("seconds");
        text && !ParseInt(*text, 1, kMaxSeconds, "--seconds", &seconds)) {
        return kExitUsage;
    }
    const std::string deviceName = parsed.Value("audio-out").value_or(SoundDevices::OutputName());
    if (deviceName.empty()) {
        PrintError("--audio-out needs a device name (or none)");
        return kExitUsage;
    }
    const std::string wavPath = parsed.Value("wav").value_or("");

    InterruptWatcher interrupts;
    WavFile wav;
    std::string error;
    if (!wavPath.empty() && !wav.Create(wavPath, error)) {
        PrintError(error);
        return kExitFailure;
    }
    SoundDevices::SetOutputName(kTeeDeviceName);
    SoundDevices::SetOutputFactory([&wav, deviceName](const std::string&) {
        std::unique_ptr<SoundOutput> device;
        if (deviceName != SoundDevices::kNoDevice) {
            device = std::make_unique<AlsaSoundOutput>(deviceName);
        }
        return std::make_unique<WavTeeOutput>(wav.IsOpen() ? &wav : nullptr, std::move(device));
    });
    const int result = ListenFor(interrupts, target, timeoutMs, seconds);
    SoundDevices::SetOutputFactory({});
    SoundDevices::SetOutputName(deviceName);
    if (wav.IsOpen()) {
        const uint32_t samples = wav.SamplesWritten();
        wav.Close();
        std::printf("wrote %.2f s of sound (%u samples) to %s\n",
                    static_cast<double>(samples) / WavFile::kRate, samples, wavPath.c_str());
    }
    return result;
}

const CommandRegistration kRegistration({
    "listen",
    "listen HOST[:PORT] [--seconds N] [--wav OUT.wav] [--audio-out NAME]",
    "log in, play the live audio for N s (default 10) or until Ctrl+C; keep a WAV copy",
    RunListen,
    "Usage: tavik-cli listen HOST[:PORT] [--seconds N] [--wav OUT.wav]\n"
    "                        [--audio-out NAME] [--timeout MS]",
});

}  // namespace

}  // namespace tavik::cli
