// The RTSP server that re-serves every channel of every DVR in a catalog:
// rtsp://ADDR:PORT/NAME/CHANNEL and rtsp://ADDR:PORT/PLACE/CHANNEL, each path a
// ChannelFeed whose one DVR link all its clients share. Every client has a pipeline of
// its own (the DVR's H.264 as it came, and its sound as G.711 mu-law), fed by the feed.
//
//   DvrCatalog catalog;                        // or DvrCatalog::Load
//   catalog.Add("Front door", "127.0.0.1", dvrPort, "", 4);
//   BridgeSettings settings;                   // 127.0.0.1:8554; port 0: any free one
//   RtspBridge bridge(settings, catalog);
//   if (!bridge.Start(&error)) ...             // listening once it returns true
//   ... clients play bridge.Urls() ...
//   bridge.Stop();                             // also done by the destructor
//
// Threads: Start runs a GLib main loop on a thread of its own ("tavik-bridge"), which
// accepts clients and owns every feed's link; each client is served on a thread of the
// server's pool, so a client waiting for its DVR holds up no other. Start and Stop are
// for one owning thread.
#pragma once

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ChannelFeed.h"
#include "bridge/DvrCatalog.h"
#include "link/LinkManager.h"

namespace tavik::bridge {

struct BridgeOptions;

struct BridgeSettings {
    std::string listenAddress = "127.0.0.1";
    uint16_t port = 8554;  // 0: any free port (see RtspBridge::port)
    // Both set: clients must give them (digest authentication); else none is asked.
    std::string user;
    std::string password;
    uint32_t graceMs = 10000;  // a link stays this long after its last client left
    // Called on a link's receive thread after each picture went to its clients.
    std::function<void(const HandedFrame&)> onVideoHanded;

    static BridgeSettings From(const BridgeOptions& options);
};

class RtspBridge {
public:
    RtspBridge(BridgeSettings settings, DvrCatalog catalog);
    ~RtspBridge();  // Stop
    RtspBridge(const RtspBridge&) = delete;
    RtspBridge& operator=(const RtspBridge&) = delete;

    // Listens and starts serving. False, with error saying why, when the address cannot
    // be had or the server cannot be made.
    bool Start(std::string* error);
    // Closes every client and every DVR link; returns once they are closed.
    void Stop();

    // The port listened on, once started.
    uint16_t port() const { return port_; }
    // "rtsp://ADDR:PORT"
    std::string BaseUrl() const;
    std::vector<std::string> Urls() const { return catalog_.Urls(BaseUrl()); }
    // Pictures handed to clients so far on the DVR at place's channel; 0 for a path
    // that does not exist.
    uint64_t FramesHanded(int place, int channel) const;

private:
    void MountFeeds(GstRTSPMountPoints* mounts);
    GstRTSPMediaFactory* MakeFactory(const std::shared_ptr<ChannelFeed>& feed);

    const BridgeSettings settings_;
    const DvrCatalog catalog_;

    // Made by Start and freed by Stop, on the owner's thread; the main loop thread uses
    // them in between.
    LinkManager manager_;
    std::vector<std::shared_ptr<ChannelFeed>> feeds_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GstRTSPServer* server_ = nullptr;
    guint serverSource_ = 0;
    std::thread thread_;
    uint16_t port_ = 0;
    // Numbers the clients for the log; any client thread.
    const std::shared_ptr<std::atomic<uint32_t>> nextClient_ =
        std::make_shared<std::atomic<uint32_t>>(1);
};

}  // namespace tavik::bridge
