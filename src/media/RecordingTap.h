// What the receive path hands a recording, or a server streaming the link's media on:
// every assembled picture of the watched channel and every live-audio payload, each with
// the time it came, and a break where the link was lost. The link calls it on its receive
// thread (the break on whichever thread tears the link down, never at the same time as the
// others), so an implementation copies what it needs and returns at once: it never waits
// for a file or a client.
#pragma once

#include <cstdint>

namespace tavik {

struct RecordedVideoFrame {
    const uint8_t* data = nullptr;  // the H.264 byte stream of one picture, as sent
    uint32_t length = 0;
    uint32_t arrivalMs = 0;  // NowMs() when the picture was complete
    int channel = 0;         // 1-based
    int width = 0;           // the size the frame announced
    int height = 0;
    bool key = false;
    // From a DVR model that sends its slices without emulation prevention
    // (RestoreEmulationPrevention puts it back).
    bool withoutEmulationPrevention = false;
    // The DVR's date and time of the picture: year's first and last two digits, month,
    // day, hour, minute, second.
    int8_t stamp[7] = {};
};

class RecordingTap {
public:
    virtual ~RecordingTap() = default;
    virtual void TakeVideo(const RecordedVideoFrame& frame) = 0;
    // payload: live audio as the DVR sent it, 16-byte IMA ADPCM blocks (a partial block
    // at the end is ignored); arrivalMs as for video.
    virtual void TakeAudio(const uint8_t* payload, int length, uint32_t arrivalMs) = 0;
    // The link was lost: what came before and what comes after are apart. The recording
    // goes on; the file in progress ends here, and the next begins at the first key frame
    // after it.
    virtual void TakeBreak() = 0;
};

}  // namespace tavik
