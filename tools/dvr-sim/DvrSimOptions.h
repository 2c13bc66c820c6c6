// Everything that shapes a DvrSimulator: where it listens, what its login reply says,
// the media it streams, the IP server beside it, and the ways it can misbehave.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AudioSource.h"
#include "MediaFormat.h"
#include "TalkSink.h"
#include "VideoSource.h"

namespace tavik::sim {

// Deliberate faults for testing a viewer. 0 switches a fault off.
struct SimFaults {
    int garbageBytes = 0;           // this many junk bytes (never "HEAD") before every frame
    int badCrcEvery = 0;            // every K-th frame sent goes out with a wrong CRC
    int oversizedEvery = 0;         // a lone header announcing 1,025 bytes before every K-th frame
    bool mediaBeforeLogin = false;  // one video frame and one audio payload before the login reply
    int closeAfterFrames = 0;       // hang up once this many frames have been sent
    int stallAfterFrames = 0;       // send nothing more once this many frames have been sent
};

// Makes the media objects; any factory left empty means that medium is not served (no
// video, no audio, talk-back only logged). Video is made per channel and shared by the
// sessions watching it (see LiveChannels); audio and talk-back per session.
struct MediaFactories {
    std::function<std::unique_ptr<VideoSource>(const MediaFormat&)> video;
    std::function<std::unique_ptr<AudioSource>(const MediaFormat&)> audio;
    std::function<std::unique_ptr<TalkSink>(const MediaFormat&)> talk;
};

struct DvrSimOptions {
    // Viewers connect here. Only 127.0.0.0/8 is allowed; port 0 picks a free port.
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    int maxViewers = 32;  // further connections are closed at once

    // Every frame received from any viewer, one JSON line each; empty for none.
    std::string logPath;

    // The login reply to a correct credential: result, channel count, and the format
    // byte made of model (high nibble) and standard (low nibble).
    int8_t loginResult = 1;
    int channels = 4;  // 0 .. 127, sent as a signed byte
    uint8_t model = 1;
    uint8_t standard = 0;
    int fps = 25;
    // How much faster the sound's sample clock runs than real time, in millionths (1000:
    // 0.1 % fast; negative: slow), as a DVR's own crystal may; within
    // AudioSource::kMaxClockSkewPpm.
    int audioClockSkewPpm = 0;
    // Resolution code of the video (bits 31..30 of the format word): 2 for 352 x 288,
    // 0 for 720 x 576 (240 and 480 lines under standard 1).
    int resolutionCode = 2;

    // The IP server answering "INF2" lookups for this DVR's MAC.
    bool ipServer = false;
    std::string ipServerAddress = "127.0.0.1";
    uint16_t ipServerPort = 12333;
    std::array<uint8_t, 6> mac = {0x02, 0x54, 0x56, 0x4B, 0x00, 0x01};

    SimFaults faults;
    MediaFactories media;

    // What a session announces in its login reply, for the media made for it.
    MediaFormat StreamFormat() const {
        MediaFormat f;
        f.channels = channels;
        f.model = model;
        f.standard = standard;
        f.fps = fps;
        return f;
    }

    uint8_t FormatByte() const {
        return static_cast<uint8_t>((model & 0x0F) << 4 | (standard & 0x0F));
    }
};

}  // namespace tavik::sim
