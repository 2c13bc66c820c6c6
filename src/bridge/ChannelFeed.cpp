/*
 * Feeds one DVR channel to any number of RTSP clients, each with its own video and audio app
 * sources, and keeps the DVR link up only while someone watches. Adding, removing and listening
 * changes take lock_ and schedule UpdateLink and FailLateClients on the GLib context. These make
 * the link (directly or after an IP server lookup on lookupThread_), close it after the grace
 * time, or remake it after a final failure. Frames arrive through TakeVideo, TakeAudio and
 * TakeBreak: video is smoothed onto a steady clock, kept from the last key frame as a backlog for
 * newcomers, and pushed with per-client times. The destructor only frees kept frames and the
 * context; Close takes the link down.
 */
#include "bridge/ChannelFeed.h"

#include <gst/app/gstappsrc.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "link/IpServerLookup.h"
#include "media/EmulationPrevention.h"
#include "platform/Clock.h"
#include "platform/HandOver.h"
#include "platform/Log.h"

namespace tavik::bridge {

namespace {

// Sound is 16-bit samples at 8000 per second, so the lead-in of 8000/50 = 160 samples is 320 bytes
// and lasts 20 ms.
constexpr int kSoundRate = 8000;
// A start's backlog goes out this far apart: at once, yet in order.
constexpr int64_t kBacklogStepNs = GST_MSECOND;
// Sound that comes within this of where the last stretch ended continues it seamlessly;
// further off, the arrival clock sets it again.
constexpr int64_t kSoundSlackNs = 300 * GST_MSECOND;
// Every client's sound track starts with this much silence, so the server can describe
// the track before the DVR sends any sound.
constexpr int kLeadInSamples = kSoundRate / 50;
// A picture further than this from where the spacing puts it sets the clock again (a
// stall, a new link); nearer, the arrival clock pulls by an eighth of the difference,
// and the spacing follows the measured one by a sixteenth.
constexpr int64_t kResyncNs = 500 * GST_MSECOND;
constexpr int64_t kClockPull = 8;
constexpr int64_t kSpacingPull = 16;
// A link that ended for good is made again for waiting clients no sooner than this.
constexpr uint32_t kRemakePauseMs = 1000;

// H.264 NAL types taken from the low five bits of a NAL's first byte.
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

const char* StateName(LinkSupervisor::State state) {
    switch (state) {
        case LinkSupervisor::State::Idle:
            return "idle";
        case LinkSupervisor::State::Connecting:
            return "connecting";
        case LinkSupervisor::State::Connected:
            return "connected";
        case LinkSupervisor::State::LoggedIn:
            return "logged in";
        case LinkSupervisor::State::Waiting:
            return "link lost, waiting to retry";
        case LinkSupervisor::State::Reconnecting:
            return "reconnecting";
        case LinkSupervisor::State::Refused:
            return "login refused";
        case LinkSupervisor::State::Unreachable:
            return "not reachable";
        case LinkSupervisor::State::Lost:
            return "link lost";
    }
    return "?";
}

// The states after which OnReport marks the link failed and fails clients still waiting for a
// picture.
bool IsFinal(LinkSupervisor::State state) {
    return state == LinkSupervisor::State::Refused || state == LinkSupervisor::State::Unreachable ||
           state == LinkSupervisor::State::Lost;
}

// Calls each NAL unit of an Annex B byte stream with its bytes after the start code.
template <typename Visit>
void ForEachNal(const uint8_t* data, size_t length, Visit visit) {
    // start stays SIZE_MAX until the first start code, so bytes before it are skipped. Each later
    // start code closes the NAL before it, with trailing zeros trimmed. In 00 00 00 01 67 AA 00 00
    // 00 01 68 BB, the zero before the second 00 00 01 is dropped, giving 67 AA and then 68 BB.
    size_t i = 0;
    size_t start = SIZE_MAX;
    while (i + 3 <= length) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && data[end - 1] == 0) {
                    --end;
                }
                visit(data + start, end - start);
            }
            i += 3;
            start = i;
            continue;
        }
        ++i;
    }
    // The last NAL runs to the end of the data; a start code at the very end leaves start ==
    // length and visits nothing.
    if (start != SIZE_MAX && start < length) {
        visit(data + start, length - start);
    }
}

