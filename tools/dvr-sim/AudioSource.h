// Where a viewer session's live audio comes from.
//
// Made per session by the factory in DvrSimOptions::media when the session logs in.
// While the viewer has listening switched on (type 30 on), the session's streaming
// thread asks for one payload at a time and sends it as one type-61 frame. Payloads
// are whole 16-byte IMA ADPCM blocks of 24 samples, 8,000 samples per second, mono;
// the session paces them in real time by the samples they carry (a full 1,024-byte
// payload is 1,536 samples, 192 ms), or by a sound clock running off real time as a
// DVR's may (DvrSimOptions::audioClockSkewPpm).
//
// Threads: every call comes from the session's streaming thread.
#pragma once

#include <cstdint>

namespace tavik::sim {

class AudioSource {
public:
    static constexpr int kPayloadBytes = 1024;
    static constexpr int kBlockBytes = 16;
    static constexpr int kSamplesPerBlock = 24;
    static constexpr int kSampleRate = 8000;
    // The sound clock may run off ours by up to this, in millionths.
    static constexpr int kMaxClockSkewPpm = 100000;

    // When the payload that starts at sample sent (counted from the start of listening)
    // is due, in ms after that start, from a DVR whose sound clock runs skewPpm millionths
    // fast (negative: slow); skewPpm within kMaxClockSkewPpm.
    static uint64_t DueMs(uint64_t sent, int skewPpm) {
        return sent * 1000000000 /
               (static_cast<uint64_t>(kSampleRate) * static_cast<uint64_t>(1000000 + skewPpm));
    }

    virtual ~AudioSource() = default;
    // Listening was switched on (audio restarts from here) or off.
    virtual void ListenChanged(bool on) { (void)on; }
    // Writes the next payload for channel (the viewer's selected channel, 1-based) into
    // out, which has room for kPayloadBytes. Returns the bytes written: a multiple of
    // kBlockBytes up to kPayloadBytes, or 0 when there is nothing to send now.
    virtual int NextPayload(int channel, uint8_t* out) = 0;
};

}  // namespace tavik::sim
