// One path's DVR link, shared by every client of the path: made (a LinkManager
// connection kept up by a LinkSupervisor, on pass-through so it neither decodes nor opens
// a sound device) when the first client comes, taken down a grace time after the last
// has gone. As the link's stream tap it copies each access unit and sound payload into
// GStreamer buffers and hands them to every client's sources without waiting. It keeps
// the last key frame (with the parameter sets) and what followed it, so a new client
// starts at once; without one, a client starts at the next key frame.
//
// Threads. The link's receive thread calls the tap (TakeVideo, TakeAudio, TakeBreak).
// The server's client threads and the clients' streaming threads call AddClient,
// StartClient, RemoveClient and SetListening. Everything that starts, stops or steers the
// link runs on the bridge's main loop (UpdateLink, scheduled there by the others), which
// alone owns the supervisor. lock_ guards the clients and the kept frames; it is never
// held across a wait: a source's push does not wait (its queue drops its oldest instead).
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/DvrCatalog.h"
#include "bridge/FeedClient.h"
#include "link/LinkManager.h"
#include "link/LinkSupervisor.h"
#include "media/Adpcm.h"
#include "media/RecordingTap.h"
#include "platform/Mutex.h"
#include "platform/WorkerThread.h"

namespace tavik::bridge {

// A picture handed to the server, for whoever measures the bridge.
struct HandedFrame {
    int place = 0;  // the DVR's place in the list
    int channel = 0;
    uint32_t arrivalMs = 0;  // NowMs() when its last byte came from the DVR
    uint32_t handedMs = 0;   // NowMs() once every client's source had it
    int clients = 0;         // the clients it went to
    bool key = false;
};

class ChannelFeed final : public RecordingTap, public std::enable_shared_from_this<ChannelFeed> {
public:
    // A client that has had no picture this long after it started is told the DVR
    // cannot be had: the connect and the login's answer each have kConnectLimitMs.
    static constexpr uint32_t kClientStartLimitMs = 2 * kConnectLimitMs;
    // The most a feed keeps from its last key frame on; past it, nothing is kept until
    // the next key frame.
    static constexpr size_t kMaxKeptBytes = 8u << 20;
    static constexpr size_t kMaxKeptFrames = 500;

    struct Setup {
        LinkManager* manager = nullptr;   // used until Close, which the bridge calls first
        GMainContext* context = nullptr;  // the bridge's main loop
        CatalogDvr dvr;
        int channel = 1;
        uint32_t graceMs = 10000;
        // Called on the receive thread after each picture went to the clients.
        std::function<void(const HandedFrame&)> onVideoHanded;
    };

    explicit ChannelFeed(Setup setup);
    ~ChannelFeed() override;
    ChannelFeed(const ChannelFeed&) = delete;
    ChannelFeed& operator=(const ChannelFeed&) = delete;

    int place() const { return setup_.dvr.place; }
    int channel() const { return setup_.channel; }

    // A client's media was made: the link is wanted from now on.
    void AddClient(const std::shared_ptr<FeedClient>& client);
    // The client's pipeline asks for data for the first time: it gets what is kept and,
    // from now on, every frame.
    void StartClient(FeedClient* client);
    // The client is gone (its media unprepared or freed); any number of times.
    void RemoveClient(FeedClient* client);
    // Whether the client plays the sound track; the DVR is asked for sound while any does.
    void SetListening(FeedClient* client, bool on);

    // Main loop: takes the link down now; the bridge's end.
    void Close();

    // The link's tap; receive thread (TakeBreak: whoever takes the link down).
    void TakeVideo(const RecordedVideoFrame& frame) override;
    void TakeAudio(const uint8_t* payload, int length, uint32_t arrivalMs) override;
    void TakeBreak() override;