// The feed's clock: nanoseconds of the monotonic clock, which never wrap.
int64_t ClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A moment the link took with NowMs(), on the feed's clock.
int64_t ArrivalNs(uint32_t arrivalMs) {
    // Moves the arrival back by its age in milliseconds: a frame taken 30 ms ago lands 30,000,000
    // ns before now.
    return ClockNs() - static_cast<int64_t>(ElapsedMs(arrivalMs, NowMs())) * GST_MSECOND;
}

}  // namespace

// name_ is the URL path, e.g. urlName "yard" and channel 2 give "yard/2"; with no urlName, place 3
// gives "3/2".
ChannelFeed::ChannelFeed(Setup setup)
    : setup_(std::move(setup)),
      name_((setup_.dvr.urlName.empty() ? std::to_string(setup_.dvr.place) : setup_.dvr.urlName) +
            "/" + std::to_string(setup_.channel)) {
    // A client's thread may schedule on the context after the bridge has let go of it.
    g_main_context_ref(setup_.context);
}

ChannelFeed::~ChannelFeed() {
    DropKept();
    g_main_context_unref(setup_.context);
}

// Needs the feed to be owned by a std::shared_ptr, since the source holds only a weak_ptr. A feed
// gone before the source runs is skipped. Each call adds its own one-shot source, so several may
// be pending. The destroy callback frees the weak_ptr whether or not the source ran.
void ChannelFeed::ScheduleUpdate(uint32_t delayMs) {
    GSource* source = delayMs == 0 ? g_idle_source_new() : g_timeout_source_new(delayMs);
    auto* feed = new std::weak_ptr<ChannelFeed>(weak_from_this());
    // Any thread schedules; the main loop runs the source, or whoever frees the context
    // drops it unrun.
    MarkHandOver(feed);
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            const ScopedTakeOver use(data);
            if (auto self = static_cast<std::weak_ptr<ChannelFeed>*>(data)->lock()) {
                self->UpdateLink();
                self->FailLateClients();
            }
            return G_SOURCE_REMOVE;
        },
        feed,
        [](gpointer data) {
            MarkTakeOver(data);
            delete static_cast<std::weak_ptr<ChannelFeed>*>(data);
        });
    // After attaching, the context holds the source, so this reference is dropped.
    g_source_attach(source, setup_.context);
    g_source_unref(source);
}

// addedMs starts the client's start limit. The first update makes the link if needed; the second
// runs once the limit is up, so FailLateClients can fail a client still without a picture.
void ChannelFeed::AddClient(const std::shared_ptr<FeedClient>& client) {
    {
        std::lock_guard<Mutex> guard(lock_);
        client->addedMs = NowMs();
        clients_.push_back(client);
    }
    LogInfo("bridge: %s: client %u came", name_.c_str(), client->number);
    ScheduleUpdate(0);
    ScheduleUpdate(kClientStartLimitMs);
}

// Runs once per client; a repeat or a failed client is ignored. originNs is the client's time
// zero. The lead-in silence goes at 0 and sound continues from 20 ms. Kept frames go at 0, 1, 2
// ms… For example, 3 kept frames give shiftNs 3 ms, and a live frame smoothed 40 ms after originNs
// is then pushed at 43 ms.
void ChannelFeed::StartClient(FeedClient* client) {
    std::lock_guard<Mutex> guard(lock_);
    if (client->started || client->failed) {
        return;
    }
    client->started = true;
    client->originNs = ClockNs();
    GstBuffer* silence = gst_buffer_new_allocate(nullptr, kLeadInSamples * 2, nullptr);
    gst_buffer_memset(silence, 0, 0, kLeadInSamples * 2);
    PushAudio(*client, silence, 0);
    gst_buffer_unref(silence);
    client->nextAudioNs = static_cast<int64_t>(kLeadInSamples) * GST_SECOND / kSoundRate;
    int64_t at = 0;
    for (GstBuffer* frame : kept_) {
        PushVideo(*client, frame, at);
        at += kBacklogStepNs;
    }
    // kept_ always begins with a key frame, so a non-empty backlog lets live delta frames follow
    // at once.
    client->gotKey = !kept_.empty();
    client->shiftNs = at;
}

