/*
 * Gives each owning handle's deleter its library's release call, so a unique_ptr of that type
 * frees its object correctly.
 */
#include "media/LibavHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace tavik {

void AvBufferDeleter::operator()(AVBufferRef* buffer) const {
    av_buffer_unref(&buffer);
}

void CodecContextDeleter::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}

void AvFrameDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

void AvPacketDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

void FormatContextDeleter::operator()(AVFormatContext* context) const {
    // An input context goes to avformat_close_input, which closes its file and frees it. An output
    // context's file is closed only when its format opened one (no AVFMT_NOFILE). No trailer is
    // written here.
    if (context->iformat != nullptr) {
        avformat_close_input(&context);
        return;
    }
    if (context->oformat != nullptr && !(context->oformat->flags & AVFMT_NOFILE)) {
        avio_closep(&context->pb);
    }
    avformat_free_context(context);
}

void ScalerDeleter::operator()(SwsContext* scaler) const {
    sws_freeContext(scaler);
}

}  // namespace tavik
