#include "bridge/RtspBridge.h"

#include <pthread.h>

#include "bridge/BridgeOptions.h"
#include "platform/HandOver.h"
#include "platform/Log.h"

namespace tavik::bridge {

namespace {

// A client's pipeline: the DVR's access units as they came, parsed only to tell the
// payloader the parameter sets; its sound decoded to 16-bit samples by the feed and
// coded to mu-law here. Queues are bounded: a client that cannot keep up loses its oldest.
constexpr const char* kLaunch =
    "( appsrc name=video is-live=true format=time do-timestamp=false max-bytes=8000000 "
    "leaky-type=downstream caps=video/x-h264,stream-format=byte-stream,alignment=au "
    "! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 "
    "appsrc name=audio is-live=true format=time do-timestamp=false max-bytes=1000000 "
    "leaky-type=downstream caps=audio/x-raw,format=S16LE,layout=interleaved,rate=8000,channels=1 "
    "! mulawenc ! rtppcmupay name=pay1 )";

constexpr const char* kRole = "viewer";
constexpr const char* kBindingKey = "tavik-feed-client";
// Clients served at once, each on a thread of the server's pool.
constexpr int kMaxClientThreads = 64;

// Ties a client's media to its feed, and keeps the client until the media goes. Made on
// the client's thread and handed by GStreamer to the clients' threads and whichever
// thread frees the media: each takes it over.
struct ClientBinding {
    std::shared_ptr<ChannelFeed> feed;
    std::shared_ptr<FeedClient> client;
};

// The same for the video source's signal, made and handed over alike, to its streaming
// thread. The client holds the source, so a hold of the source's on the client would keep
// both, and the feed, for ever.
struct SourceBinding {
    std::shared_ptr<ChannelFeed> feed;
    std::weak_ptr<FeedClient> client;
};

// Made by Start on the owner's thread and handed by the factory's signal to the clients'
// threads: each takes it over.
struct FactoryContext {
    std::shared_ptr<ChannelFeed> feed;
    // Shared: a client thread may still be making a media as the bridge goes.
    std::shared_ptr<std::atomic<uint32_t>> nextClient;
};

void OnNeedData(GstElement*, guint, gpointer data) {
    const ScopedTakeOver use(data);
    auto* binding = static_cast<SourceBinding*>(data);
    if (const auto client = binding->client.lock()) {
        binding->feed->StartClient(client.get());
    }
}

void OnUnprepared(GstRTSPMedia* media, gpointer) {
    if (gpointer data = g_object_get_data(G_OBJECT(media), kBindingKey)) {
        const ScopedTakeOver use(data);
        auto* binding = static_cast<ClientBinding*>(data);
        binding->feed->RemoveClient(binding->client.get());
    }
}

void OnMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer data) {
    const ScopedTakeOver use(data);
    auto* context = static_cast<FactoryContext*>(data);
    GstElement* element = gst_rtsp_media_get_element(media);
    GstElement* video = gst_bin_get_by_name(GST_BIN(element), "video");
    GstElement* audio = gst_bin_get_by_name(GST_BIN(element), "audio");
    gst_object_unref(element);
    if (video == nullptr || audio == nullptr) {
        LogError("bridge: a client's pipeline has no sources");
        if (video != nullptr) {
            gst_object_unref(video);
        }
        if (audio != nullptr) {
            gst_object_unref(audio);
        }
        return;
    }
    auto client = std::make_shared<FeedClient>(
        video, audio, context->nextClient->fetch_add(1, std::memory_order_relaxed));
    gst_object_unref(video);
    gst_object_unref(audio);
    auto* source = new SourceBinding{context->feed, client};
    MarkHandOver(source);
    g_signal_connect_data(
        client->video, "need-data", G_CALLBACK(OnNeedData), source,
        [](gpointer p, GClosure*) {
            MarkTakeOver(p);
            delete static_cast<SourceBinding*>(p);
        },
        GConnectFlags{});
    // Freed with the media: a client that never got as far as playing leaves then.
    auto* binding = new ClientBinding{context->feed, client};
    MarkHandOver(binding);
    g_object_set_data_full(G_OBJECT(media), kBindingKey, binding, [](gpointer p) {
        MarkTakeOver(p);
        auto* gone = static_cast<ClientBinding*>(p);
        gone->feed->RemoveClient(gone->client.get());
        delete gone;
    });
    g_signal_connect(media, "unprepared", G_CALLBACK(OnUnprepared), nullptr);
    context->feed->AddClient(client);
}

// PLAY and PAUSE: a client plays the sound track when it has set it up and plays.
void UpdateListening(GstRTSPContext* ctx, bool playing) {
    if (ctx == nullptr || ctx->sessmedia == nullptr) {
        return;
    }
    GstRTSPMedia* media = gst_rtsp_session_media_get_media(ctx->sessmedia);
    if (gpointer data = g_object_get_data(G_OBJECT(media), kBindingKey)) {
        const ScopedTakeOver use(data);
        auto* binding = static_cast<ClientBinding*>(data);
        const bool sound = gst_rtsp_session_media_get_transport(ctx->sessmedia, 1) != nullptr;
        binding->feed->SetListening(binding->client.get(), playing && sound);
    }
}

void OnPlay(GstRTSPClient*, GstRTSPContext* ctx, gpointer) {
    UpdateListening(ctx, true);
}

void OnPause(GstRTSPClient*, GstRTSPContext* ctx, gpointer) {
    UpdateListening(ctx, false);
}

void OnClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer) {
    g_signal_connect(client, "play-request", G_CALLBACK(OnPlay), nullptr);
    g_signal_connect(client, "pause-request", G_CALLBACK(OnPause), nullptr);
    LogInfo("bridge: an RTSP client connected");
}

