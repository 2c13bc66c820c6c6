// tavik-cli watch: receive and decode a channel exactly as the window does, without
// drawing, and report once a second what arrived, what was decoded and what it cost;
// with --reconnect, through link losses, each said on stderr.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "CliArgs.h"
#include "CliCommand.h"
#include "CliLink.h"
#include "CliVideo.h"
#include "InterruptWatcher.h"
#include "link/LinkSupervisor.h"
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

// One watch from its start to its end: the display loop's figures over the whole run and
// over the current one-second period, and the lines that report them.
class WatchRun {
public:
    WatchRun(LinkManager& manager, uint32_t id, int channel, long seconds)
        : manager_(manager),
          id_(id),
          channel_(channel),
          endMs_(static_cast<uint32_t>(seconds) * 1000),
          start_(NowMs()),
          periodStart_(start_),
          first_(manager.GetVideoStatistics(id)),
          periodFrom_(first_) {}

    // Milliseconds to the end of the run; 0 once it is over.
    uint32_t LeftMs() const { return endMs_ - std::min(endMs_, ElapsedMs(start_, NowMs())); }

    // One display step that waits for frames no longer than until the next line is due,
    // nor than maxWaitMs.
    DisplayStep Step(uint32_t maxWaitMs) {
        const uint32_t lineDueMs =
            1000 - std::min<uint32_t>(1000, ElapsedMs(periodStart_, NowMs()));
        return RunDisplayStep(manager_, id_, &picture_, &rows_, std::min(lineDueMs, maxWaitMs));
    }

    void Account(const DisplayStep& step) {
        if (step.taken) {
            period_.Add(step.fetchMs);
            total_.Add(step.fetchMs);
            if (picture_.channel == channel_) {
                keys_.Add(picture_.key == 1);
            }
        }
    }

    // The period's line, once it has lasted a second.
    void PrintLineWhenDue() {
        if (ElapsedMs(periodStart_, NowMs()) >= 1000) {
            PrintPeriodLine();
        }
    }

    // The line of the period so far, then the total one. kExitOk when a picture was
    // decoded; kExitFailure with a message otherwise.
    int Finish() {
        PrintPeriodLine();
        const VideoStatistics last = manager_.GetVideoStatistics(id_);
        const double totalSeconds = ElapsedMs(start_, NowMs()) / 1000.0;
        PrintLine("total", totalSeconds, totalSeconds, first_, last, keys_, total_);
        if (last.framesDecoded == first_.framesDecoded) {
            PrintError("no picture was decoded");
            return kExitFailure;
        }
        return kExitOk;
    }

private:
    void PrintPeriodLine() {
        const uint32_t now = NowMs();
        const VideoStatistics stats = manager_.GetVideoStatistics(id_);
        PrintLine("at", ElapsedMs(start_, now) / 1000.0, ElapsedMs(periodStart_, now) / 1000.0,
                  periodFrom_, stats, keys_, period_);
        periodFrom_ = stats;
        periodStart_ = now;
        period_ = DecodeTimes{};
    }

    LinkManager& manager_;
    const uint32_t id_;
    const int channel_;
    const uint32_t endMs_;
    const uint32_t start_;
    uint32_t periodStart_;
    const VideoStatistics first_;
    VideoStatistics periodFrom_;
    KeyInterval keys_;
    DecodeTimes period_;
    DecodeTimes total_;
    PictureInfo picture_;
    PictureBuffer rows_;
};

// Says on stderr when the link is lost and when it is back.
std::function<void(const LinkSupervisor::Report&)> ReportLosses(const std::string& where,
                                                                uint32_t silenceLimitMs) {
    using State = LinkSupervisor::State;
    return [where, silenceLimitMs,
            previous = State::LoggedIn](const LinkSupervisor::Report& r) mutable {
        if (r.state == State::Waiting && previous != State::Waiting) {
            const std::string retry = "; retry in " + std::to_string(r.retryInSeconds) + " s";
            if (previous == State::Reconnecting) {
                PrintError("cannot reach the DVR at " + where + retry);
            } else if (r.silence) {
                PrintError("link lost: nothing came for " + std::to_string(silenceLimitMs / 1000) +
                           " s" + retry);
            } else {
                PrintError("link lost: the DVR hung up or the connection failed" + retry);
            }
        } else if (r.state == State::LoggedIn && previous != State::LoggedIn) {
            PrintError("reconnected to " + where);
        }
        previous = r.state;
    };
}

// The watch with the link kept up: the supervisor takes the logged-in link over, and the
// display loop runs on its presentation thread, which it stops while the link is down.
int WatchThroughLosses(CliLink& link, InterruptWatcher& interrupts, const std::string& where,
                       int channel, WatchRun& run) {
    using State = LinkSupervisor::State;
    LinkSupervisor::Setup setup;
    setup.manager = &link.manager();
    setup.id = link.id();
    setup.choices.channel = channel;
    setup.present = [&run] {
        run.Account(run.Step(1000));
        run.PrintLineWhenDue();
    };
    setup.onReport = ReportLosses(where, setup.silenceLimitMs);
    LinkSupervisor supervisor(std::move(setup));
    if (!supervisor.Start()) {
        PrintError("cannot start watching the link");
        return kExitFailure;
    }
    LinkSupervisor::Report last;
    // An interrupt ends the watch as its time running out does.
    interrupts.Run([&] {
        last = supervisor.WaitForReport(
            [](const LinkSupervisor::Report& r) { return r.state == State::Refused; },
            run.LeftMs());
    });
    // Joins the presentation thread: the run's figures are this thread's again.
    supervisor.Stop();
    if (last.state == State::Refused) {
        PrintError("the DVR at " + where + " refused the login");
        return kExitFailure;
    }
    return run.Finish();
}

int RunWatch(const Args& args) {
    ParsedArgs parsed;
    if (!parsed.Parse(args, {"channel", "seconds", "timeout"}, {"reconnect"})) {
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
    InterruptWatcher interrupts;
    CliLink link;
    const int result =
        interrupts.RunStep([&] { return ConnectToChannel(link, target, timeoutMs, channel); });
    if (result != kExitOk) {
        return result;
    }
    WatchRun run(link.manager(), link.id(), channel, seconds);
    if (parsed.Has("reconnect")) {
        return WatchThroughLosses(link, interrupts, target.host + ":" + std::to_string(target.port),
                                  channel, run);
    }
    bool lost = false;
    // An interrupt ends the watch as its time running out does.
    interrupts.Run([&] {
        while (!interrupts.Interrupted()) {
            const DisplayStep step = run.Step(run.LeftMs());
            if (link.status().linkLost) {
                lost = true;
                return;
            }
            run.Account(step);
            if (run.LeftMs() == 0) {
                return;
            }
            run.PrintLineWhenDue();
        }
    });
    if (lost) {
        return link.ReportLinkLost();
    }
    return run.Finish();
}

const CommandRegistration kRegistration({
    "watch",
    "watch HOST[:PORT] [--channel N] [--seconds S] [--timeout MS] [--reconnect]",
    "decode a channel as the window does; print its figures each second until S s or Ctrl+C "
    "(--reconnect: through link losses)",
    RunWatch,
    "Usage: tavik-cli watch HOST[:PORT] [--channel N] [--seconds S] [--timeout MS]\n"
    "                       [--reconnect]",
});

}  // namespace

}  // namespace tavik::cli
