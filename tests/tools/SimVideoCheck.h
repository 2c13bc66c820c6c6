// What the tests of the simulator's video share: the streams they run, and how close a
// decoded picture comes to the scene it was encoded from.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tavik::test {

// One kind of stream: picture size, video standard and DVR model.
struct StreamCase {
    const char* name;
    int resolutionCode;
    int standard;
    int model;
};

// Peak signal-to-noise ratio of b against a over bytes samples, in dB; 99 when equal.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t bytes) {
    double sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
        const double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(bytes);
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tavik::test
