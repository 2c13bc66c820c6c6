// H.264 decoding of one connection's channels into BGR24 rows (libavcodec + libswscale).
//
// Everything is made by Init and reused: a decoder per channel, one packet with its
// input buffer, one conversion context and one picture buffer that holds the largest
// picture a DVR sends. Used by the display thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "media/LibavHandles.h"

namespace tavik {

inline constexpr int kMaxPictureWidth = 720;
inline constexpr int kMaxPictureHeight = 576;
inline constexpr uint32_t kPictureBufferBytes = kMaxPictureWidth * kMaxPictureHeight * 3;
// Room for the largest access unit once emulation prevention has been put back.
inline constexpr uint32_t kEmulationPreventionBufferBytes = 204800;

class VideoDecoder {
public:
    // Channels one decoder serves, and the longest access unit (H.264 data of one
    // frame, as received) it takes.
    static constexpr int kMaxChannels = 16;
    static constexpr uint32_t kMaxAccessUnitBytes = 122808;

    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Makes a decoder per channel (1..16) for the DVR model. False when none could be
    // made; the connection then shows no video.
    bool Init(int channels, int model);
    void Release();

    // Decodes one access unit of channel 1..channels() whose frame announced
    // width x height. Returns BGR24 rows of codedWidth() x codedHeight() (no gaps, top
    // row first), valid until the next call; null when no picture came out of this
    // access unit or it could not be converted.
    const uint8_t* DecodePicture(int channel, const uint8_t* data, uint32_t length, int width,
                                 int height);

    // Size of the picture that the last successful DecodePicture returned.
    int codedWidth() const { return codedWidth_; }
    int codedHeight() const { return codedHeight_; }

    int channels() const { return channels_; }

private:
    struct Channel {
        CodecContextPtr context;
        AvFramePtr frame;        // the newest decoded picture
        AvFramePtr spare;        // drains any further picture
        int announcedWidth = 0;  // size announced with the channel's last frame
        int announcedHeight = 0;
    };

    static bool OpenChannel(Channel& channel);
    uint8_t* WritableInput();
    bool Decode(Channel& channel, uint32_t length);
    const uint8_t* Convert(const AVFrame& frame);

    int model_ = 0;
    int channels_ = 0;
    int codedWidth_ = 0;
    int codedHeight_ = 0;
    Channel channel_[kMaxChannels + 1];  // indexed by channel 1..16
    AvPacketPtr packet_;
    ScalerPtr scaler_;
    // The access unit being decoded, padded as libavcodec reads: the packet lends it, so
    // sending it takes a reference instead of an allocation and a copy.
    AvBufferPtr input_;                   // kEmulationPreventionBufferBytes + padding
    std::unique_ptr<uint8_t[]> picture_;  // kPictureBufferBytes BGR24
};

}  // namespace tavik
