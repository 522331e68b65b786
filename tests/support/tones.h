// Test signals for the encoders, and how near a decode comes to them.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "writer/encoder.h"

namespace cvetest {

/// `frames` frames of a 440 Hz tone (each further channel 220 Hz higher) at `amplitude`.
inline std::vector<float> tones(
    std::uint32_t channels, std::uint32_t rate, std::size_t frames, double amplitude)
{
    std::vector<float> pcm(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            pcm[i * channels + c] = static_cast<float>(amplitude
                * std::sin(2 * std::numbers::pi * (440.0 + 220.0 * c) * double(i) / rate));
    return pcm;
}

/// Silence, then white noise at `amplitude` for the middle fifth, then silence again.
inline std::vector<float> noiseBurst(std::uint32_t channels, std::size_t frames, double amplitude)
{
    std::vector<float> pcm(frames * channels, 0.0f);
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    for (std::size_t i = frames * 2 / 5; i < frames * 3 / 5; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            pcm[i * channels + c] = static_cast<float>(uniform(random));
    return pcm;
}

/// Signal-to-noise ratio in dB of decoded 16-bit little-endian PCM against the 16-bit form
/// of `pcm`; 1000 when they are equal, and -1000 when the sizes differ.
inline double snrDb(const std::vector<float>& pcm, const std::vector<std::uint8_t>& decoded)
{
    if (decoded.size() != 2 * pcm.size())
        return -1000.0;
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const double want = cve::toPcm16(pcm[i]);
        const auto got = static_cast<std::int16_t>(decoded[2 * i] | (decoded[2 * i + 1] << 8));
        signal += want * want;
        noise += (got - want) * (got - want);
    }
    return noise == 0 ? 1000.0 : 10 * std::log10(signal / noise);
}

} // namespace cvetest
