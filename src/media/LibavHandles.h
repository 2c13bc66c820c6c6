// Owning handles for the libavcodec, libavformat and libswscale objects we make; each
// frees its object the library's way. The libraries' headers stay out of the code that holds them.
#pragma once

#include <memory>

struct AVBufferRef;
struct AVCodecContext;
struct AVFormatContext;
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
// Closes the file of an output context, if it opened one, without writing a trailer
// (that is the owner's to write while it can), then frees the context. The same goes
// for an input context's file.
struct FormatContextDeleter {
    void operator()(AVFormatContext* context) const;
};
struct ScalerDeleter {
    void operator()(SwsContext* scaler) const;
};

using AvBufferPtr = std::unique_ptr<AVBufferRef, AvBufferDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using AvFramePtr = std::unique_ptr<AVFrame, AvFrameDeleter>;
using AvPacketPtr = std::unique_ptr<AVPacket, AvPacketDeleter>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;

}  // namespace tavik
