// tavik-cli record: record a channel's live H.264 (and, with --listen, its sound) to a
// video file without re-encoding, for a number of seconds or until Ctrl+C.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "CliVideo.h"
#include "InterruptWatcher.h"
#include "config/AppPaths.h"
#include "media/Recorder.h"
#include "platform/Mutex.h"

namespace tavik::cli {

namespace {

constexpr long kMaxSeconds = 86400;
// How long the last pictures may take to reach the disk and the file to be closed once
// the recording is stopped: beyond it the disk is taken as hung and the file is left.
constexpr uint32_t kClosingWaitMs = 10000;

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HasVideoExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) {
        return false;
    }
    const std::string extension = path.substr(dot);
    return strcasecmp(extension.c_str(), ".mkv") == 0 || strcasecmp(extension.c_str(), ".mp4") == 0;
}

// Where the recording goes: --out, a folder or a file, else the Video folder of --home
// or of the desktop user. Checked before connecting, not after a wait for a picture.
bool RecordingTarget(const ParsedArgs& parsed, RecordingOptions* options) {
    if (const auto out = parsed.Value("out")) {
        if (!out->empty() && IsFolder(*out)) {
            options->folder = *out;
        } else if (HasVideoExtension(*out)) {
            options->file = *out;
        } else {
            PrintError(
                "--out needs an existing folder or a file name ending in .mkv or .mp4, not '" +
                *out + "'");
            return false;
        }
    } else {
        const auto home = parsed.Value("home");
        if (home && home->empty()) {
            PrintError("--home needs a folder");
            return false;
        }
        const AppPaths paths = home ? AppPaths::ForHome(*home) : AppPaths::FromEnvironment();
        if (!paths.CreateVideoFolder()) {
            PrintError("cannot create the video folder " + paths.VideoFolder());
            return false;
        }
        options->folder = paths.VideoFolder();
    }
    RecordingContainer container;
    std::string error;
    if (!Recorder::CheckTarget(*options, &container, &error)) {
        PrintError(error);
        return false;
    }
    return true;
}

void PrintFiles(const RecordingStatus& status) {
    for (const RecordedFile& file : status.files) {
        std::printf("%s: %llu frames, %.2f s\n", file.path.c_str(),
                    static_cast<unsigned long long>(file.frames), file.durationMs / 1000.0);
    }
    if (status.framesDropped > 0) {
        std::printf("%llu frames dropped: the disk did not keep up\n",
                    static_cast<unsigned long long>(status.framesDropped));
    }
    std::fflush(stdout);
}

int RunRecord(const Args& args) {
    ParsedArgs parsed;
    if (!parsed.Parse(args, {"channel", "seconds", "out", "home", "timeout"}, {"listen", "pcm"})) {
        return kExitUsage;
    }
    HostPort target;
    int channel = 1;
    long seconds = 0;
    uint32_t timeoutMs = 0;
    if (!ParseOnlyTarget(parsed, "record", &target) || !ParseChannel(parsed, &channel) ||
        !ParseReplyTimeout(parsed, &timeoutMs)) {
        return kExitUsage;
    }
    if (const auto text = parsed.Value("seconds");
        text && !ParseInt(*text, 1, kMaxSeconds, "--seconds", &seconds)) {
        return kExitUsage;
    }
    RecordingOptions options;
    options.sound = parsed.Has("listen");
    options.soundFormat = parsed.Has("pcm") ? RecordingSound::Pcm : RecordingSound::Aac;
    if (parsed.Has("pcm") && !options.sound) {
        PrintError("--pcm is for the sound of --listen");
        return kExitUsage;
    }
    if (!RecordingTarget(parsed, &options)) {
        return kExitUsage;
    }

    // Before any thread starts, so that Ctrl+C reaches the watcher and not a default
    // end that would leave the file without its index.
    InterruptWatcher interrupts;
    CliLink link;
    const int connected =
        interrupts.RunStep([&] { return ConnectToChannel(link, target, timeoutMs, channel); });
    if (connected != kExitOk) {
        return connected;
    }
    LinkManager& manager = link.manager();
    const uint32_t id = link.id();
    if (options.sound && manager.ListenOn(id, channel) != 1) {
        return link.ReportSendFailed();
    }
    std::string error;
    if (manager.StartRecording(id, options, &error) != 1) {
        PrintError(error);
        return kExitFailure;
    }
    LinkStatus ended;
    // An interrupt ends the recording as its time running out does.
    interrupts.Run([&] {
        ended = manager.WaitForLinkStatus(
            id, [](const LinkStatus& s) { return s.linkLost || !s.recording; },
            seconds > 0 ? static_cast<uint32_t>(seconds) * 1000 : Mutex::kNoTimeout);
    });
    manager.StopRecording(id);
    // The stop returns at once; the figures are final, and the file whole, once the
    // recorder's writer has ended. Each of its steps is a change of the link's status.
    manager.WaitForLinkStatus(
        id, [&manager, id](const LinkStatus&) { return manager.GetRecordingStatus(id).finished; },
        kClosingWaitMs);
    const RecordingStatus status = manager.GetRecordingStatus(id);
    PrintFiles(status);
    if (!status.finished) {
        PrintError("the file is still being written after " +
                   std::to_string(kClosingWaitMs / 1000) +
                   " s: the disk does not keep up, and the file is left as it stands");
        return kExitFailure;
    }
    if (status.failed) {
        PrintError("recording stopped: " + status.error);
        return kExitFailure;
    }
    if (ended.linkLost) {
        return link.ReportLinkLost();
    }
    if (status.files.empty()) {
        PrintError("nothing was recorded: no key frame of channel " + std::to_string(channel) +
                   (interrupts.Interrupted() ? " came before the interrupt" : " came"));
        return kExitFailure;
    }
    if (options.sound) {
        manager.ListenOff(id);
    }
    return kExitOk;
}

const CommandRegistration kRegistration({
    "record",
    "record HOST[:PORT] [--channel N] [--seconds S] [--out FILE|DIR] [--listen]",
    "record a channel's H.264 as it comes (and its sound) into a video file",
    RunRecord,
    "Usage: tavik-cli record HOST[:PORT] [--channel N] [--seconds S] [--out FILE|DIR]\n"
    "                        [--listen [--pcm]] [--home DIR] [--timeout MS]\n"
    "  Records for S seconds, or until Ctrl+C, from the next key frame on, and prints\n"
    "  each file's path, frames written and duration. --out names a folder, where\n"
    "  files are named Dvr-YYYYMMDDhhmmss.mkv after their first picture, or a file\n"
    "  ending in .mkv or .mp4; without it they go to the Video folder of --home DIR,\n"
    "  else to $XDG_VIDEOS_DIR/Tavik Viewer. A new channel or picture size starts a\n"
    "  new file. --listen switches the DVR's live audio on and records it too, as AAC\n"
    "  (--pcm: as 16-bit PCM, Matroska only). A file that a hung disk keeps from\n"
    "  closing within 10 s of the end is left as it stands, with exit code 1.",
});

}  // namespace

}  // namespace tavik::cli
