// H.264 decoding of one connection's channels (libavcodec), and conversion of the last
// decoded picture (libswscale) into a buffer of the caller's: BGR24 rows at its own size,
// or 32-bit rows scaled to the size of what shows it, in one pass.
//
// Everything is made by Init and reused: a decoder per channel, one packet with its
// input buffer and one conversion context. The decoded picture stays inside the
// decoder; callers get only copies in buffers of their own, so a decoder can be
// released while they still show or save a picture. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "media/LibavHandles.h"
#include "media/PictureBuffer.h"
#include "media/PictureCrop.h"
#include "media/PictureTarget.h"

namespace tavik {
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
    // width x height. True when a picture of at most the largest size came out of it; it
    // is then the decoder's picture. False leaves the decoder without a picture.
    bool DecodePicture(int channel, const uint8_t* data, uint32_t length, int width, int height);

    // Whether the last DecodePicture gave a picture that is still held.
    bool HasPicture() const { return pictureChannel_ != 0; }
    // Writes the decoder's picture at its coded size into target as BGR24 rows. False,
    // target then empty, when there is no picture or it could not be converted.
    bool ConvertPicture(PictureBuffer& target);
    // Writes the decoder's picture, or the part of it that target's crop names (fitted by
    // FitCrop), scaled to target's size, into target's rows. False when there is no
    // picture, target has no rows or the conversion failed. Quickest with a stride of
    // whole kPictureTargetRowAlignment blocks.
    bool ScalePicture(const PictureTarget& target);
    // The part of the decoder's picture that ScalePicture shows for wanted; empty when
    // there is no picture.
    PictureCrop Crop(const PictureCrop& wanted) const;

    int channels() const { return channels_; }
    int model() const { return model_; }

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
    // A picture's planes as libswscale takes them: a part of a decoded frame.
    struct Planes {
        const uint8_t* data[4] = {};
        int linesize[4] = {};
        int width = 0;
        int height = 0;
        int format = 0;  // AVPixelFormat
    };
    // The planes of the crop of frame; false for a format that cannot be cropped there.
    static bool CropPlanes(const AVFrame& frame, const PictureCrop& crop, Planes* out);
    // Scales the planes of picture to width x height into scaledPlanes_.
    bool ScalePlanes(const Planes& picture, int width, int height);

    int model_ = 0;
    int channels_ = 0;
    int pictureChannel_ = 0;             // whose frame holds the picture; 0: none
    Channel channel_[kMaxChannels + 1];  // indexed by channel 1..16
    AvPacketPtr packet_;
    ScalerPtr scaler_;  // to BGR24 at the picture's size
    // For a PictureTarget: the picture's planes scaled to its size, then converted.
    // Each conversion keeps a context of its own, so using them all costs no set-up.
    ScalerPtr planeScaler_;
    AvFramePtr scaledPlanes_;
    ScalerPtr targetScaler_;
    // The access unit being decoded, padded as libavcodec reads: the packet lends it, so
    // sending it takes a reference instead of an allocation and a copy.
    AvBufferPtr input_;  // kEmulationPreventionBufferBytes + padding
};

}  // namespace tavik