    // Pictures handed to the clients so far.
    uint64_t framesHanded() const { return framesHanded_.load(std::memory_order_relaxed); }

private:
    // Runs UpdateLink on the main loop soon (delayMs 0) or after delayMs.
    void ScheduleUpdate(uint32_t delayMs);
    // Main loop: brings the link in line with the clients: made, kept, or taken down
    // after the grace time, and the sound asked for while a client listens.
    void UpdateLink();
    // Main loop: makes the link, for a MAC DVR once the IP server has told its address.
    void MakeLink();
    void StartLink(const std::string& host, uint32_t port);
    void StopLink();
    // Main loop: asks the IP server for a MAC DVR's address on the lookup thread.
    void StartLookup();
    // Lookup thread: one lookup, its outcome left for the main loop.
    void RunLookup();
    void OnReport(const LinkSupervisor::Report& report);
    // Main loop: clients that got no picture in time are told so.
    void FailLateClients();
    // lock_ held: marks the client failed and adds its source to tell, for Tell outside
    // the lock.
    void FailClient(FeedClient& client, std::vector<GstElement*>* tell);
    // Tells each source's media that the DVR cannot be had; takes the references.
    static void Tell(const std::vector<GstElement*>& sources, const char* why);
    // lock_ held: hands a picture or a stretch of sound to client at its time.
    static void PushVideo(FeedClient& client, GstBuffer* shared, int64_t timeNs);
    static void PushAudio(FeedClient& client, GstBuffer* shared, int64_t timeNs);
    // lock_ held: where a moment of the feed's clock lies on the client's timeline.
    static int64_t ClientTimeNs(const FeedClient& client, int64_t atNs);
    // lock_ held: a picture's arrival (NowMs()) on the feed's clock, its jitter smoothed:
    // each picture lands the usual spacing after the one before, pulled part of the way
    // towards when it came.
    int64_t SmoothArrival(uint32_t arrivalMs);
    // The picture as the clients get it: escapes put back for the models that leave
    // them out, and the last parameter sets in front of a key frame that lacks them.
    GstBuffer* MakeVideoBuffer(const RecordedVideoFrame& frame);
    void DropKept();            // lock_ held
    void RecountListening();    // lock_ held: anyListening_ from the clients
    int ActiveClients() const;  // lock_ held: those not failed

    const Setup setup_;
    const std::string name_;  // "NAME/CHANNEL" for the log

    Mutex lock_;
    std::vector<std::shared_ptr<FeedClient>> clients_;  // lock_
    std::vector<GstBuffer*> kept_;  // lock_: from the last key frame on, a reference each
    size_t keptBytes_ = 0;          // lock_
    bool keepBroken_ = false;       // lock_: kept_ overflowed; nothing kept until a key frame
    uint32_t emptySinceMs_ = 0;     // lock_: NowMs() when the last client left
    bool linkFailed_ = false;       // lock_: the link's report is final (refused, unreachable)
    bool anyListening_ = false;     // lock_: a client plays the sound track
    enum class Lookup { None, Running, Found, Failed };
    Lookup lookup_ = Lookup::None;  // lock_: the IP server's answer for a MAC DVR
    std::string foundHost_;         // lock_: the address it gave
    uint32_t foundPort_ = 0;        // lock_
    // lock_: the smoothed arrival of the last picture and the spacing of pictures, on
    // the feed's clock; -1 and 0 until a link's first picture.
    int64_t smoothNs_ = -1;
    int64_t lastArrivalNs_ = 0;
    int64_t spacingNs_ = 0;

    // The link's receive thread (one link at a time): the last parameter sets and the
    // sound decoder's state.
    std::vector<uint8_t> sps_;
    std::vector<uint8_t> pps_;
    AdpcmState adpcm_;

    // Main loop only.
    uint32_t connectionId_ = 0;
    std::string connectionHost_;  // where the connection goes
    uint32_t connectionPort_ = 0;
    std::unique_ptr<LinkSupervisor> supervisor_;
    bool listenSent_ = false;
    uint32_t linkStartMs_ = 0;  // when the supervisor was last started

    std::atomic<uint64_t> framesHanded_{0};
    // Started and stopped by the main loop; last, so it ends before what it uses.
    WorkerThread lookupThread_{"tavik-lookup"};
};

}  // namespace tavik::bridge
