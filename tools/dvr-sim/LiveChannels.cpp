#include "LiveChannels.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "link/FrameImage.h"
#include "platform/Clock.h"
#include "platform/StopEvent.h"

namespace tavik::sim {

namespace {

// A picture a viewer can start decoding at, as the viewer itself tells: a FrameImage
// whose frame kind is 0.
bool IsKeyFrame(const VideoFrame& frame) {
    return frame.image.size() >= kImageData &&
           ReadLe32(frame.image.data() + kImageMagic) == FRAME_MAGIC &&
           FrameKind(ReadLe32(frame.image.data() + kImageChunkWord)) == 0;
}

}  // namespace

void LiveChannels::Seat::Leave() {
    if (channels_ == nullptr) {
        return;
    }
    std::unique_ptr<VideoSource> unused;
    {
        std::lock_guard<Mutex> guard(channels_->lock_);
        unused = channels_->Detach(*this);
    }
}

LiveChannels::LiveChannels(Factory factory, const MediaFormat& format)
    : factory_(std::move(factory)),
      format_(format),
      frameMs_(static_cast<uint32_t>(1000 / std::clamp(format.fps, 1, 1000))),
      channels_(static_cast<size_t>(std::max(format.channels, 0))) {}

LiveChannels::~LiveChannels() = default;

std::unique_ptr<VideoSource> LiveChannels::Detach(Seat& seat) {
    if (seat.channel_ == 0) {
        return nullptr;
    }
    Channel& channel = channels_[static_cast<size_t>(seat.channel_ - 1)];
    seat.channel_ = 0;
    seat.started_ = false;
    if (--channel.watchers > 0) {
        return nullptr;
    }
    // Nobody watches: the pictures kept and the source go; the count goes on.
    channel.frames.clear();
    channel.first = channel.made;
    channel.missed = false;
    encodersRunning_ -= channel.source ? 1 : 0;
    return std::move(channel.source);
}

std::shared_ptr<const VideoFrame> LiveChannels::NextFrame(Seat& seat, const VideoRequest& request,
                                                          StopEvent* stop) {
    if (request.channel < 1 || static_cast<size_t>(request.channel) > channels_.size()) {
        return nullptr;
    }
    std::unique_ptr<VideoSource> unused;  // freed once the lock is let go
    std::unique_lock<Mutex> lock(lock_);
    if (seat.channel_ != request.channel) {
        unused = Detach(seat);
        seat.channel_ = request.channel;
        ++channels_[static_cast<size_t>(request.channel - 1)].watchers;
    }
    Channel& channel = channels_[static_cast<size_t>(request.channel - 1)];
    if (request.keyFrameWanted || !seat.started_) {
        const bool freshKey = !channel.frames.empty() && IsKeyFrame(*channel.frames.back()) &&
                              ElapsedMs(channel.newestAtMs, NowMs()) < frameMs_;
        seat.next_ = freshKey ? channel.made - 1 : channel.made;
        seat.started_ = freshKey;
    }
    for (;;) {
        if (seat.next_ < channel.first) {
            // Behind the pictures still kept (also after waiting for another session's):
            // on from the oldest, the newest key frame, unless the cap on kept pictures
            // cut into its group.
            seat.started_ = !channel.frames.empty() && IsKeyFrame(*channel.frames.front());
            seat.next_ = seat.started_ ? channel.first : channel.made;
        }
        if (seat.next_ < channel.made) {
            std::shared_ptr<const VideoFrame> frame =
                channel.frames[static_cast<size_t>(seat.next_ - channel.first)];
            if (!seat.started_ && !IsKeyFrame(*frame)) {
                // Another session's picture, made while this one waited: no place to start.
                seat.next_ = channel.made;
                continue;
            }
            seat.started_ = true;
            ++seat.next_;
            ++framesServed_;
            return frame;
        }
        if (channel.making) {
            lock.unlock();
            const bool made =
                lock_.Await([&channel] { return !channel.making; }, stop, Mutex::kNoTimeout);
            lock.lock();
            if (!made) {
                return nullptr;
            }
            continue;
        }
        if (channel.missed && ElapsedMs(channel.missedAtMs, NowMs()) < frameMs_) {
            return nullptr;  // the source had nothing this frame time; nor is it asked again
        }
        // This session is the first to want the next picture: it makes it, for all.
        channel.making = true;
        VideoRequest ask = request;
        ask.keyFrameWanted = !seat.started_;
        ask.frameNumber = static_cast<uint32_t>(channel.made);
        lock.unlock();
        const bool newSource = !channel.source;
        bool ok = false;
        std::shared_ptr<VideoFrame> frame;
        try {
            frame = std::make_shared<VideoFrame>();
            if (newSource) {
                channel.source = factory_(format_);
            }
            ok = channel.source && channel.source->NextFrame(ask, frame.get());
        } catch (...) {
            lock.lock();
            channel.making = false;
            throw;
        }
        lock.lock();
        channel.making = false;
        if (newSource && channel.source) {
            ++encodersMade_;
            ++encodersRunning_;
        }
        if (!ok) {
            channel.missed = true;
            channel.missedAtMs = NowMs();
            return nullptr;
        }
        channel.missed = false;
        ++framesEncoded_;
        if (IsKeyFrame(*frame)) {
            channel.frames.clear();
            channel.first = channel.made;
        } else if (channel.frames.size() >= kMaxKeptFrames) {
            channel.frames.pop_front();
            ++channel.first;
        }
        channel.frames.push_back(std::move(frame));
        ++channel.made;
        channel.newestAtMs = NowMs();
        // Asked for a key frame, the source made this session's start, whatever its kind.
        seat.started_ = true;
    }
}

VideoEncoding LiveChannels::Encoding() const {
    VideoEncoding e;
    std::lock_guard<Mutex> guard(lock_);
    e.encodersMade = encodersMade_;
    e.framesEncoded = framesEncoded_;
    e.framesServed = framesServed_;
    e.encodersRunning = encodersRunning_;
    return e;
}

}  // namespace tavik::sim
