// Owning handles for the libavcodec and libswscale objects we make; each frees its
// object the library's way. The libraries' headers stay out of the code that holds them.
#pragma once

#include <memory>

struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace tavik {

struct AvBufferDeleter {
    void operator()(AVBufferRef* buffer) const;
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const;
};
struct AvFrameDeleter {
    void operator()(AVFrame* frame) const;
};
struct AvPacketDeleter {
    void operator()(AVPacket* packet) const;
};
struct ScalerDeleter {
    void operator()(SwsContext* scaler) const;
};

using AvBufferPtr = std::unique_ptr<AVBufferRef, AvBufferDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;

}  // namespace tavik
