// Talk-back into a WAV file: every talk-back payload is decoded (whole 16-byte ADPCM
// blocks; a trailing partial block is dropped) and its samples appended to one
// 8 kHz mono 16-bit file shared by all sessions of the simulator.
//
// Threads: TalkAudio comes from each session's receive thread; the shared file is
// guarded by its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MediaFormat.h"
#include "TalkSink.h"
#include "media/WavFile.h"

namespace tavik::sim {

class WavTalkSink : public TalkSink {
public:
    // The file every sink of one simulator appends to.
    struct SharedFile {
        std::mutex lock;  // guards wav
        WavFile wav;
    };
    using Factory = std::function<std::unique_ptr<TalkSink>(const MediaFormat&)>;

    explicit WavTalkSink(std::shared_ptr<SharedFile> file);

    // Creates (or truncates) path and returns a factory whose sinks all append to it;
    // an empty factory with a message in error when the file cannot be created.
    static Factory MakeFactory(const std::string& path, std::string& error);

    void TalkAudio(const uint8_t* payload, int length) override;

private:
    std::shared_ptr<SharedFile> file_;
    std::vector<int16_t> samples_;  // receive thread; kept so a message costs no allocation
    bool failed_ = false;           // receive thread; a write error is logged once
};

}  // namespace tavik::sim
