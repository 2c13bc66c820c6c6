#include "media/VideoDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/EmulationPrevention.h"
#include "media/LibavLog.h"
#include "platform/Log.h"

namespace tavik {

namespace {

// First NAL header byte at data byte 3: a key frame's or another frame's.
constexpr uint8_t kNalSequenceParameterSet = 0x67;
constexpr uint8_t kNalNonIdrSlice = 0x41;

// The input buffer holds the largest access unit and the zero padding libavcodec reads
// past its end.
constexpr size_t kInputBufferBytes = kEmulationPreventionBufferBytes + AV_INPUT_BUFFER_PADDING_SIZE;

static_assert(MaxEmulationPreventionBytes(VideoDecoder::kMaxAccessUnitBytes) <=
              kEmulationPreventionBufferBytes);

}  // namespace

VideoDecoder::VideoDecoder() = default;

VideoDecoder::~VideoDecoder() {
    Release();
}

bool VideoDecoder::OpenChannel(Channel& channel) {
    channel.context.reset();
    channel.frame.reset();
    channel.spare.reset();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) {
        return false;
    }
    CodecContextPtr context(avcodec_alloc_context3(codec));
    if (!context) {
        return false;
    }
    // One thread: frame threading would hold pictures back by a frame per thread, so that
    // every access unit would look as if it gave no picture, and a DVR's frame decodes in
    // a small part of a frame interval, so helper threads for its slices would only add
    // hand-offs between threads.
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    context->thread_count = 1;
    // A picture larger than any shown is refused before it is decoded, not after: a frame
    // of a few bytes can code one of 8192 x 8192 to be copied from the last, which takes
    // a tenth of a second and more. libavcodec weighs the width rounded up to its row
    // alignment, so the limit leaves room for that.
    context->max_pixels = 2 * int64_t{kMaxPictureWidth} * kMaxPictureHeight;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        return false;
    }
    AvFramePtr frame(av_frame_alloc());
    AvFramePtr spare(av_frame_alloc());
    if (!frame || !spare) {
        return false;
    }
    channel.context = std::move(context);
    channel.frame = std::move(frame);
    channel.spare = std::move(spare);
    return true;
}

bool VideoDecoder::Init(int channels, int model) {
    Release();
    QuietLibavUnlessDebugging();
    if (channels < 1) {
        return false;
    }
    channels_ = channels > kMaxChannels ? kMaxChannels : channels;
    model_ = model;
    packet_.reset(av_packet_alloc());
    input_.reset(av_buffer_alloc(kInputBufferBytes));
    bool ok = packet_ && input_;
    for (int c = 1; ok && c <= channels_; ++c) {
        ok = OpenChannel(channel_[c]);
    }
    if (!ok) {
        LogError("video decoder: cannot set up H.264 decoding for %d channels", channels_);
        Release();
        return false;
    }
    return true;
}

void VideoDecoder::Release() {
    for (Channel& channel : channel_) {
        channel.context.reset();
        channel.frame.reset();
        channel.spare.reset();
        channel.announcedWidth = 0;
        channel.announcedHeight = 0;
    }
    scaler_.reset();
    planeScaler_.reset();
    scaledPlanes_.reset();
    targetScaler_.reset();
    packet_.reset();
    input_.reset();
    channels_ = 0;
    pictureChannel_ = 0;
}

