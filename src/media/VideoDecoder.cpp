#include "media/VideoDecoder.h"

namespace tavik {

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() { Release(); }

bool VideoDecoder::Init(int channels, int model)
{
    channels_ = channels;
    model_ = model;
    return false;
}

void VideoDecoder::Release()
{
    channels_ = 0;
}

}  // namespace tavik
