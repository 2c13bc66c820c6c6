// tavik-cli watch: receive and decode a channel exactly as the window does, without
// drawing, and report once a second what arrived, what was decoded and what it cost.
#include <algorithm>
#include <cstdio>
#include <string>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "CliVideo.h"
#include "platform/Clock.h"

namespace tavik::cli {

namespace {

constexpr long kDefaultSeconds = 10;

// What the display loop saw over one reporting period.
struct DecodeTimes {
    uint64_t taken = 0;
    double totalMs = 0;
    double worstMs = 0;

    void Add(double ms) {
        ++taken;
        totalMs += ms;
        worstMs = std::max(worstMs, ms);
    }
    double MeanMs() const { return taken > 0 ? totalMs / static_cast<double>(taken) : 0; }
};

// Frames between two key frames of the watched channel, as the display loop took them.
class KeyInterval {
public:
    void Add(bool key) {
        if (key) {
            if (seenKey_) {
                last_ = sinceKey_;
            }
            seenKey_ = true;
            sinceKey_ = 0;
        }
        ++sinceKey_;
    }
    std::string Text() const { return last_ > 0 ? std::to_string(last_) : "-"; }

private:
    bool seenKey_ = false;
    int sinceKey_ = 0;
    int last_ = 0;
};

// label and atSeconds say when the line is printed; seconds is the length of the
// period the figures cover.
void PrintLine(const char* label, double atSeconds, double seconds, const VideoStatistics& from,
               const VideoStatistics& to, const KeyInterval& keys, const DecodeTimes& times) {
    const double kbits =
        seconds > 0 ? static_cast<double>(to.imageBytes - from.imageBytes) * 8 / 1000 / seconds : 0;
    std::printf(
        "%s %.1f s: received %llu decoded %llu dropped %llu not-decoded %llu  "
        "%.0f kbit/s  key every %s  decode mean %.2f ms worst %.2f ms\n",
        label, atSeconds, static_cast<unsigned long long>(to.framesReceived - from.framesReceived),
        static_cast<unsigned long long>(to.framesDecoded - from.framesDecoded),
        static_cast<unsigned long long>(to.framesDropped - from.framesDropped),
        static_cast<unsigned long long>(to.framesNotDecoded - from.framesNotDecoded), kbits,
        keys.Text().c_str(), times.MeanMs(), times.worstMs);
    std::fflush(stdout);
}

int RunWatch(const Args& args) {
    ParsedArgs parsed;
    if (!parsed.Parse(args, {"channel", "seconds", "timeout"})) {
        return kExitUsage;
    }
    HostPort target;
    int channel = 1;
    long seconds = kDefaultSeconds;
    uint32_t timeoutMs = 0;
    if (!ParseOnlyTarget(parsed, "watch", &target) || !ParseChannel(parsed, &channel) ||
        !ParseReplyTimeout(parsed, &timeoutMs)) {
        return kExitUsage;
    }
    if (const auto text = parsed.Value("seconds")) {
        if (!ParseInt(*text, 1, 86400, "--seconds", &seconds)) {
            return kExitUsage;
        }
    }
    CliLink link;
    const int result = ConnectToChannel(link, target, timeoutMs, channel);
    if (result != kExitOk) {
        return result;
    }
    LinkManager& manager = link.manager();
    const uint32_t id = link.id();

    const uint32_t start = NowMs();
    const uint32_t end = static_cast<uint32_t>(seconds) * 1000;
    uint32_t periodStart = start;
    VideoStatistics first = manager.GetVideoStatistics(id);
    VideoStatistics periodFrom = first;
    KeyInterval keys;
    DecodeTimes period;
    DecodeTimes total;
    PictureInfo picture;
    PictureBuffer rows;
    for (;;) {
        // Frames are waited for no longer than until the next line is due.
        const uint32_t before = NowMs();
        const uint32_t lineDueMs = 1000 - std::min<uint32_t>(1000, ElapsedMs(periodStart, before));
        const uint32_t endDueMs = end - std::min(end, ElapsedMs(start, before));
        const DisplayStep step =
            RunDisplayStep(manager, id, &picture, &rows, std::min(lineDueMs, endDueMs));
        if (manager.GetLinkStatus(id).linkLost) {
            return link.ReportLinkLost();
        }
        if (step.taken) {
            period.Add(step.fetchMs);
            total.Add(step.fetchMs);
            if (picture.channel == channel) {
                keys.Add(picture.key == 1);
            }
        }
        const uint32_t now = NowMs();
        const bool finished = ElapsedMs(start, now) >= end;
        if (ElapsedMs(periodStart, now) >= 1000 || finished) {
            const VideoStatistics stats = manager.GetVideoStatistics(id);
            PrintLine("at", ElapsedMs(start, now) / 1000.0, ElapsedMs(periodStart, now) / 1000.0,
                      periodFrom, stats, keys, period);
            periodFrom = stats;
            periodStart = now;
            period = DecodeTimes{};
        }
        if (finished) {
            break;
        }
    }
    const VideoStatistics last = manager.GetVideoStatistics(id);
    const double totalSeconds = ElapsedMs(start, NowMs()) / 1000.0;
    PrintLine("total", totalSeconds, totalSeconds, first, last, keys, total);
    if (last.framesDecoded == first.framesDecoded) {
        PrintError("no picture was decoded");
        return kExitFailure;
    }
    return kExitOk;
}

const CommandRegistration kRegistration({
    "watch",
    "watch HOST[:PORT] [--channel N] [--seconds S] [--timeout MS]",
    "decode a channel as the window does; print frame, rate and decode figures each second",
    RunWatch,
});

}  // namespace

}  // namespace tavik::cli
