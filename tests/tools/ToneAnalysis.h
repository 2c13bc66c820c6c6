// Measuring sound in tests: how strongly a tone is present, which tone dominates, and
// how closely one recording follows another.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tavik::test {

inline constexpr double kSampleRate = 8000.0;

// Signal-to-noise ratio in dB of samples [begin, end) against the best-fitting sine of
// frequency (any amplitude and phase): how purely the stretch is that tone.
inline double ToneSnrDb(const std::vector<int16_t>& x, size_t begin, size_t end, double frequency) {
    end = std::min(end, x.size());
    if (begin >= end) {
        return -100.0;
    }
    double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
    for (size_t i = begin; i < end; ++i) {
        const double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / kSampleRate;
        const double s = std::sin(w), c = std::cos(w);
        ss += s * s;
        sc += s * c;
        cc += c * c;
        xs += x[i] * s;
        xc += x[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    double signal = 0, noise = 0;
    for (size_t i = begin; i < end; ++i) {
        const double w = 2 * std::numbers::pi * frequency * static_cast<double>(i) / kSampleRate;
        const double fit = a * std::sin(w) + b * std::cos(w);
        signal += fit * fit;
        noise += (x[i] - fit) * (x[i] - fit);
    }
    return 10 * std::log10(signal / std::max(noise, 1e-9));
}

// Power of one frequency in samples [begin, end) (Goertzel).
inline double TonePower(const std::vector<int16_t>& x, size_t begin, size_t end, double frequency) {
    end = std::min(end, x.size());
    const double k = 2 * std::cos(2 * std::numbers::pi * frequency / kSampleRate);
    double s1 = 0, s2 = 0;
    for (size_t i = begin; i < end; ++i) {
        const double s0 = x[i] + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// The strongest frequency from 100 to 2,000 Hz, to the nearest 10 Hz.
inline double DominantFrequency(const std::vector<int16_t>& x, size_t begin, size_t end) {
    double best = 0, bestPower = -1;
    for (double f = 100; f <= 2000; f += 10) {
        const double p = TonePower(x, begin, end, f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

// SNR in dB of got against reference, with got shifted by the offset (within
// maxShift samples either way) that matches best.
inline double AlignedSnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& got,
                           int maxShift) {
    double best = -100.0;
    for (int shift = -maxShift; shift <= maxShift; ++shift) {
        double signal = 0, noise = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            const long j = static_cast<long>(i) + shift;
            const double g = j >= 0 && j < static_cast<long>(got.size()) ? got[j] : 0.0;
            signal += static_cast<double>(reference[i]) * reference[i];
            noise += (reference[i] - g) * (reference[i] - g);
        }
        best = std::max(best, 10 * std::log10(signal / std::max(noise, 1e-9)));
    }
    return best;
}

// count samples of a sine of frequency and amplitude.
inline std::vector<int16_t> Tone(double frequency, size_t count, double amplitude = 8000) {
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * frequency *
                                             static_cast<double>(i) / kSampleRate)));
    }
    return out;
}

}  // namespace tavik::test
