// The PCM format a sound device is opened for.
#pragma once

namespace tavik {

inline constexpr int kWaveFormatPcm = 1;

struct SoundFormat {
    int channels = 1;
    int rate = 8000;
    int bits = 16;
    int formatTag = kWaveFormatPcm;

    // Only 16-bit PCM is handled by the devices.
    bool IsSupported() const {
        return formatTag == kWaveFormatPcm && bits == 16 && channels >= 1 && channels <= 2 &&
               rate > 0;
    }
    int BytesPerFrame() const { return channels * bits / 8; }
};

}  // namespace tavik
