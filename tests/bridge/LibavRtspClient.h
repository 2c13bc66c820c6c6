// libavformat's RTSP client on a bridge's path, its pictures decoded by libavcodec into
// BGR24 rows and its sound (mu-law) into 16-bit samples. Every call is bounded: a
// deadline stops libavformat's waits through its interrupt callback.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "media/LibavHandles.h"

namespace tavik::test {

class LibavRtspClient {
public:
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> bgr;  // width * 3 bytes a row
    };

    LibavRtspClient() = default;
    LibavRtspClient(const LibavRtspClient&) = delete;
    LibavRtspClient& operator=(const LibavRtspClient&) = delete;

    // DESCRIBE, SETUP and PLAY over TCP within limitMs; 0 on success, else libav's error
    // (AVERROR_HTTP_UNAUTHORIZED, AVERROR_HTTP_NOT_FOUND, ...). videoOnly: the sound
    // track is not set up.
    int Open(const std::string& url, int limitMs, bool videoOnly = false) {
        SetDeadline(limitMs);
        AVFormatContext* raw = avformat_alloc_context();
        raw->interrupt_callback.callback = &LibavRtspClient::Interrupted;
        raw->interrupt_callback.opaque = this;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "rtsp_transport", "tcp", 0);
        if (videoOnly) {
            av_dict_set(&options, "allowed_media_types", "video", 0);
        }
        const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        if (opened < 0) {
            return opened;
        }
        input_.reset(raw);
        const int found = avformat_find_stream_info(raw, nullptr);
        if (found < 0) {
            return found;
        }
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            const AVCodecParameters* par = raw->streams[i]->codecpar;
            if (par->codec_id == AV_CODEC_ID_H264 && videoStream_ < 0) {
                videoStream_ = static_cast<int>(i);
                video_ = OpenDecoder(par);
            } else if (par->codec_id == AV_CODEC_ID_PCM_MULAW && audioStream_ < 0) {
                audioStream_ = static_cast<int>(i);
                audio_ = OpenDecoder(par);
            }
        }
        return video_ ? 0 : AVERROR_DECODER_NOT_FOUND;
    }

    bool HasSound() const { return audio_ != nullptr; }

    // Reads until the next picture is decoded (true) or limitMs passed; sound that comes
    // meanwhile is gathered into sound().
    bool NextPicture(Picture* picture, int limitMs) {
        SetDeadline(limitMs);
        for (;;) {
            if (avcodec_receive_frame(video_.get(), frame_.get()) == 0) {
                return Convert(picture);
            }
            if (!ReadPacket()) {
                return false;
            }
        }
    }

    // Reads until count samples of sound have come (true) or limitMs passed.
    bool GatherSound(size_t count, int limitMs) {
        SetDeadline(limitMs);
        while (sound_.size() < count) {
            if (!ReadPacket()) {
                return false;
            }
            // Pictures are decoded and dropped so the decoder keeps pace.
            while (avcodec_receive_frame(video_.get(), frame_.get()) == 0) {
            }
        }
        return true;
    }

    const std::vector<int16_t>& sound() const { return sound_; }

private:
    static int Interrupted(void* opaque) {
        auto* self = static_cast<LibavRtspClient*>(opaque);
        return std::chrono::steady_clock::now() > self->deadline_ ? 1 : 0;
    }

    void SetDeadline(int limitMs) {
        deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    }

    static CodecContextPtr OpenDecoder(const AVCodecParameters* par) {
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        CodecContextPtr context(avcodec_alloc_context3(codec));
        if (codec == nullptr || !context || avcodec_parameters_to_context(context.get(), par) < 0 ||
            avcodec_open2(context.get(), codec, nullptr) < 0) {
            return nullptr;
        }
        return context;
    }

    // One packet read and handed to its decoder; false at the end or the deadline.
    bool ReadPacket() {
        if (av_read_frame(input_.get(), packet_.get()) < 0) {
            return false;
        }
        if (packet_->stream_index == videoStream_) {
            avcodec_send_packet(video_.get(), packet_.get());
        } else if (packet_->stream_index == audioStream_ && audio_) {
            if (avcodec_send_packet(audio_.get(), packet_.get()) == 0) {
                while (avcodec_receive_frame(audio_.get(), soundFrame_.get()) == 0) {
                    const auto* samples = reinterpret_cast<const int16_t*>(soundFrame_->data[0]);
                    sound_.insert(sound_.end(), samples, samples + soundFrame_->nb_samples);
                }
            }
        }
        av_packet_unref(packet_.get());
        return true;
    }

    bool Convert(Picture* picture) {
        const AVFrame& f = *frame_;
        scaler_.reset(sws_getCachedContext(scaler_.release(), f.width, f.height,
                                           static_cast<AVPixelFormat>(f.format), f.width, f.height,
                                           AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr, nullptr));
        if (!scaler_) {
            return false;
        }
        picture->width = f.width;
        picture->height = f.height;
        picture->bgr.resize(static_cast<size_t>(f.width) * f.height * 3);
        uint8_t* rows[4] = {picture->bgr.data(), nullptr, nullptr, nullptr};
        int strides[4] = {f.width * 3, 0, 0, 0};
        sws_scale(scaler_.get(), f.data, f.linesize, 0, f.height, rows, strides);
        return true;
    }

    std::chrono::steady_clock::time_point deadline_;
    FormatContextPtr input_;
    CodecContextPtr video_;
    CodecContextPtr audio_;
    int videoStream_ = -1;
    int audioStream_ = -1;
    AvPacketPtr packet_{av_packet_alloc()};
    AvFramePtr frame_{av_frame_alloc()};
    AvFramePtr soundFrame_{av_frame_alloc()};
    ScalerPtr scaler_;
    std::vector<int16_t> sound_;
};

}  // namespace tavik::test
