/*
 * Makes each channel's tone sample by sample and codes it into ADPCM blocks. The sample count and
 * encoder state run on from one payload to the next, so both the tone and the coding stay
 * continuous until ListenChanged(true) resets them.
 */
#include "AdpcmToneSource.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavik::sim {

double AdpcmToneSource::ToneFrequency(int channel) {
    // Channel 3: 400 + 100 * 2 = 600 Hz.
    return 400.0 + 100.0 * (std::max(channel, 1) - 1);
}

int16_t AdpcmToneSource::ToneSample(int channel, uint64_t n) {
    // The phase is reduced per period so it stays exact however long the tone runs.
    const double frequency = ToneFrequency(channel);
    const double period = kSampleRate / frequency;
    const double position = std::fmod(static_cast<double>(n), period * 100.0);
    const double phase = 2.0 * std::numbers::pi * position / period;
    return static_cast<int16_t>(std::lround(kAmplitude * std::sin(phase)));
}

void AdpcmToneSource::ListenChanged(bool on) {
    if (on) {
        sampleNumber_ = 0;
        encoder_ = AdpcmState{};
    }
}

int AdpcmToneSource::NextPayload(int channel, uint8_t* out) {
    int16_t samples[kSamplesPerBlock];
    // A full payload is 1024 / 16 = 64 blocks of 24 samples, 1,536 samples in all.
    for (int offset = 0; offset < kPayloadBytes; offset += kBlockBytes) {
        for (int16_t& s : samples) {
            s = ToneSample(channel, sampleNumber_++);
        }
        AdpcmEncodeBlock(encoder_, out + offset, samples, kBlockBytes);
    }
    return kPayloadBytes;
}

}  // namespace tavik::sim