bool VideoDecoder::DecodePicture(int channel, const uint8_t* data, uint32_t length, int width,
                                 int height) {
    pictureChannel_ = 0;
    if (channel < 1 || channel > channels_ || data == nullptr || length < 4 ||
        length > kMaxAccessUnitBytes) {
        return false;
    }
    if (data[3] != kNalSequenceParameterSet && data[3] != kNalNonIdrSlice) {
        return false;
    }
    uint8_t* input = WritableInput();
    if (input == nullptr) {
        return false;
    }
    if (SendsWithoutEmulationPrevention(model_)) {
        length = RestoreEmulationPrevention(data, length, input);
    } else {
        std::memcpy(input, data, length);
    }
    std::memset(input + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    Channel& ch = channel_[channel];
    // A new announced size means the DVR switched resolution: start that channel afresh.
    // A coded size that differs from the announced one is shown at its coded size.
    const bool switched =
        ch.announcedWidth != 0 && (ch.announcedWidth != width || ch.announcedHeight != height);
    ch.announcedWidth = width;
    ch.announcedHeight = height;
    if (((switched || !ch.context) && !OpenChannel(ch)) || !Decode(ch, length)) {
        return false;
    }
    const AVFrame& frame = *ch.frame;
    if (frame.width < 1 || frame.height < 1 || frame.width > kMaxPictureWidth ||
        frame.height > kMaxPictureHeight) {
        return false;
    }
    pictureChannel_ = channel;
    return true;
}

uint8_t* VideoDecoder::WritableInput() {
    // libavcodec lets go of the input once it has decoded it; should it still hold it,
    // it gets to keep that buffer and we go on in a new one.
    if (input_ && !av_buffer_is_writable(input_.get())) {
        input_.reset(av_buffer_alloc(kInputBufferBytes));
    }
    return input_ ? input_->data : nullptr;
}

bool VideoDecoder::Decode(Channel& channel, uint32_t length) {
    // The packet only borrows the input buffer: libavcodec takes its own reference.
    packet_->buf = input_.get();
    packet_->data = input_->data;
    packet_->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(channel.context.get(), packet_.get());
    packet_->buf = nullptr;
    packet_->data = nullptr;
    packet_->size = 0;
    if (sent < 0) {
        return false;
    }
    bool got = false;
    while (avcodec_receive_frame(channel.context.get(), channel.spare.get()) == 0) {
        av_frame_unref(channel.frame.get());
        av_frame_move_ref(channel.frame.get(), channel.spare.get());
        got = true;
    }
    return got;
}

bool VideoDecoder::ConvertPicture(PictureBuffer& target) {
    if (pictureChannel_ == 0) {
        target.Clear();
        return false;
    }
    const AVFrame& frame = *channel_[pictureChannel_].frame;
    const int width = frame.width;
    const int height = frame.height;
    if (!target.Resize(width, height)) {
        return false;
    }
    SwsContext* scaler = sws_getCachedContext(
        scaler_.release(), width, height, static_cast<AVPixelFormat>(frame.format), width, height,
        AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    scaler_.reset(scaler);
    uint8_t* const rows[4] = {target.rows(), nullptr, nullptr, nullptr};
    const int strides[4] = {target.stride(), 0, 0, 0};
    if (scaler == nullptr ||
        sws_scale(scaler, frame.data, frame.linesize, 0, height, rows, strides) != height) {
        target.Clear();
        return false;
    }
    return true;
}

bool VideoDecoder::ScalePicture(const PictureTarget& target) {
    if (pictureChannel_ == 0 || target.rows == nullptr || target.width < 1 || target.height < 1 ||
        target.stride < target.width * 4) {
        return false;
    }
    const AVFrame& frame = *channel_[pictureChannel_].frame;
    const PictureCrop crop = FitCrop(target.crop, frame.width, frame.height);
    Planes picture;
    if (!CropPlanes(frame, crop, &picture)) {
        return false;
    }
    // Scaling the planes first and converting at the target's size costs about half of
    // what one pass does: libswscale has fast converters only for pictures that keep
    // their size. Those converters leave the last pixels of a row out when they cannot
    // store whole vectors there, so rows that are not aligned take the one pass.
    if ((picture.width != target.width || picture.height != target.height) &&
        target.stride % kPictureTargetRowAlignment == 0) {
        if (!ScalePlanes(picture, target.width, target.height)) {
            return false;
        }
        for (int p = 0; p < 4; ++p) {
            picture.data[p] = scaledPlanes_->data[p];
            picture.linesize[p] = scaledPlanes_->linesize[p];
        }
        picture.width = target.width;
        picture.height = target.height;
    }
    // AV_PIX_FMT_RGB32 is 0xAARRGGBB words in native byte order.
    SwsContext* scaler = sws_getCachedContext(
        targetScaler_.release(), picture.width, picture.height,
        static_cast<AVPixelFormat>(picture.format), target.width, target.height, AV_PIX_FMT_RGB32,
        SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    targetScaler_.reset(scaler);
    uint8_t* const rows[4] = {target.rows, nullptr, nullptr, nullptr};
    const int strides[4] = {target.stride, 0, 0, 0};
    return scaler != nullptr && sws_scale(scaler, picture.data, picture.linesize, 0, picture.height,
                                          rows, strides) == target.height;
}

PictureCrop VideoDecoder::Crop(const PictureCrop& wanted) const {
    if (pictureChannel_ == 0) {
        return {};
    }
    const AVFrame& frame = *channel_[pictureChannel_].frame;
    return FitCrop(wanted, frame.width, frame.height);
}

bool VideoDecoder::CropPlanes(const AVFrame& frame, const PictureCrop& crop, Planes* out) {
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    // H.264 decodes into planar formats; a packed one is shown only whole.
    const bool planar = format != nullptr && (format->flags & AV_PIX_FMT_FLAG_PLANAR) != 0;
    if (!planar && (crop.x != 0 || crop.y != 0)) {
        return false;
    }
    for (int p = 0; p < 4; ++p) {
        out->linesize[p] = frame.linesize[p];
        out->data[p] = frame.data[p];
        if (frame.data[p] == nullptr || !planar) {
            continue;
        }
        // The first component stored in plane p says how the plane is laid out: chroma
        // (components 1 and 2) is subsampled, FitCrop keeping x and y even for it, and a
        // sample takes step bytes (2 for more than 8 bits, 2 per pair where U and V share
        // a plane).
        int component = 0;
        while (component < format->nb_components && format->comp[component].plane != p) {
            ++component;
        }
        if (component == format->nb_components) {
            continue;
        }
        const bool chroma = component == 1 || component == 2;
        const int x = chroma ? crop.x >> format->log2_chroma_w : crop.x;
        const int y = chroma ? crop.y >> format->log2_chroma_h : crop.y;
        out->data[p] = frame.data[p] + static_cast<ptrdiff_t>(y) * frame.linesize[p] +
                       static_cast<ptrdiff_t>(x) * format->comp[component].step;
    }
    out->width = crop.width;
    out->height = crop.height;
    out->format = frame.format;
    return true;
}

bool VideoDecoder::ScalePlanes(const Planes& picture, int width, int height) {
    const AVFrame* planes = scaledPlanes_.get();
    // Made again only when the size or the format changes.
    if (planes == nullptr || planes->width != width || planes->height != height ||
        planes->format != picture.format) {
        AvFramePtr made(av_frame_alloc());
        if (!made) {
            return false;
        }
        made->width = width;
        made->height = height;
        made->format = picture.format;
        // Rows aligned for the converters' vector code.
        if (av_frame_get_buffer(made.get(), 64) < 0) {
            scaledPlanes_.reset();
            return false;
        }
        scaledPlanes_ = std::move(made);
    }
    const AVPixelFormat format = static_cast<AVPixelFormat>(picture.format);
    SwsContext* scaler =
        sws_getCachedContext(planeScaler_.release(), picture.width, picture.height, format, width,
                             height, format, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    planeScaler_.reset(scaler);
    return scaler != nullptr && sws_scale(scaler, picture.data, picture.linesize, 0, picture.height,
                                          scaledPlanes_->data, scaledPlanes_->linesize) == height;
}

}  // namespace tavik
