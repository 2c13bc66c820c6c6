// A simulated DVR's video in which every channel is one flat colour of its own (channel 1
// blue, 2 red, 3 green, 4 white, the rest greys), so a test tells from a tile's picture
// which channel it shows.
#pragma once

#include <vector>

#include "dvr-sim/DvrSimOptions.h"
#include "dvr-sim/FrameImageBuilder.h"
#include "dvr-sim/H264Encoder.h"
#include "viewer/ColourDvr.h"

namespace tavik::test {

// Channels above 4 get a grey of 16 times the channel, so channel 5 is 80 on each component.
inline Colour ChannelColour(int channel) {
    switch (channel) {
        case 1:
            return {0, 0, 255};
        case 2:
            return {255, 0, 0};
        case 3:
            return {0, 255, 0};
        case 4:
            return {255, 255, 255};
        default: {
            const int grey = 16 * channel;
            return {grey, grey, grey};
        }
    }
}

// Encodes one flat picture of the requested channel's colour as H.264 for every frame the
// simulator asks of it.
class ChannelColourSource final : public sim::VideoSource {
public:
    bool NextFrame(const sim::VideoRequest& request, sim::VideoFrame* frame) override {
        // Every frame carries this fixed stamp, and the wall tests expect it in the names of the
        // snapshot and recording files (Dvr-20261212080910).
        frame->stamp = sim::FrameStamp{20, 26, 12, 12, 8, 9, 10};
        frame->stampSet = true;
        // The encoder is opened on the first call, at the ColourQuadrants size; opened_ takes
        // Open's result, so a failed open is tried again on the next call.
        if (!opened_ &&
            !(opened_ = encoder_.Open(ColourQuadrants::kWidth, ColourQuadrants::kHeight, 25))) {
            return false;
        }
        // The picture is rebuilt only when the requested channel changes; channel_ starts at 0, so
        // a request for channel 1 or above builds it on the first call.
        if (request.channel != channel_) {
            channel_ = request.channel;
            const Colour c = ChannelColour(channel_);
            bgr_.clear();
            for (int i = 0; i < ColourQuadrants::kWidth * ColourQuadrants::kHeight; ++i) {
                // Three bytes per pixel in blue, green, red order, width times height pixels in
                // all.
                bgr_.insert(bgr_.end(), {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g),
                                         static_cast<uint8_t>(c.r)});
            }
        }
        bool key = false;
        // A key frame is asked for on the first frame and whenever the request wants one; key
        // comes back saying whether the encoder made one, and the builder packs the access unit
        // into frame->image within kMaxImageBytes.
        if (!encoder_.Encode(bgr_.data(), first_ || request.keyFrameWanted, accessUnit_, key) ||
            !builder_.Build(accessUnit_.data(), accessUnit_.size(), key, 2, false, frame->image,
                            sim::VideoFrame::kMaxImageBytes)) {
            return false;
        }
        // Cleared only after a frame succeeds, so a first frame that fails still asks for a key
        // frame next time.
        first_ = false;
        return true;
    }

    // Gives a simulator's options this source.
    static void Use(sim::DvrSimOptions& options) {
        // The factory returns a new source on each call, so every source keeps its own encoder and
        // its own channel.
        options.media.video = [](const sim::MediaFormat&) -> std::unique_ptr<sim::VideoSource> {
            return std::make_unique<ChannelColourSource>();
        };
    }

private:
    // The channel whose colour bgr_ holds now; 0 until the first frame.
    int channel_ = 0;
    std::vector<uint8_t> bgr_;
    bool opened_ = false;
    bool first_ = true;
    sim::H264Encoder encoder_;
    sim::FrameImageBuilder builder_;
    std::vector<uint8_t> accessUnit_;
};

}  // namespace tavik::test
