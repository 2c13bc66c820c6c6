#include "media/LibavHandles.h"

extern "C" {
#include <libavcodec/avcodec.h>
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

void ScalerDeleter::operator()(SwsContext* scaler) const {
    sws_freeContext(scaler);
}

}  // namespace tavik
