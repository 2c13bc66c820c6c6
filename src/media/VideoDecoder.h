// H.264 decoding of one connection's channels into BGR24 rows (libavcodec + libswscale).
#pragma once

#include <cstdint>

namespace tavik {

class VideoDecoder {
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Makes a decoder per channel (1..16) for the DVR model. False when none could be
    // made; the connection then shows no video.
    bool Init(int channels, int model);
    void Release();

    int model() const { return model_; }
    int channels() const { return channels_; }

private:
    int model_ = 0;
    int channels_ = 0;
};

}  // namespace tavik
