// One RTSP client's end of a ChannelFeed: the two sources of its own pipeline (video and
// sound) and where its timeline stands. Made when the server builds the client's media;
// the feed's lock guards everything but the sources, which are set at construction.
#pragma once

#include <gst/gst.h>

#include <cstdint>

namespace tavik::bridge {

struct FeedClient {
    // Takes a reference to each source; gives them back at its end.
    FeedClient(GstElement* videoSource, GstElement* audioSource, uint32_t number)
        : video(GST_ELEMENT(gst_object_ref(videoSource))),
          audio(GST_ELEMENT(gst_object_ref(audioSource))),
          number(number) {}
    ~FeedClient() {
        gst_object_unref(audio);
        gst_object_unref(video);
    }
    FeedClient(const FeedClient&) = delete;
    FeedClient& operator=(const FeedClient&) = delete;

    GstElement* const video;  // appsrc; its push is safe from any thread
    GstElement* const audio;  // appsrc
    const uint32_t number;    // for the log

    // The feed's lock guards the rest.
    bool started = false;    // its pipeline runs and takes buffers
    bool gotKey = false;     // it has been given a key frame to start from
    bool failed = false;     // told the DVR cannot be had; it is on its way out
    bool listening = false;  // it plays the sound track
    uint32_t addedMs = 0;    // NowMs() when its media was made
    int64_t originNs = 0;    // the feed's clock when it started: its time 0
    // Time a start's backlog takes on its timeline; live frames come after it.
    int64_t shiftNs = 0;
    int64_t lastVideoNs = -1;  // the last picture's time; -1: none yet
    int64_t nextAudioNs = -1;  // where the next sound continues; -1: nothing played
};

}  // namespace tavik::bridge
