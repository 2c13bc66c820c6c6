/*
 * Wraps libavcodec's AAC encoder. Open sets up an 8 kHz mono float-planar context and one reusable
 * frame of the encoder's frame size. Encode converts 16-bit samples into that frame, filling gaps
 * with silence, and passes each full frame to SendFrame, which stamps it with its first sample's
 * position and hands it to Send. Send feeds the encoder and drains every ready packet to the
 * writer. Flush codes the partial frame, then drains the encoder. Open must succeed before Encode
 * is called.
 */
#include "media/AacEncoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
}

namespace tavik {

namespace {

// Speech and room sound at 8 kHz; the encoder's own default is for music.
constexpr int64_t kBitRate = 24000;

std::string LibavText(int code) {
    // Zero-filled so the returned string ends within the buffer.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

bool AacEncoder::Open(bool globalHeader, std::string* error) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    // error must not be null: each failure path writes to it.
    if (codec == nullptr) {
        *error = "this libavcodec has no AAC encoder";
        return false;
    }
    context_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!context_ || !frame_ || !packet_) {
        *error = "no memory for the AAC encoder";
        return false;
    }
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context_->sample_rate = kRate;
    context_->ch_layout = AV_CHANNEL_LAYOUT_MONO;
    context_->bit_rate = kBitRate;
    context_->time_base = AVRational{1, kRate};
    if (globalHeader) {
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const int opened = avcodec_open2(context_.get(), codec, nullptr);
    if (opened < 0) {
        *error = "the AAC encoder refused 8 kHz mono: " + LibavText(opened);
        return false;
    }
    // Where the encoder reports no fixed frame size, frames of 1024 samples are used.
    frameSize_ = context_->frame_size > 0 ? context_->frame_size : 1024;
    frame_->format = AV_SAMPLE_FMT_FLTP;
    frame_->sample_rate = kRate;
    frame_->nb_samples = frameSize_;
    av_channel_layout_copy(&frame_->ch_layout, &context_->ch_layout);
    if (av_frame_get_buffer(frame_.get(), 0) < 0) {
        *error = "no memory for the AAC encoder";
        return false;
    }
    return true;
}

bool AacEncoder::Encode(const int16_t* samples, int count, int64_t at, const PacketWriter& write,
                        std::string* error) {
    // With frameSize_ 1024, pending_ 1000 and next_ 5000, at 5010 is a gap of 10, within the 24
    // free slots, so samples 1000..1009 become zeros and next_ moves to 5010. At 5030 the gap of
    // 30 exceeds them, so SendFrame pads the 24 and sends, and the new samples start a fresh frame
    // at 5030.
    if (next_ >= 0 && at > next_ && pending_ > 0) {
        // A gap within the frame being filled stays in it as silence; a longer one ends
        // the frame there.
        if (at - next_ <= frameSize_ - pending_) {
            // The encoder may keep a reference to the buffer last sent; making the frame writable
            // gives it a buffer of its own before it is written.
            if (av_frame_make_writable(frame_.get()) < 0) {
                *error = "no memory for the AAC encoder";
                return false;
            }
            auto* out = reinterpret_cast<float*>(frame_->data[0]);
            const int gap = static_cast<int>(at - next_);
            std::fill(out + pending_, out + pending_ + gap, 0.0f);
            pending_ += gap;
            next_ = at;
            if (pending_ == frameSize_ && !SendFrame(false, write, error)) {
                return false;
            }
        } else if (!SendFrame(false, write, error)) {
            return false;
        }
    }
    // An earlier position is ignored: the samples continue from next_, so overlapping input is
    // shifted later and never overwrites.
    if (next_ < 0 || at > next_) {
        next_ = at;
    }
    for (int done = 0; done < count;) {
        if (pending_ == 0) {
            // A fresh frame takes the position of its first sample as its pts.
            pendingStart_ = next_;
        }
        if (av_frame_make_writable(frame_.get()) < 0) {
            *error = "no memory for the AAC encoder";
            return false;
        }
        auto* out = reinterpret_cast<float*>(frame_->data[0]);
        const int take = std::min(count - done, frameSize_ - pending_);
        for (int i = 0; i < take; ++i) {
            // Dividing by 32768 maps -32768..32767 onto -1.0 to just under 1.0, the float sample
            // range.
            out[pending_ + i] = static_cast<float>(samples[done + i]) / 32768.0f;
        }
        pending_ += take;
        done += take;
        next_ += take;
        if (pending_ == frameSize_ && !SendFrame(false, write, error)) {
            return false;
        }
    }
    return true;
}

bool AacEncoder::SendFrame(bool last, const PacketWriter& write, std::string* error) {
    auto* out = reinterpret_cast<float*>(frame_->data[0]);
    // With 300 of 1024 samples pending, an encoder that accepts a short last frame gets 300
    // samples; any other encoder gets 1024, the last 724 of them zeros.
    const bool shortLast =
        last && (context_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    const int samples = shortLast ? pending_ : frameSize_;
    std::fill(out + pending_, out + frameSize_, 0.0f);
    frame_->nb_samples = samples;
    frame_->pts = pendingStart_;
    const bool sent = Send(frame_.get(), write, error);
    // Restored so a short last frame does not shrink the frames that follow.
    frame_->nb_samples = frameSize_;
    pending_ = 0;
    return sent;
}

bool AacEncoder::Send(const AVFrame* frame, const PacketWriter& write, std::string* error) {
    const int sent = avcodec_send_frame(context_.get(), frame);
    if (sent < 0) {
        *error = "AAC encoding failed: " + LibavText(sent);
        return false;
    }
    for (;;) {
        const int received = avcodec_receive_packet(context_.get(), packet_.get());
        // EAGAIN means the encoder wants more input, and EOF follows the null frame Flush sends;
        // both end a successful drain.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return true;
        }
        if (received < 0) {
            *error = "AAC encoding failed: " + LibavText(received);
            return false;
        }
        const bool written = write(*packet_);
        // Unreferenced after every write, even a failed one, so the next receive gets an empty
        // packet.
        av_packet_unref(packet_.get());
        if (!written) {
            return false;
        }
    }
}

bool AacEncoder::Flush(const PacketWriter& write, std::string* error) {
    // Without a context from Open there is nothing to code or drain.
    if (!context_) {
        return true;
    }
    if (pending_ > 0 && !SendFrame(true, write, error)) {
        return false;
    }
    // A null frame starts draining, so the loop collects every delayed packet until AVERROR_EOF.
    return Send(nullptr, write, error);
}

}  // namespace tavik
