// tavik-cli talk: send a WAV file to the DVR as talk-back, at the pace a microphone
// would deliver it, through the same capture and encoder path as the viewer.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "InterruptWatcher.h"
#include "media/PacedSampleInput.h"
#include "media/TalkCapture.h"
#include "media/WavFile.h"
#include "platform/SoundDevices.h"

namespace tavik::cli {

namespace {

// Beyond the file's own length: the capture's start, one read time-out and the sending
// of the last message.
constexpr uint32_t kSlackMs = 3000;
// TalkCapture opens its input through SoundDevices, which hands out nothing for
// "none"; under this name the open reaches the factory that serves the file.
constexpr const char* kFileDeviceName = "tavik-cli-talk";

int TalkFor(InterruptWatcher& interrupts, const HostPort& target, uint32_t timeoutMs,
            size_t sampleCount) {
    CliLink link;
    const int result = interrupts.RunStep([&] { return link.ConnectAndLogIn(target, timeoutMs); });
    if (result != kExitOk) {
        return result;
    }
    if (link.manager().TalkOn(link.id()) != 1) {
        link.manager().TalkOff(link.id());
        return link.ReportSendFailed();
    }
    // The capture sends whole buffers, the last one padded with silence; talk-back goes
    // off only once that one has been sent, so it is not cut off.
    const uint32_t messages = static_cast<uint32_t>(
        (sampleCount + TalkCapture::kBufferSamples - 1) / TalkCapture::kBufferSamples);
    const uint32_t limitMs = static_cast<uint32_t>(sampleCount * 1000 / WavFile::kRate) + kSlackMs;
    LinkStatus sent;
    const bool waited = interrupts.Run([&] {
        sent = link.manager().WaitForLinkStatus(
            link.id(),
            [messages](const LinkStatus& s) {
                return s.linkLost || !s.live || s.talkMessages >= messages;
            },
            limitMs);
    });
    if (!waited) {
        // Switched off, so the DVR is not left waiting for talk-back that no longer comes.
        link.manager().TalkOff(link.id());
        return interrupts.ReportInterrupted();
    }
    if (sent.linkLost) {
        link.manager().TalkOff(link.id());
        return link.ReportLinkLost();
    }
    if (!sent.live || sent.talkMessages < messages) {
        PrintError("the talk-back did not finish sending");
        link.manager().TalkOff(link.id());
        return kExitFailure;
    }
    if (link.manager().TalkOff(link.id()) != 1) {
        return link.ReportSendFailed();
    }
    return kExitOk;
}

int RunTalk(const Args& args) {
    ParsedArgs parsed;
    if (!parsed.Parse(args, {"timeout", "wav"})) {
        return kExitUsage;
    }
    HostPort target;
    uint32_t timeoutMs = 0;
    if (!ParseOnlyTarget(parsed, "talk", &target) || !ParseReplyTimeout(parsed, &timeoutMs)) {
        return kExitUsage;
    }
    const auto wavPath = parsed.Value("wav");
    if (!wavPath || wavPath->empty()) {
        PrintError("talk needs --wav IN.wav (8 kHz mono 16-bit)");
        return kExitUsage;
    }
    std::vector<int16_t> samples;
    std::string error;
    if (!WavFile::Read(*wavPath, samples, error)) {
        PrintError(error);
        return kExitFailure;
    }
    if (samples.empty()) {
        PrintError(*wavPath + ": holds no sound");
        return kExitFailure;
    }

    InterruptWatcher interrupts;
    const std::string previousName = SoundDevices::InputName();
    SoundDevices::SetInputName(kFileDeviceName);
    // Called on the talk-back capture's thread, which opens its input itself; a capture
    // that does not get going shows as the messages not being sent in time.
    SoundDevices::SetInputFactory([&samples](const std::string&) {
        return std::make_unique<PacedSampleInput>(samples, WavFile::kRate,
                                                  TalkCapture::kBufferSamples);
    });
    const int result = TalkFor(interrupts, target, timeoutMs, samples.size());
    SoundDevices::SetInputFactory({});
    SoundDevices::SetInputName(previousName);
    if (result == kExitOk) {
        std::printf("sent %.2f s of sound from %s\n",
                    static_cast<double>(samples.size()) / WavFile::kRate, wavPath->c_str());
    }
    return result;
}

const CommandRegistration kRegistration({
    "talk",
    "talk HOST[:PORT] --wav IN.wav [--timeout MS]",
    "log in and send IN.wav (8 kHz mono 16-bit) as talk-back in real time",
    RunTalk,
});

}  // namespace

}  // namespace tavik::cli
