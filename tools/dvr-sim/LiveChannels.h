// The live video of a simulated DVR's channels, as a DVR makes it: one VideoSource (with
// the default media, one H.264 encoder) per channel, shared by every session watching
// that channel, so a wall of sixteen tiles on four channels costs four encoders.
//
// A channel's pictures form one stream, numbered in the order they were made. Each
// session takes them in turn from the one it started at, at its own frame times: the
// first session to want the next picture has it made, every other session gets the same
// picture (the same FrameImage bytes) when its turn comes. So every session's stream is
// the channel's stream from some key frame on, whole and in order, and decodes from its
// first picture.
//
// A session starts (logged in, changed channel) at a key frame: the channel's newest
// picture when it is one and was made within the last frame time, else the next picture,
// made at once and asked of the source as a key frame. A session so far behind that the
// pictures it missed are no longer kept goes on from the newest key frame. Waiting for the
// encoder's own next key frame instead would leave a new tile dark for up to a group of pictures
// (at low frame rates, seconds) and forever on a source that makes key frames only when asked; a
// key frame more is valid for the sessions already watching.
//
// A channel's source is made when a session first wants a picture of it and freed when
// its last session leaves (another channel, logged out, gone): nobody watching, nothing
// encoded. Its picture count goes on, so a channel watched again continues its scene.
//
// Threads: sessions' streaming threads call NextFrame, each with its own Seat. A picture
// is made outside the lock by the session that wants it first; others wanting it wait for
// it (or their stop request). A source is only ever used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "MediaFormat.h"
#include "VideoSource.h"
#include "platform/Mutex.h"

namespace tavik {
class StopEvent;
}

namespace tavik::sim {

// What the DVR's video has cost so far; the program prints it when it stops.
struct VideoEncoding {
    uint64_t encodersMade = 0;   // channel sources made (one H.264 encoder each by default)
    int encodersRunning = 0;     // sources in use now: one per channel someone watches
    uint64_t framesEncoded = 0;  // pictures the sources made
    uint64_t framesServed = 0;   // pictures handed to sessions, one per session per picture
};

class LiveChannels {
public:
    using Factory = std::function<std::unique_ptr<VideoSource>(const MediaFormat&)>;

    // Pictures kept for sessions behind the newest: back to the newest key frame, at
    // most this many. A session further behind starts again at a key frame.
    static constexpr size_t kMaxKeptFrames = 32;

    // One session's place in the stream of the channel it watches. Used by one thread at
    // a time; leaves its channel when destroyed.
    class Seat {
    public:
        explicit Seat(LiveChannels* channels) : channels_(channels) {}
        ~Seat() { Leave(); }
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;

        // Stops watching; the channel's source goes when nobody else watches it.
        void Leave();

    private:
        friend class LiveChannels;
        LiveChannels* channels_;  // null: no video, the seat watches nothing
        // All three: channels_->lock_.
        int channel_ = 0;       // 0 while watching none
        uint64_t next_ = 0;     // the number of the picture this session sends next
        bool started_ = false;  // next_ follows pictures sent from a key frame on
    };

    // Sources come from factory, made for format; channels 1 .. format.channels.
    LiveChannels(Factory factory, const MediaFormat& format);
    ~LiveChannels();
    LiveChannels(const LiveChannels&) = delete;
    LiveChannels& operator=(const LiveChannels&) = delete;

    // The picture seat's session sends now of request.channel, which the seat then
    // watches (leaving the one it watched). request.keyFrameWanted starts the seat at a
    // key frame; its camera is used when a picture is made; its frameNumber is set here
    // to the picture's number in the channel's stream. Null when there is nothing to send
    // this time (no such channel, the source made nothing, or stop was set while waiting
    // for another session's picture).
    std::shared_ptr<const VideoFrame> NextFrame(Seat& seat, const VideoRequest& request,
                                                StopEvent* stop);

    VideoEncoding Encoding() const;

private:
    struct Channel {
        // Made and used outside lock_, only by the session whose making is set (there is
        // one); freed under lock_ by the last watcher's leaving, which cannot happen while
        // a picture is being made since its maker still watches.
        std::unique_ptr<VideoSource> source;
        // The rest: lock_.
        std::deque<std::shared_ptr<const VideoFrame>> frames;  // from the newest key frame
        uint64_t first = 0;       // number of frames.front(); first + frames.size() == made
        uint64_t made = 0;        // pictures made so far: the number of the next
        uint32_t newestAtMs = 0;  // when frames.back() was made
        bool making = false;      // a session is making picture `made` right now
        bool missed = false;      // the last try made nothing ...
        uint32_t missedAtMs = 0;  // ... at this time, which stands for one frame time
        int watchers = 0;
    };

    // lock_ held. Takes seat off its channel; returns the source to free when it was
    // the last watcher, for the caller to destroy outside the lock.
    std::unique_ptr<VideoSource> Detach(Seat& seat);

    const Factory factory_;
    const MediaFormat format_;
    const uint32_t frameMs_;  // one frame time at format_.fps

    // Releasing it wakes sessions waiting for another session's picture.
    mutable Mutex lock_;
    std::vector<Channel> channels_;  // lock_ (see Channel); index channel - 1
    uint64_t encodersMade_ = 0;      // lock_
    int encodersRunning_ = 0;        // lock_; channels whose source is alive
    uint64_t framesEncoded_ = 0;     // lock_
    uint64_t framesServed_ = 0;      // lock_
};

}  // namespace tavik::sim
