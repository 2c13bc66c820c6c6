// The simulator's live audio: a steady tone whose pitch tells the channels apart
// (channel 1 at 400 Hz, each further channel 100 Hz higher), coded as IMA ADPCM
// blocks in full 1,024-byte payloads. A viewer can check what it hears against
// ToneSample.
//
// Threads: the session's streaming thread only.
#pragma once

#include <cstdint>

#include "AudioSource.h"
#include "media/Adpcm.h"

namespace tavik::sim {

class AdpcmToneSource : public AudioSource {
public:
    static constexpr int kAmplitude = 8000;
    static constexpr int kPayloadSamples = kPayloadBytes / kBlockBytes * kSamplesPerBlock;

    // The tone of channel (1-based; anything below 1 counts as 1), in Hz.
    static double ToneFrequency(int channel);
    // Sample n (counted from the start of listening) of channel's tone.
    static int16_t ToneSample(int channel, uint64_t n);

    // The tone restarts at its first sample whenever listening is switched on.
    void ListenChanged(bool on) override;
    int NextPayload(int channel, uint8_t* out) override;

private:
    AdpcmState encoder_;
    uint64_t sampleNumber_ = 0;  // of the next sample to send
};

}  // namespace tavik::sim