// Removing a client not in the list changes nothing and schedules nothing. When the last active
// client goes, emptySinceMs_ starts the grace time.
void ChannelFeed::RemoveClient(FeedClient* client) {
    bool removed = false;
    {
        std::lock_guard<Mutex> guard(lock_);
        for (auto it = clients_.begin(); it != clients_.end(); ++it) {
            if (it->get() == client) {
                clients_.erase(it);
                removed = true;
                break;
            }
        }
        if (removed && ActiveClients() == 0) {
            emptySinceMs_ = NowMs();
        }
        RecountListening();
    }
    if (removed) {
        LogInfo("bridge: %s: client %u left", name_.c_str(), client->number);
        ScheduleUpdate(0);
    }
}

void ChannelFeed::SetListening(FeedClient* client, bool on) {
    {
        std::lock_guard<Mutex> guard(lock_);
        client->listening = on;
        RecountListening();
    }
    ScheduleUpdate(0);
}

// The caller holds lock_. Failed clients do not count as listening.
void ChannelFeed::RecountListening() {
    anyListening_ = false;
    for (const auto& client : clients_) {
        anyListening_ = anyListening_ || (client->listening && !client->failed);
    }
}

// The caller holds lock_. Failed clients stay in clients_ until removed, but are not active.
int ChannelFeed::ActiveClients() const {
    int active = 0;
    for (const auto& client : clients_) {
        active += client->failed ? 0 : 1;
    }
    return active;
}

// Reads the client state under lock_, then acts on the link outside it. For example, with graceMs
// 10000 and the last client gone 4000 ms ago, the update is rescheduled in 6000 ms. A failed link
// with clients is stopped once 1000 ms have passed since it was made, and MakeLink then runs in
// the same call.
void ChannelFeed::UpdateLink() {
    bool wanted = false;
    bool listen = false;
    bool failed = false;
    uint32_t graceLeftMs = 0;
    {
        std::lock_guard<Mutex> guard(lock_);
        wanted = ActiveClients() > 0;
        listen = anyListening_;
        failed = linkFailed_;
        if (!wanted) {
            const uint32_t empty = ElapsedMs(emptySinceMs_, NowMs());
            graceLeftMs = empty < setup_.graceMs ? setup_.graceMs - empty : 0;
        }
    }
    if (!wanted && supervisor_) {
        if (graceLeftMs == 0) {
            LogInfo("bridge: %s: no client for %u ms: closing the link", name_.c_str(),
                    setup_.graceMs);
            StopLink();
            return;
        }
        ScheduleUpdate(graceLeftMs);
    }
    if (wanted && supervisor_ && failed) {
        const uint32_t since = ElapsedMs(linkStartMs_, NowMs());
        if (since < kRemakePauseMs) {
            ScheduleUpdate(kRemakePauseMs - since);
            return;
        }
        StopLink();
    }
    if (wanted && !supervisor_) {
        MakeLink();
        return;
    }
    // Through the grace time as well: nobody listens to a link nobody watches.
    if (!supervisor_) {
        return;
    }
    // listenSent_ holds what the supervisor was last told, so ListenOn or ListenOff goes out only
    // on a change.
    if (listen != listenSent_) {
        listenSent_ = listen;
        if (listen) {
            supervisor_->ListenOn(setup_.channel);
        } else {
            supervisor_->ListenOff();
        }
        LogInfo("bridge: %s: sound %s", name_.c_str(), listen ? "on" : "off");
    }
}

// A lookup moves through None, Running, and then Found or Failed. Running waits for RunLookup to
// schedule the next update. Found is used once, and Failed starts a fresh lookup; both reset to
// None first.
void ChannelFeed::MakeLink() {
    if (!setup_.dvr.viaIpServer) {
        StartLink(setup_.dvr.host, setup_.dvr.port);
        return;
    }
    Lookup lookup = Lookup::None;
    std::string host;
    uint32_t port = 0;
    {
        std::lock_guard<Mutex> guard(lock_);
        lookup = lookup_;
        host = foundHost_;
        port = foundPort_;
        // An answer serves one link: the next is looked up afresh, as the DVR may move.
        if (lookup == Lookup::Found || lookup == Lookup::Failed) {
            lookup_ = Lookup::None;
        }
    }
    if (lookup == Lookup::Found) {
        StartLink(host, port);
    } else if (lookup != Lookup::Running) {
        // Those told of a failed lookup have gone out of the count; these came since.
        StartLookup();
    }
}

