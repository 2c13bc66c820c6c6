// AAC for recordings: 8 kHz mono 16-bit samples in, AAC packets out, by libavcodec's own
// encoder. Samples come in any amounts and are coded in frames of the encoder's size;
// every frame is stamped with the position of its first sample, counted in samples from
// the recording's start (the encoder's time base is 1/8000 s).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "media/LibavHandles.h"

namespace tavik {

class AacEncoder {
public:
    static constexpr int kRate = 8000;
    // Hands one coded packet on; false stops the coding (the error is the writer's).
    using PacketWriter = std::function<bool(AVPacket& packet)>;

    // Sets the encoder up. globalHeader: the container keeps the decoder's setup in its
    // header, as Matroska and MP4 do. False with a message in error.
    bool Open(bool globalHeader, std::string* error);
    // The encoder, for the parameters of the stream it feeds.
    const AVCodecContext* context() const { return context_.get(); }

    // Codes count samples that start at sample position at. A position past where the
    // samples before ended leaves a gap of silence: in the frame being filled while it
    // has room, else that frame is completed with silence and the samples start a new
    // one. A position before that is taken as where they ended.
    // False on an encoder error (message in error) or when write returned false.
    bool Encode(const int16_t* samples, int count, int64_t at, const PacketWriter& write,
                std::string* error);
    // Codes what is left and drains the encoder.
    bool Flush(const PacketWriter& write, std::string* error);

private:
    // Codes the frame being filled: its pending_ samples, completed with silence unless
    // last is set and the encoder takes a short last frame.
    bool SendFrame(bool last, const PacketWriter& write, std::string* error);
    bool Send(const AVFrame* frame, const PacketWriter& write, std::string* error);

    CodecContextPtr context_;
    AvFramePtr frame_;  // the frame being filled
    AvPacketPtr packet_;
    int frameSize_ = 0;
    int pending_ = 0;           // samples in frame_
    int64_t pendingStart_ = 0;  // position of the first of them
    int64_t next_ = -1;         // position after the last sample taken; -1 before the first
};

}  // namespace tavik