GstRTSPFilterResult RemoveEveryClient(GstRTSPServer*, GstRTSPClient*, gpointer) {
    return GST_RTSP_FILTER_REMOVE;
}

GstRTSPFilterResult RemoveEverySession(GstRTSPSessionPool*, GstRTSPSession*, gpointer) {
    return GST_RTSP_FILTER_REMOVE;
}

}  // namespace

BridgeSettings BridgeSettings::From(const BridgeOptions& options) {
    BridgeSettings settings;
    settings.listenAddress = options.listenAddress;
    settings.port = options.listenPort;
    settings.user = options.user;
    settings.password = options.password;
    settings.graceMs = options.graceMs;
    return settings;
}

RtspBridge::RtspBridge(BridgeSettings settings, DvrCatalog catalog)
    : settings_(std::move(settings)), catalog_(std::move(catalog)) {}

RtspBridge::~RtspBridge() {
    Stop();
}

std::string RtspBridge::BaseUrl() const {
    return "rtsp://" + settings_.listenAddress + ":" + std::to_string(port_);
}

uint64_t RtspBridge::FramesHanded(int place, int channel) const {
    for (const auto& feed : feeds_) {
        if (feed->place() == place && feed->channel() == channel) {
            return feed->framesHanded();
        }
    }
    return 0;
}

GstRTSPMediaFactory* RtspBridge::MakeFactory(const std::shared_ptr<ChannelFeed>& feed) {
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    gst_rtsp_media_factory_set_launch(factory, kLaunch);
    // Each client its own pipeline; the feed shares the DVR link among them.
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    if (!settings_.user.empty()) {
        gst_rtsp_media_factory_add_role(factory, kRole, GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                        G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                        G_TYPE_BOOLEAN, TRUE, nullptr);
    }
    auto* context = new FactoryContext{feed, nextClient_};
    MarkHandOver(context);
    g_signal_connect_data(
        factory, "media-configure", G_CALLBACK(OnMediaConfigure), context,
        [](gpointer p, GClosure*) {
            MarkTakeOver(p);
            delete static_cast<FactoryContext*>(p);
        },
        GConnectFlags{});
    return factory;
}

