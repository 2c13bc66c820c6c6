// tavik-cli talk: send a WAV file to the DVR as talk-back, at the pace a microphone
// would deliver it, through the same capture and encoder path as the viewer.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "media/PacedSampleInput.h"
#include "media/TalkCapture.h"
#include "media/WavFile.h"
#include "platform/Clock.h"
#include "platform/SoundDevices.h"

namespace tavik::cli {

namespace {

constexpr uint32_t kPollMs = 20;
// Beyond the file's own length: the capture's start and one read time-out.
constexpr uint32_t kSlackMs = 3000;
// After the last samples are handed out, the capture thread still encodes and sends
// them; one buffer's time is ample for that.
constexpr uint32_t kLastSendMs = 250;
// TalkCapture opens its input through SoundDevices, which hands out nothing for
// "none"; under this name the open reaches the factory that serves the file.
constexpr const char* kFileDeviceName = "tavik-cli-talk";

int TalkFor(const HostPort& target, uint32_t timeoutMs, PacedSampleInput** input,
            size_t sampleCount) {
    CliLink link;
    const int result = link.ConnectAndLogIn(target, timeoutMs);
    if (result != kExitOk) {
        return result;
    }
    if (link.manager().TalkOn(link.id()) != 1) {
        link.manager().TalkOff(link.id());
        return link.ReportSendFailed();
    }
    if (*input == nullptr) {
        PrintError("talk-back did not start");
        link.manager().TalkOff(link.id());
        return kExitFailure;
    }
    const uint32_t start = NowMs();
    const uint32_t limitMs = static_cast<uint32_t>(sampleCount * 1000 / WavFile::kRate) + kSlackMs;
    while (!(*input)->Finished()) {
        if (link.status().linkLost) {
            link.manager().TalkOff(link.id());
            return link.ReportLinkLost();
        }
        if (!link.status().live || ElapsedMs(start, NowMs()) >= limitMs) {
            PrintError("the talk-back did not finish sending");
            link.manager().TalkOff(link.id());
            return kExitFailure;
        }
        SleepMs(kPollMs);
    }
    SleepMs(kLastSendMs);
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

    const std::string previousName = SoundDevices::InputName();
    PacedSampleInput* input = nullptr;  // owned by the talk-back capture once made
    SoundDevices::SetInputName(kFileDeviceName);
    SoundDevices::SetInputFactory([&input, &samples](const std::string&) {
        auto made = std::make_unique<PacedSampleInput>(samples, WavFile::kRate,
                                                       TalkCapture::kBufferSamples);
        input = made.get();
        return made;
    });
    const int result = TalkFor(target, timeoutMs, &input, samples.size());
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
