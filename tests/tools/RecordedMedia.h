// What a recording file holds, as libavformat and libavcodec read it: its streams, its
// pictures put back into the byte stream the DVR sent, and how many of them decode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/LibavHandles.h"

namespace tavik::test {

struct RecordedMedia {
    bool opened = false;
    std::string format;          // libavformat's name of the container
    bool durationKnown = false;  // the container says how long it is: it was closed properly
    int videoStreams = 0;
    int soundStreams = 0;
    AVCodecID videoCodec = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    // Each picture's packet as a byte stream, each NAL unit behind a 3-byte start code,
    // the way the DVR sends them.
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<bool> keys;
    std::vector<double> pictureStarts;  // each picture's time, in seconds
    double videoSeconds = 0;            // from the first picture's start to the last one's end
    AVCodecID soundCodec = AV_CODEC_ID_NONE;
    int soundRate = 0;
    int soundChannels = 0;
    double soundSeconds = 0;          // the sound packets' durations together
    std::vector<double> soundStarts;  // each sound packet's time, in seconds
    int decoded = 0;                  // pictures libavcodec made of the packets
};

// Matroska and MP4 keep H.264 as NAL units each behind its 4-byte length.
inline std::vector<uint8_t> AsByteStream(const uint8_t* data, int size) {
    std::vector<uint8_t> out;
    int at = 0;
    while (at + 4 <= size) {
        const int length = data[at] << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3];
        at += 4;
        if (length < 0 || length > size - at) {
            break;
        }
        out.insert(out.end(), {0, 0, 1});
        out.insert(out.end(), data + at, data + at + length);
        at += length;
    }
    return out;
}

inline RecordedMedia ReadRecording(const std::string& path) {
    RecordedMedia media;
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.c_str(), nullptr, nullptr) < 0) {
        return media;
    }
    FormatContextPtr input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        return media;
    }
    media.opened = true;
    media.format = input->iformat->name;
    media.durationKnown = input->duration != AV_NOPTS_VALUE;
    int video = -1;
    int sound = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters& p = *input->streams[i]->codecpar;
        if (p.codec_type == AVMEDIA_TYPE_VIDEO) {
            ++media.videoStreams;
            video = static_cast<int>(i);
            media.videoCodec = p.codec_id;
            media.width = p.width;
            media.height = p.height;
        } else if (p.codec_type == AVMEDIA_TYPE_AUDIO) {
            ++media.soundStreams;
            sound = static_cast<int>(i);
            media.soundCodec = p.codec_id;
            media.soundRate = p.sample_rate;
            media.soundChannels = p.ch_layout.nb_channels;
        }
    }
    CodecContextPtr decoder;
    if (video >= 0) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        decoder.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(decoder.get(), input->streams[video]->codecpar);
        if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
            decoder.reset();
        }
    }
    AvPacketPtr packet(av_packet_alloc());
    AvFramePtr frame(av_frame_alloc());
    auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
            ++media.decoded;
        }
    };
    int64_t videoStart = AV_NOPTS_VALUE;
    int64_t videoEnd = 0;
    int64_t soundTicks = 0;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == video) {
            media.pictures.push_back(AsByteStream(packet->data, packet->size));
            media.keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
            media.pictureStarts.push_back(static_cast<double>(packet->pts) *
                                          av_q2d(input->streams[video]->time_base));
            if (videoStart == AV_NOPTS_VALUE) {
                videoStart = packet->pts;
            }
            videoEnd = packet->pts + packet->duration;
            if (decoder && avcodec_send_packet(decoder.get(), packet.get()) == 0) {
                receive();
            }
        } else if (packet->stream_index == sound) {
            soundTicks += packet->duration;
            media.soundStarts.push_back(static_cast<double>(packet->pts) *
                                        av_q2d(input->streams[sound]->time_base));
        }
        av_packet_unref(packet.get());
    }
    if (decoder) {
        avcodec_send_packet(decoder.get(), nullptr);
        receive();
    }
    if (video >= 0 && videoStart != AV_NOPTS_VALUE) {
        media.videoSeconds =
            static_cast<double>(videoEnd - videoStart) * av_q2d(input->streams[video]->time_base);
    }
    if (sound >= 0) {
        media.soundSeconds =
            static_cast<double>(soundTicks) * av_q2d(input->streams[sound]->time_base);
    }
    return media;
}

}  // namespace tavik::test
