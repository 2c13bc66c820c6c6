/*
 * Writes one recording through libavformat. Open builds the output context, an H.264 stream from
 * the caller's parameter sets and an optional AAC or PCM sound stream, then opens the file and
 * writes the header. WriteVideo and WriteSound wrap each picture or sample run in the one reused
 * packet_, and WritePacket converts its times from milliseconds or 8 kHz samples into whatever
 * time base the muxer gave each stream. Close drains the AAC encoder, writes the trailer and
 * closes the file; every failed Open step ends in Abandon, which drops the context without either.
 */
#include "media/RecordingFile.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "media/LibavLog.h"

namespace tavik {

namespace {

// Video times arrive in milliseconds and sound positions in samples; these are the denominators
// WritePacket rescales from.
constexpr int kVideoTimeBase = 1000;  // milliseconds
constexpr int kSoundRate = 8000;

// A cluster of at most a second: a file cut short loses at most that.
constexpr const char* kClusterTimeLimitMs = "1000";
// A fragment per key frame, and at least one a second, with an empty index up front, so
// every fragment plays on its own once written.
constexpr const char* kFragmentedMp4Flags = "frag_keyframe+empty_moov+default_base_moof";
// frag_duration takes microseconds: one second, so a fragment also closes between key frames that
// are far apart.
constexpr const char* kFragmentLimitUs = "1000000";

std::string LibavText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

RecordingFile::RecordingFile() = default;

RecordingFile::~RecordingFile() {
    Abandon();
}

std::string RecordingFile::Failure(int code) const {
    return path_ + ": " + LibavText(code);
}

bool RecordingFile::Open(const std::string& path, RecordingContainer container, const Video& video,
                         const RecordingSound* sound, std::string* error) {
    // Whatever an earlier Open left is dropped first, so a repeated or failed Open never keeps an
    // old context.
    Abandon();
    QuietLibavUnlessDebugging();
    path_ = path;
    // Checked before anything is allocated, so an MP4 with PCM sound fails with nothing to undo.
    if (sound != nullptr && *sound == RecordingSound::Pcm &&
        container != RecordingContainer::Matroska) {
        *error = path + ": PCM sound is kept in Matroska files only";
        return false;
    }
    AVFormatContext* made = nullptr;
    const int allocated = avformat_alloc_output_context2(
        &made, nullptr, container == RecordingContainer::Mp4 ? "mp4" : "matroska", path.c_str());
    // packet_ is allocated once per Open and reused for every picture and PCM run; a missing
    // packet or context is reported as out of memory unless libav returned its own code.
    packet_.reset(av_packet_alloc());
    if (allocated < 0 || made == nullptr || !packet_) {
        *error = Failure(allocated < 0 ? allocated : AVERROR(ENOMEM));
        return false;
    }
    context_.reset(made);
    AVFormatContext& context = *context_;

    video_ = avformat_new_stream(&context, nullptr);
    if (video_ == nullptr) {
        *error = Failure(AVERROR(ENOMEM));
        Abandon();
        return false;
    }
    AVCodecParameters& picture = *video_->codecpar;
    picture.codec_type = AVMEDIA_TYPE_VIDEO;
    picture.codec_id = AV_CODEC_ID_H264;
    picture.width = video.width;
    picture.height = video.height;
    // Zeroed padding behind the parameter sets is what libav expects after extradata; the buffer
    // belongs to the stream's parameters from here on.
    picture.extradata =
        static_cast<uint8_t*>(av_mallocz(video.parameterSetBytes + AV_INPUT_BUFFER_PADDING_SIZE));
    if (picture.extradata == nullptr) {
        *error = Failure(AVERROR(ENOMEM));
        Abandon();
        return false;
    }
    std::memcpy(picture.extradata, video.parameterSets, video.parameterSetBytes);
    picture.extradata_size = static_cast<int>(video.parameterSetBytes);
    // A request only: the muxer may pick another time base in avformat_write_header, which is why
    // WritePacket rescales to stream->time_base when each packet is written.
    video_->time_base = AVRational{1, kVideoTimeBase};

    if (sound != nullptr) {
        soundFormat_ = *sound;
        sound_ = avformat_new_stream(&context, nullptr);
        if (sound_ == nullptr) {
            *error = Failure(AVERROR(ENOMEM));
            Abandon();
            return false;
        }
        sound_->time_base = AVRational{1, kSoundRate};
        if (soundFormat_ == RecordingSound::Aac) {
            aac_ = std::make_unique<AacEncoder>();
            std::string why;
            // The encoder is told whether the container wants the codec setup once in the header
            // rather than in each packet.
            if (!aac_->Open((context.oformat->flags & AVFMT_GLOBALHEADER) != 0, &why)) {
                *error = path + ": " + why;
                Abandon();
                return false;
            }
            // The stream's parameters are copied from the opened encoder, including its setup
            // bytes.
            avcodec_parameters_from_context(sound_->codecpar, aac_->context());
        } else {
            AVCodecParameters& pcm = *sound_->codecpar;
            pcm.codec_type = AVMEDIA_TYPE_AUDIO;
            pcm.codec_id = AV_CODEC_ID_PCM_S16LE;
            pcm.sample_rate = kSoundRate;
            pcm.ch_layout = AV_CHANNEL_LAYOUT_MONO;
            pcm.bits_per_coded_sample = 16;
            // Mono 16-bit, so one sample frame is 2 bytes.
            pcm.block_align = 2;
        }
    }

    // Each packet goes to the system at once: what is written survives the process.
    context.flush_packets = 1;
    const int opened = avio_open(&context.pb, path.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
        *error = Failure(opened);
        Abandon();
        return false;
    }
    // Options the muxer does not consume stay in the dictionary; av_dict_free releases them either
    // way.
    AVDictionary* options = nullptr;
    if (container == RecordingContainer::Mp4) {
        av_dict_set(&options, "movflags", kFragmentedMp4Flags, 0);
        av_dict_set(&options, "frag_duration", kFragmentLimitUs, 0);
    } else {
        av_dict_set(&options, "cluster_time_limit", kClusterTimeLimitMs, 0);
    }
    const int written = avformat_write_header(&context, &options);
    av_dict_free(&options);
    // A write error can also be left in pb->error; either one makes Open fail.
    if (written < 0 || (context.pb != nullptr && context.pb->error < 0)) {
        *error = Failure(written < 0 ? written : context.pb->error);
        Abandon();
        return false;
    }
    return true;
}

bool RecordingFile::WritePacket(AVPacket& packet, AVStream* stream, int fromDenominator,
                                std::string* error) {
    // The index is set here so one packet_ serves both tracks.
    packet.stream_index = stream->index;
    // Example: 1500 ms in a 1/1000 base becomes 135000 in a 1/90000 base; when the bases match,
    // nothing changes.
    av_packet_rescale_ts(&packet, AVRational{1, fromDenominator}, stream->time_base);
    // av_write_frame does no interleaving: packets reach the muxer in the order of the calls.
    const int written = av_write_frame(context_.get(), &packet);
    if (written < 0) {
        *error = Failure(written);
        return false;
    }
    return true;
}

bool RecordingFile::WriteVideo(const uint8_t* data, uint32_t length, int64_t ptsMs,
                               int64_t durationMs, bool key, std::string* error) {
    if (!context_) {
        *error = "recording file not open";
        return false;
    }
    AVPacket& packet = *packet_;
    const int made = av_new_packet(&packet, static_cast<int>(length));
    if (made < 0) {
        *error = Failure(made);
        return false;
    }
    std::memcpy(packet.data, data, length);
    packet.pts = ptsMs;
    // dts equals pts: pictures are stored in the order they came, with no reordering between
    // decoding and display.
    packet.dts = ptsMs;
    packet.duration = durationMs;
    packet.flags = key ? AV_PKT_FLAG_KEY : 0;
    const bool written = WritePacket(packet, video_, kVideoTimeBase, error);
    // Unreferenced whether or not the write worked, so packet_ is empty for the next call.
    av_packet_unref(&packet);
    return written;
}

bool RecordingFile::WriteSound(const int16_t* samples, int count, int64_t at, std::string* error) {
    // No file, no sound track or no samples is not an error: nothing is written and true comes
    // back.
    if (!context_ || sound_ == nullptr || count <= 0) {
        return true;
    }
    if (aac_) {
        bool written = true;
        // Each packet the encoder produces goes to WritePacket; written keeps the outcome of the
        // last one and the callback returns it, so a failed write shows in the result even when
        // Encode succeeds.
        const bool coded = aac_->Encode(
            samples, count, at,
            [&](AVPacket& packet) {
                written = WritePacket(packet, sound_, kSoundRate, error);
                return written;
            },
            error);
        return coded && written;
    }
    AVPacket& packet = *packet_;
    const int made = av_new_packet(&packet, count * 2);
    if (made < 0) {
        *error = Failure(made);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // The cast makes the shift well defined for negative samples: -2 becomes 0xFFFE, written
        // as 0xFE then 0xFF, the little-endian order PCM_S16LE needs.
        const auto value = static_cast<uint16_t>(samples[i]);
        packet.data[2 * i] = static_cast<uint8_t>(value);
        packet.data[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
    packet.pts = at;
    packet.dts = at;
    // Duration in samples of the 8 kHz base, so the packet ends at at + count.
    packet.duration = count;
    // Every PCM packet decodes on its own, so each is marked key.
    packet.flags = AV_PKT_FLAG_KEY;
    const bool written = WritePacket(packet, sound_, kSoundRate, error);
    av_packet_unref(&packet);
    return written;
}

bool RecordingFile::Close(std::string* error) {
    if (!context_) {
        return true;
    }
    bool ok = true;
    if (aac_) {
        bool written = true;
        ok = aac_->Flush(
                 [&](AVPacket& packet) {
                     written = WritePacket(packet, sound_, kSoundRate, error);
                     return written;
                 },
                 error) &&
             written;
    }
    // After a failed flush no trailer is written and the file is only closed.
    if (ok) {
        const int trailer = av_write_trailer(context_.get());
        if (trailer < 0) {
            *error = Failure(trailer);
            ok = false;
        }
    }
    // The file is closed in every case, but its error is reported only when nothing failed
    // earlier, so error keeps the first cause.
    const int closed = avio_closep(&context_->pb);
    if (ok && closed < 0) {
        *error = Failure(closed);
        ok = false;
    }
    // Afterwards IsOpen is false, and a second Close returns true at once.
    Abandon();
    return ok;
}

void RecordingFile::Abandon() {
    // The stream pointers live inside the context, so they are cleared along with it.
    context_.reset();
    video_ = nullptr;
    sound_ = nullptr;
    aac_.reset();
}

}  // namespace tavik