void ChannelFeed::StartLookup() {
    // The thread object is reused, so the finished run is joined before a new one starts.
    lookupThread_.Stop();  // the last lookup has ended; this joins it
    {
        std::lock_guard<Mutex> guard(lock_);
        lookup_ = Lookup::Running;
    }
    LogInfo("bridge: %s: asking %s for the DVR's address", name_.c_str(),
            setup_.dvr.ipServer.c_str());
    if (!lookupThread_.StartFunction([this](WorkerThread&) {
            RunLookup();
            return 0;
        })) {
        LogError("bridge: %s: no thread for the IP server lookup", name_.c_str());
        std::lock_guard<Mutex> guard(lock_);
        // Back to None so that a later update tries the lookup again.
        lookup_ = Lookup::None;
    }
}

// Runs on lookupThread_. The port goes in as the configured one and may be replaced by the
// server's answer; the host string is used only when found is 1. Clients are told outside lock_,
// and the closing update lets MakeLink use the answer.
void ChannelFeed::RunLookup() {
    uint8_t address[4] = {};
    auto port = static_cast<int32_t>(setup_.dvr.port);
    const int found =
        QueryIpServer(setup_.dvr.ipServer.c_str(), setup_.dvr.mac.data(), address, &port);
    const std::string host = std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
                             std::to_string(address[2]) + "." + std::to_string(address[3]);
    std::vector<GstElement*> tell;
    {
        std::lock_guard<Mutex> guard(lock_);
        if (found == 1) {
            lookup_ = Lookup::Found;
            foundHost_ = host;
            foundPort_ = static_cast<uint32_t>(port);
        } else {
            lookup_ = Lookup::Failed;
            for (const auto& client : clients_) {
                if (client->lastVideoNs < 0 && !client->failed) {
                    FailClient(*client, &tell);
                }
            }
        }
    }
    if (found == 1) {
        LogInfo("bridge: %s: the IP server has the DVR at %s:%d", name_.c_str(), host.c_str(),
                port);
    }
    Tell(tell, "the IP server does not know the DVR");
    ScheduleUpdate(0);
}

// The connection is kept across links to the same host and port and replaced when the DVR has
// moved. Pass-through and the stream tap route the connection's stream to this feed. listenSent_
// starts equal to the supervisor's choices, so UpdateLink sends nothing until listening changes.
// linkStartMs_ times the remake pause.
void ChannelFeed::StartLink(const std::string& host, uint32_t port) {
    LinkManager& manager = *setup_.manager;
    // A DVR found elsewhere than before needs a connection to where it is now.
    if (connectionId_ != 0 && (host != connectionHost_ || port != connectionPort_)) {
        manager.SetStreamTap(connectionId_, nullptr);
        manager.RemoveConnection(connectionId_);
        connectionId_ = 0;
    }
    if (connectionId_ == 0) {
        connectionId_ = manager.AddConnection(host, port, "", setup_.dvr.password);
        connectionHost_ = host;
        connectionPort_ = port;
        manager.SetPassThrough(connectionId_, true);
        manager.SetStreamTap(connectionId_, shared_from_this());
    }
    bool listen = false;
    {
        std::lock_guard<Mutex> guard(lock_);
        linkFailed_ = false;
        listen = anyListening_;
    }
    LinkSupervisor::Setup setup;
    setup.manager = &manager;
    setup.id = connectionId_;
    setup.choices.channel = setup_.channel;
    setup.choices.listening = listen;
    setup.choices.audioChannel = setup_.channel;
    // The supervisor is stopped before the feed goes.
    setup.onReport = [this](const LinkSupervisor::Report& report) { OnReport(report); };
    supervisor_ = std::make_unique<LinkSupervisor>(std::move(setup));
    listenSent_ = listen;
    linkStartMs_ = NowMs();
    LogInfo("bridge: %s: making the link to %s:%u", name_.c_str(), host.c_str(), port);
    if (!supervisor_->Start()) {
        LogError("bridge: %s: no thread for the link", name_.c_str());
        // With no supervisor, the link counts as not made, and a later update with clients makes
        // it again.
        supervisor_.reset();
    }
}

