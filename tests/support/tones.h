// Test signals for the encoders and the rebuilt banks.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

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

/// `frames` frames of a tone per channel, peak 0.6: a sweep upwards from 330 Hz (each channel
/// 110 Hz higher) and a steady partial, so that no shift but the right one lines it up.
inline std::vector<float> toneFrames(
    std::uint64_t frames, std::uint32_t rate, std::uint32_t channels)
{
    std::vector<float> pcm;
    pcm.reserve(static_cast<std::size_t>(frames * channels));
    for (std::uint64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (std::uint32_t ch = 0; ch < channels; ++ch) {
            const double f = 330.0 + 110.0 * ch;
            pcm.push_back(static_cast<float>(0.4 * std::sin(2 * M_PI * (f * t + 150.0 * t * t))
                + 0.2 * std::sin(2 * M_PI * 3.1 * f * t)));
        }
    }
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

} // namespace cvetest
