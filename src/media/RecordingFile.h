// One recording file: the H.264 pictures as they came (no decoding, no encoding) and,
// when asked, a sound track, muxed by libavformat into Matroska or fragmented MP4.
//
// Every packet is handed to the system as soon as it is written, so a process that dies
// leaves a file that plays up to its last cluster (Matroska) or fragment (MP4); Close
// adds what only the end can give, the index and the durations. Used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/AacEncoder.h"
#include "media/LibavHandles.h"
#include "media/RecordingOptions.h"

struct AVStream;

namespace tavik {

class RecordingFile {
public:
    struct Video {
        int width = 0;
        int height = 0;
        // The sequence and picture parameter sets of the first picture, as a byte stream
        // (each behind a start code): the decoder's setup that the container keeps.
        const uint8_t* parameterSets = nullptr;
        uint32_t parameterSetBytes = 0;
    };

    RecordingFile();
    ~RecordingFile();  // Abandon()
    RecordingFile(const RecordingFile&) = delete;
    RecordingFile& operator=(const RecordingFile&) = delete;

    // Opens path (replacing what is there) and writes the container's header: one H.264
    // track and, when sound is not null, a sound track of that format. False with a
    // message in error; nothing is left open then.
    bool Open(const std::string& path, RecordingContainer container, const Video& video,
              const RecordingSound* sound, std::string* error);
    // One picture's H.264 byte stream, at ptsMs from the file's start, shown for
    // durationMs. Times only ever grow.
    bool WriteVideo(const uint8_t* data, uint32_t length, int64_t ptsMs, int64_t durationMs,
                    bool key, std::string* error);
    // count 8 kHz samples from sample position at (counted from the file's start), never
    // before where the last ones ended. Nothing happens without a sound track.
    bool WriteSound(const int16_t* samples, int count, int64_t at, std::string* error);
    // Writes out the sound still in the encoder and the container's trailer and closes
    // the file. False with a message in error; the file is closed all the same.
    bool Close(std::string* error);
    // Closes the file as it stands, as a crash would leave it.
    void Abandon();

    bool IsOpen() const { return context_ != nullptr; }
    bool HasSound() const { return sound_ != nullptr; }

private:
    // Rescales packet's times from the time base from to stream's and writes it.
    bool WritePacket(AVPacket& packet, AVStream* stream, int fromDenominator, std::string* error);
    // path: + libav's text for code.
    std::string Failure(int code) const;

    std::string path_;
    FormatContextPtr context_;
    AVStream* video_ = nullptr;  // inside context_
    AVStream* sound_ = nullptr;  // inside context_; null without a sound track
    RecordingSound soundFormat_ = RecordingSound::Aac;
    std::unique_ptr<AacEncoder> aac_;  // with AAC sound only
    AvPacketPtr packet_;
};

}  // namespace tavik
