// tavik-cli snapshot: save the first decoded picture of a channel as a JPEG file, the
// way the window's Capture button does.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "CliVideo.h"
#include "InterruptWatcher.h"
#include "config/AppPaths.h"
#include "media/JpegWriter.h"
#include "media/SnapshotFileName.h"
#include "platform/Clock.h"

namespace tavik::cli {

namespace {

constexpr long kDefaultPictureTimeoutMs = 10000;

// The folder from --out, else the Picture folder of --home or of the desktop user.
bool PictureFolder(const ParsedArgs& parsed, std::string* folder) {
    if (const auto out = parsed.Value("out")) {
        struct stat st {};
        if (out->empty() || ::stat(out->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            // Found out before connecting, not after waiting for a picture.
            PrintError("--out needs an existing folder, not '" + *out + "'");
            return false;
        }
        *folder = *out;
        return true;
    }
    const auto home = parsed.Value("home");
    if (home && home->empty()) {
        PrintError("--home needs a folder");
        return false;
    }
    const AppPaths paths = home ? AppPaths::ForHome(*home) : AppPaths::FromEnvironment();
    if (!paths.CreatePictureFolder()) {
        PrintError("cannot create the picture folder " + paths.PictureFolder());
        return false;
    }
    *folder = paths.PictureFolder();
    return true;
}

// Connects, then writes the first decoded picture of channel into folder within
// timeoutMs in all; a step of interrupts.
int SaveFirstPicture(CliLink& link, const InterruptWatcher& interrupts, const HostPort& target,
                     int channel, const std::string& folder, uint32_t timeoutMs) {
    const uint32_t start = NowMs();
    const int result = ConnectToChannel(link, target, timeoutMs, channel);
    if (result != kExitOk) {
        return result;
    }
    LinkManager& manager = link.manager();

    // Frames of the channel shown before the switch may still be queued; a taken frame
    // whose decode failed has no pixels and is never written.
    PictureInfo picture;
    PictureBuffer rows;
    for (uint32_t spent = ElapsedMs(start, NowMs()); spent < timeoutMs && !interrupts.Interrupted();
         spent = ElapsedMs(start, NowMs())) {
        const bool taken =
            RunDisplayStep(manager, link.id(), &picture, &rows, timeoutMs - spent).taken;
        // Pictures already queued are still good; once none is left, nothing more comes.
        if (!taken && link.status().linkLost) {
            return link.ReportLinkLost();
        }
        if (!taken || picture.channel != channel || picture.pixels == nullptr) {
            continue;
        }
        const std::string fileName = SnapshotFileName(folder, picture);
        if (!WriteJpeg(fileName.c_str(), rows)) {
            PrintError("cannot write " + fileName);
            return kExitFailure;
        }
        std::printf("%s\n", fileName.c_str());
        return kExitOk;
    }
    if (!interrupts.Interrupted()) {
        PrintError("no picture of channel " + std::to_string(channel) + " from " + target.host +
                   ":" + std::to_string(target.port) + " within " + std::to_string(timeoutMs) +
                   " ms");
    }
    return kExitFailure;
}

int RunSnapshot(const Args& args) {
    ParsedArgs parsed;
    if (!parsed.Parse(args, {"channel", "out", "timeout", "home"})) {
        return kExitUsage;
    }
    HostPort target;
    int channel = 1;
    long timeoutMs = kDefaultPictureTimeoutMs;
    std::string folder;
    if (!ParseOnlyTarget(parsed, "snapshot", &target) || !ParseChannel(parsed, &channel)) {
        return kExitUsage;
    }
    if (const auto text = parsed.Value("timeout")) {
        if (!ParseInt(*text, 1, 600000, "--timeout", &timeoutMs)) {
            return kExitUsage;
        }
    }
    if (!PictureFolder(parsed, &folder)) {
        return kExitUsage;
    }

    InterruptWatcher interrupts;
    CliLink link;
    return interrupts.RunStep([&] {
        return SaveFirstPicture(link, interrupts, target, channel, folder,
                                static_cast<uint32_t>(timeoutMs));
    });
}

const CommandRegistration kRegistration({
    "snapshot",
    "snapshot HOST[:PORT] [--channel N] [--out DIR] [--timeout MS] [--home DIR]",
    "save the first decoded picture of a channel as Dvr-YYYYMMDDhhmmss.jpg",
    RunSnapshot,
    "Usage: tavik-cli snapshot HOST[:PORT] [--channel N] [--out DIR] [--timeout MS]\n"
    "                          [--home DIR]",
});

}  // namespace

}  // namespace tavik::cli
