#include "H264Encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/Log.h"

namespace tavik::sim {

namespace {

constexpr const char* kEncoderName = "libx264";

// Bits per second for a picture size; enough that a smooth test scene comes out clean.
int64_t BitRateFor(int width, int height) {
    return static_cast<int64_t>(width) * height * 8;
}

}  // namespace

H264Encoder::H264Encoder() = default;
H264Encoder::~H264Encoder() = default;

bool H264Encoder::Available() {
    return avcodec_find_encoder_by_name(kEncoderName) != nullptr;
}

bool H264Encoder::Open(int width, int height, int fps) {
    const AVCodec* codec = avcodec_find_encoder_by_name(kEncoderName);
    if (codec == nullptr) {
        LogError("video: this libavcodec has no %s encoder", kEncoderName);
        return false;
    }
    if (width <= 0 || height <= 0 || fps <= 0) {
        return false;
    }
    // libx264 reports its statistics on stderr; only with --verbose --verbose. The level is
    // the process's: in the viewer's demo the decoder has set it quieter still, and raising
    // it again would bring back every damaged slice's report.
    if (GetLogLevel() < LogLevel::Debug && av_log_get_level() > AV_LOG_ERROR) {
        av_log_set_level(AV_LOG_ERROR);
    }
    context_.reset(avcodec_alloc_context3(codec));
    if (!context_) {
        return false;
    }
    AVCodecContext* c = context_.get();
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->gop_size = kKeyFrameInterval;
    c->max_b_frames = 0;
    // One thread, one slice: each picture is one slice NAL, as the DVRs send it.
    c->thread_count = 1;
    const int64_t rate = BitRateFor(width, height);
    c->bit_rate = rate;
    c->rc_max_rate = rate * 2;
    // The buffer bounds the largest frame well below what a FrameImage holds.
    c->rc_buffer_size = static_cast<int>(rate / 2 < 640000 ? rate / 2 : 640000);
    av_opt_set(c->priv_data, "preset", "superfast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    av_opt_set(c->priv_data, "profile", "baseline", 0);
    if (avcodec_open2(c, codec, nullptr) < 0) {
        LogError("video: %s refuses %dx%d at %d fps", kEncoderName, width, height, fps);
        context_.reset();
        return false;
    }
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!frame_ || !packet_) {
        context_.reset();
        return false;
    }
    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    scaler_.reset(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, AV_PIX_FMT_YUV420P,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (av_frame_get_buffer(frame_.get(), 0) < 0 || !scaler_) {
        context_.reset();
        return false;
    }
    width_ = width;
    height_ = height;
    nextPts_ = 0;
    return true;
}

bool H264Encoder::Encode(const uint8_t* bgr, bool forceKey, std::vector<uint8_t>& accessUnit,
                         bool& key) {
    if (!context_ || bgr == nullptr || av_frame_make_writable(frame_.get()) < 0) {
        return false;
    }
    const uint8_t* const rows[4] = {bgr, nullptr, nullptr, nullptr};
    const int strides[4] = {width_ * 3, 0, 0, 0};
    sws_scale(scaler_.get(), rows, strides, 0, height_, frame_->data, frame_->linesize);
    frame_->pts = nextPts_++;
    frame_->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(context_.get(), frame_.get()) < 0) {
        return false;
    }
    // Zero latency: the picture's access unit comes out right away.
    if (avcodec_receive_packet(context_.get(), packet_.get()) < 0) {
        return false;
    }
    accessUnit.assign(packet_->data, packet_->data + packet_->size);
    key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
    av_packet_unref(packet_.get());
    return true;
}

}  // namespace tavik::sim