// Keeps the connection for the next link; only Close removes it.
void ChannelFeed::StopLink() {
    if (supervisor_) {
        supervisor_->Stop();
        supervisor_.reset();
    }
    listenSent_ = false;
}

// Joins the lookup, then stops the supervisor, so no report can arrive, and only then detaches the
// tap and removes the connection.
void ChannelFeed::Close() {
    lookupThread_.Stop();
    StopLink();
    if (connectionId_ != 0) {
        setup_.manager->SetStreamTap(connectionId_, nullptr);
        setup_.manager->RemoveConnection(connectionId_);
        connectionId_ = 0;
    }
}

// Logs every state. A final one marks the link failed, so UpdateLink remakes it after
// kRemakePauseMs, and fails clients whose lastVideoNs is still negative.
void ChannelFeed::OnReport(const LinkSupervisor::Report& report) {
    LogInfo("bridge: %s: %s", name_.c_str(), StateName(report.state));
    if (!IsFinal(report.state)) {
        return;
    }
    std::vector<GstElement*> tell;
    {
        std::lock_guard<Mutex> guard(lock_);
        linkFailed_ = true;
        for (const auto& client : clients_) {
            // A client that plays goes on and sees pictures again when the link is remade.
            if (client->lastVideoNs < 0 && !client->failed) {
                FailClient(*client, &tell);
            }
        }
    }
    Tell(tell, report.state == LinkSupervisor::State::Refused ? "the DVR refused the login"
                                                              : "the DVR cannot be reached");
    ScheduleUpdate(0);
}

// Fails clients that have waited kClientStartLimitMs or more with lastVideoNs still negative.
// Telling happens after lock_ is released.
void ChannelFeed::FailLateClients() {
    std::vector<GstElement*> tell;
    {
        std::lock_guard<Mutex> guard(lock_);
        const uint32_t now = NowMs();
        for (const auto& client : clients_) {
            if (client->lastVideoNs < 0 && !client->failed &&
                ElapsedMs(client->addedMs, now) >= kClientStartLimitMs) {
                FailClient(*client, &tell);
            }
        }
    }
    Tell(tell, "no picture came from the DVR in time");
}

// The caller holds lock_. The client stays in clients_. The added reference on its video source
// lets Tell post outside the lock, and Tell drops it.
void ChannelFeed::FailClient(FeedClient& client, std::vector<GstElement*>* tell) {
    client.failed = true;
    if (ActiveClients() == 0) {
        emptySinceMs_ = NowMs();
    }
    RecountListening();
    tell->push_back(GST_ELEMENT(gst_object_ref(client.video)));
}

// Every caller here calls this after releasing lock_. Each source gets a resource error posted on
// its bus, and the reference FailClient took is released.
void ChannelFeed::Tell(const std::vector<GstElement*>& sources, const char* why) {
    for (GstElement* source : sources) {
        LogInfo("bridge: a client is told: %s", why);
        GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_READ, why);
        gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), error, why));
        g_error_free(error);
        gst_object_unref(source);
    }
}

// A moment on the feed's clock in the client's own time: its offset from originNs plus the backlog
// shift.
int64_t ChannelFeed::ClientTimeNs(const FeedClient& client, int64_t atNs) {
    return atNs - client.originNs + client.shiftNs;
}

// The caller holds lock_. A negative smoothNs_ (from TakeBreak) or a miss of more than 500 ms
// restarts the clock at the arrival. The second frame sets the spacing to the one measured. For
// example, with a predicted 1000 ms and an arrival at 1040 ms, smoothNs_ becomes 1000 + 40/8 =
// 1005 ms.
int64_t ChannelFeed::SmoothArrival(uint32_t arrivalMs) {
    const int64_t arrivalNs = ArrivalNs(arrivalMs);
    const int64_t predicted = smoothNs_ + spacingNs_;
    if (smoothNs_ < 0 || std::llabs(arrivalNs - predicted) > kResyncNs) {
        smoothNs_ = arrivalNs;
        lastArrivalNs_ = arrivalNs;
        spacingNs_ = 0;
        return smoothNs_;
    }
    const int64_t measured = arrivalNs - lastArrivalNs_;
    lastArrivalNs_ = arrivalNs;
    // Spacing follows by a sixteenth: 40 ms spacing and a measured 48 ms give 40.5 ms.
    spacingNs_ = spacingNs_ == 0 ? measured : spacingNs_ + (measured - spacingNs_) / kSpacingPull;
    smoothNs_ = predicted + (arrivalNs - predicted) / kClockPull;
    return smoothNs_;
}

