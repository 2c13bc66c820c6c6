// GStreamer's RTSP client (rtspsrc) on a bridge's path, in a pipeline of the test's own:
// the H.264 access units are counted, the sound decoded from mu-law and gathered.
#pragma once

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HandOver.h"

namespace tavik::test {

class GstRtspClient {
public:
    GstRtspClient() { gst_init(nullptr, nullptr); }
    ~GstRtspClient() {
        if (pipeline_ != nullptr) {
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            // Its streaming threads have stopped, their callbacks returned.
            MarkTakeOver(this);
            gst_object_unref(pipeline_);
        }
    }
    GstRtspClient(const GstRtspClient&) = delete;
    GstRtspClient& operator=(const GstRtspClient&) = delete;

    // Starts playing url over TCP (udp: RTP over UDP, as rtspsrc tries first by itself),
    // with the credentials when user is not empty.
    bool Start(const std::string& url, const std::string& user = "",
               const std::string& password = "", bool udp = false) {
        pipeline_ = gst_pipeline_new("client");
        GstElement* source = gst_element_factory_make("rtspsrc", "source");
        if (source == nullptr) {
            return false;
        }
        g_object_set(source, "location", url.c_str(), "latency", 0, nullptr);
        gst_util_set_object_arg(G_OBJECT(source), "protocols", udp ? "udp" : "tcp");
        if (!user.empty()) {
            g_object_set(source, "user-id", user.c_str(), "user-pw", password.c_str(), nullptr);
        }
        gst_bin_add(GST_BIN(pipeline_), source);
        g_signal_connect(source, "pad-added", G_CALLBACK(&GstRtspClient::PadAdded), this);
        // The pipeline's streaming threads call back with this.
        MarkHandOver(this);
        return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    }

    int videoUnits() const { return videoUnits_.load(); }
    size_t soundSamples() {
        std::lock_guard<std::mutex> guard(lock_);
        return sound_.size();
    }
    std::vector<int16_t> sound() {
        std::lock_guard<std::mutex> guard(lock_);
        return sound_;
    }

    // The first error the pipeline reports within limitMs; false when none came.
    bool WaitForError(int limitMs, GQuark* domain, int* code) {
        GstBus* bus = gst_element_get_bus(pipeline_);
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, static_cast<GstClockTime>(limitMs) * GST_MSECOND, GST_MESSAGE_ERROR);
        gst_object_unref(bus);
        if (message == nullptr) {
            return false;
        }
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        *domain = error->domain;
        *code = error->code;
        g_error_free(error);
        gst_message_unref(message);
        return true;
    }

private:
    // rtspsrc's pads come as the streams are set up: the video's to a depayloader that
    // hands whole access units to a counting sink, the sound's to a mu-law decoder.
    static void PadAdded(GstElement*, GstPad* pad, gpointer data) {
        const ScopedTakeOver use(data);
        auto* self = static_cast<GstRtspClient*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        const char* media = caps != nullptr
                                ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media")
                                : nullptr;
        const bool video = media != nullptr && std::string(media) == "video";
        const bool audio = media != nullptr && std::string(media) == "audio";
        if (caps != nullptr) {
            gst_caps_unref(caps);
        }
        if (!video && !audio) {
            return;
        }
        GstElement* bin = gst_parse_bin_from_description(
            video ? "rtph264depay ! video/x-h264,alignment=au ! appsink name=sink sync=false"
                  : "rtppcmudepay ! mulawdec ! appsink name=sink sync=false",
            TRUE, nullptr);
        GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "sink");
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = video ? &GstRtspClient::NewVideo : &GstRtspClient::NewSound;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, self, nullptr);
        gst_object_unref(sink);
        gst_bin_add(GST_BIN(self->pipeline_), bin);
        gst_element_sync_state_with_parent(bin);
        GstPad* input = gst_element_get_static_pad(bin, "sink");
        gst_pad_link(pad, input);
        gst_object_unref(input);
    }

    static GstFlowReturn NewVideo(GstAppSink* sink, gpointer data) {
        const ScopedTakeOver use(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample != nullptr) {
            static_cast<GstRtspClient*>(data)->videoUnits_.fetch_add(1);
            gst_sample_unref(sample);
        }
        return GST_FLOW_OK;
    }

    static GstFlowReturn NewSound(GstAppSink* sink, gpointer data) {
        const ScopedTakeOver use(data);
        auto* self = static_cast<GstRtspClient*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (sample == nullptr) {
            return GST_FLOW_OK;
        }
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const auto* samples = reinterpret_cast<const int16_t*>(map.data);
            std::lock_guard<std::mutex> guard(self->lock_);
            self->sound_.insert(self->sound_.end(), samples, samples + map.size / 2);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    }

    GstElement* pipeline_ = nullptr;
    std::atomic<int> videoUnits_{0};  // the video sink's streaming thread counts
    std::mutex lock_;
    std::vector<int16_t> sound_;  // lock_
};

}  // namespace tavik::test