void RtspBridge::MountFeeds(GstRTSPMountPoints* mounts) {
    for (const CatalogDvr& dvr : catalog_.dvrs()) {
        for (int channel = 1; channel <= dvr.channels; ++channel) {
            ChannelFeed::Setup setup;
            setup.manager = &manager_;
            setup.context = context_;
            setup.dvr = dvr;
            setup.channel = channel;
            setup.graceMs = settings_.graceMs;
            setup.onVideoHanded = settings_.onVideoHanded;
            auto feed = std::make_shared<ChannelFeed>(std::move(setup));
            feeds_.push_back(feed);
            GstRTSPMediaFactory* factory = MakeFactory(feed);
            // "/FIRST/CHANNEL", built by appending: GCC 12 warns wrongly of an overlap in
            // a literal + temporary string.
            const auto path = [channel](const std::string& first) {
                std::string text(1, '/');
                text.append(first).append(1, '/').append(std::to_string(channel));
                return text;
            };
            if (!dvr.urlName.empty()) {
                g_object_ref(factory);
                gst_rtsp_mount_points_add_factory(mounts, path(dvr.urlName).c_str(), factory);
            }
            gst_rtsp_mount_points_add_factory(mounts, path(std::to_string(dvr.place)).c_str(),
                                              factory);
        }
    }
}

bool RtspBridge::Start(std::string* error) {
    if (server_ != nullptr) {
        *error = "the bridge runs already";
        return false;
    }
    gst_init(nullptr, nullptr);
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    server_ = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server_, settings_.listenAddress.c_str());
    gst_rtsp_server_set_service(server_, std::to_string(settings_.port).c_str());
    GstRTSPThreadPool* pool = gst_rtsp_server_get_thread_pool(server_);
    gst_rtsp_thread_pool_set_max_threads(pool, kMaxClientThreads);
    g_object_unref(pool);
    if (!settings_.user.empty()) {
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, kRole, nullptr);
        gst_rtsp_auth_add_digest(auth, settings_.user.c_str(), settings_.password.c_str(), token);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server_, auth);
        g_object_unref(auth);
    }
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
    MountFeeds(mounts);
    g_object_unref(mounts);
    g_signal_connect(server_, "client-connected", G_CALLBACK(OnClientConnected), nullptr);
    serverSource_ = gst_rtsp_server_attach(server_, context_);
    if (serverSource_ == 0) {
        *error =
            "cannot listen on " + settings_.listenAddress + ":" + std::to_string(settings_.port);
        Stop();
        return false;
    }
    port_ = static_cast<uint16_t>(gst_rtsp_server_get_bound_port(server_));
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "tavik-bridge");
        g_main_context_push_thread_default(context_);
        g_main_loop_run(loop_);
        g_main_context_pop_thread_default(context_);
    });
    return true;
}

void RtspBridge::Stop() {
    if (server_ == nullptr) {
        return;
    }
    if (thread_.joinable()) {
        g_main_loop_quit(loop_);
        thread_.join();
    }
    // The main loop has ended: this thread owns the feeds' links now.
    gst_rtsp_server_client_filter(server_, RemoveEveryClient, nullptr);
    GstRTSPSessionPool* sessions = gst_rtsp_server_get_session_pool(server_);
    gst_rtsp_session_pool_filter(sessions, RemoveEverySession, nullptr);
    g_object_unref(sessions);
    for (const auto& feed : feeds_) {
        feed->Close();
    }
    manager_.WaitForClosedLinks(kConnectLimitMs);
    if (serverSource_ != 0) {
        GSource* source = g_main_context_find_source_by_id(context_, serverSource_);
        if (source != nullptr) {
            g_source_destroy(source);
        }
        serverSource_ = 0;
    }
    g_object_unref(server_);
    server_ = nullptr;
    g_main_loop_unref(loop_);
    loop_ = nullptr;
    g_main_context_unref(context_);
    context_ = nullptr;
    feeds_.clear();
}

}  // namespace tavik::bridge