void ChannelFeed::PushVideo(FeedClient& client, GstBuffer* shared, int64_t timeNs) {
    // Keeps video times strictly rising: after 100 ms, a frame due at 95 ms goes at 101 ms.
    if (timeNs <= client.lastVideoNs) {
        timeNs = client.lastVideoNs + GST_MSECOND;
    }
    client.lastVideoNs = timeNs;
    // The copy shares the bytes; only the times are the client's own.
    GstBuffer* buffer = gst_buffer_copy(shared);
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(timeNs);
    GST_BUFFER_DTS(buffer) = static_cast<GstClockTime>(timeNs);
    // The push takes ownership of the copy.
    gst_app_src_push_buffer(GST_APP_SRC(client.video), buffer);
}

// No order guard here: TakeAudio never starts a stretch before nextAudioNs.
void ChannelFeed::PushAudio(FeedClient& client, GstBuffer* shared, int64_t timeNs) {
    GstBuffer* buffer = gst_buffer_copy(shared);
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(timeNs);
    gst_app_src_push_buffer(GST_APP_SRC(client.audio), buffer);
}

// Returns a new buffer owned by the caller, or nullptr when the restore yields nothing. It records
// the latest SPS and PPS seen. A key frame lacking either gets both stored sets put in front with
// start codes. Non-key frames are flagged as delta units.
GstBuffer* ChannelFeed::MakeVideoBuffer(const RecordedVideoFrame& frame) {
    const uint8_t* data = frame.data;
    uint32_t length = frame.length;
    std::vector<uint8_t> restored;
    if (frame.withoutEmulationPrevention) {
        restored.resize(MaxEmulationPreventionBytes(length));
        length = RestoreEmulationPrevention(data, length, restored.data());
        if (length == 0) {
            return nullptr;
        }
        data = restored.data();
    }
    bool hasSps = false;
    bool hasPps = false;
    ForEachNal(data, length, [&](const uint8_t* nal, size_t size) {
        const uint8_t type = nal[0] & 0x1F;
        if (type == kNalSps) {
            hasSps = true;
            sps_.assign(nal, nal + size);
        } else if (type == kNalPps) {
            hasPps = true;
            pps_.assign(nal, nal + size);
        }
    });
    std::vector<uint8_t> bytes;
    if (frame.key && !(hasSps && hasPps) && !sps_.empty() && !pps_.empty()) {
        // A client may start here: it needs the parameter sets the DVR sent earlier.
        bytes.insert(bytes.end(), kStartCode, kStartCode + sizeof kStartCode);
        bytes.insert(bytes.end(), sps_.begin(), sps_.end());
        bytes.insert(bytes.end(), kStartCode, kStartCode + sizeof kStartCode);
        bytes.insert(bytes.end(), pps_.begin(), pps_.end());
    }
    bytes.insert(bytes.end(), data, data + length);
    GstBuffer* buffer = gst_buffer_new_memdup(bytes.data(), bytes.size());
    if (!frame.key) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    }
    return buffer;
}

// Buffers are made outside lock_; smoothing, the backlog and pushing happen under it. The backlog
// starts at each key frame. Once kMaxKeptFrames or kMaxKeptBytes would be passed, it is dropped
// and keepBroken_ keeps it empty until the next key frame, so it never has a gap. A client gets
// frames only after its first key frame.
void ChannelFeed::TakeVideo(const RecordedVideoFrame& frame) {
    // Every login shows channel 1 until the feed's own channel is selected.
    if (frame.channel != setup_.channel) {
        return;
    }
    GstBuffer* buffer = MakeVideoBuffer(frame);
    if (buffer == nullptr) {
        return;
    }
    const size_t bytes = gst_buffer_get_size(buffer);
    int clients = 0;
    {
        std::lock_guard<Mutex> guard(lock_);
        const int64_t atNs = SmoothArrival(frame.arrivalMs);
        if (frame.key) {
            DropKept();
            keepBroken_ = false;
        }
        if (!keepBroken_ && (frame.key || !kept_.empty())) {
            if (kept_.size() >= kMaxKeptFrames || keptBytes_ + bytes > kMaxKeptBytes) {
                DropKept();
                keepBroken_ = true;
            } else {
                kept_.push_back(gst_buffer_ref(buffer));
                keptBytes_ += bytes;
            }
        }
        for (const auto& client : clients_) {
            if (!client->started || client->failed || (!client->gotKey && !frame.key)) {
                continue;
            }
            client->gotKey = true;
            PushVideo(*client, buffer, ClientTimeNs(*client, atNs));
            ++clients;
        }
    }
    gst_buffer_unref(buffer);
    // Counts every frame of this channel that was made into a buffer, whether or not any client
    // took it.
    framesHanded_.fetch_add(1, std::memory_order_relaxed);
    if (setup_.onVideoHanded) {
        HandedFrame handed;
        handed.place = setup_.dvr.place;
        handed.channel = setup_.channel;
        handed.arrivalMs = frame.arrivalMs;
        handed.handedMs = NowMs();
        handed.clients = clients;
        handed.key = frame.key;
        setup_.onVideoHanded(handed);
    }
}

// Decodes only whole ADPCM blocks; leftover bytes are ignored. adpcm_ carries decoder state from
// one payload to the next.
void ChannelFeed::TakeAudio(const uint8_t* payload, int length, uint32_t arrivalMs) {
    const int blocks = length / kAdpcmBlockBytes;
    if (blocks <= 0) {
        return;
    }
    const int samples = blocks * kAdpcmBlockSamples;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, static_cast<size_t>(samples) * 2, nullptr);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        return;
    }
    auto* out = reinterpret_cast<int16_t*>(map.data);
    for (int b = 0; b < blocks; ++b) {
        AdpcmDecodeBlock(adpcm_, payload + b * kAdpcmBlockBytes, out + b * kAdpcmBlockSamples,
                         kAdpcmBlockBytes);
    }
    gst_buffer_unmap(buffer, &map);
    const int64_t durationNs = static_cast<int64_t>(samples) * GST_SECOND / kSoundRate;
    GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(durationNs);
    const int64_t arrivalNs = ArrivalNs(arrivalMs);
    {
        std::lock_guard<Mutex> guard(lock_);
        for (const auto& client : clients_) {
            if (!client->started || client->failed) {
                continue;
            }
            // The payload's last sample came as it arrived.
            int64_t start = ClientTimeNs(*client, arrivalNs) - durationNs;
            // Snapping closes small jitter. With nextAudioNs at 1000 ms, a start of 1100 ms
            // becomes 1000 ms, while 1500 ms stays and leaves a 500 ms gap. A start before 1000 ms
            // is raised to it below, so stretches never overlap the lead-in or each other.
            if (client->nextAudioNs >= 0 &&
                std::llabs(start - client->nextAudioNs) < kSoundSlackNs) {
                start = client->nextAudioNs;
            }
            if (start < client->nextAudioNs) {
                start = client->nextAudioNs;
            }
            PushAudio(*client, buffer, start);
            client->nextAudioNs = start + durationNs;
        }
    }
    gst_buffer_unref(buffer);
}

// Clears the backlog and the arrival clock, and makes every client skip delta frames until a key
// frame comes.
void ChannelFeed::TakeBreak() {
    std::lock_guard<Mutex> guard(lock_);
    DropKept();
    keepBroken_ = false;
    smoothNs_ = -1;
    // The next link starts over at a key frame, with parameter sets of its own.
    for (const auto& client : clients_) {
        client->gotKey = false;
    }
}

// The caller holds lock_, or is the destructor.
void ChannelFeed::DropKept() {
    for (GstBuffer* frame : kept_) {
        gst_buffer_unref(frame);
    }
    kept_.clear();
    keptBytes_ = 0;
}

}  // namespace tavik::bridge
