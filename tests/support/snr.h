// Comparing a lossy codec's output with what went in: the delay the codec adds found by
// cross-correlation, then the signal-to-noise ratio over the aligned samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace cvetest {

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

/// Interleaved little-endian 16-bit PCM as floats of full scale 1.
inline std::vector<float> pcm16AsFloat(const std::vector<std::uint8_t>& bytes)
{
    std::vector<float> out(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i]
            = static_cast<float>(static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)))
            / 32768.0f;
    return out;
}

struct Aligned {
    std::uint64_t delay = 0; ///< frames of `decoded` before the first of `reference`
    double snrDb = 0;
};

/// The delay in 0 .. maxDelay frames at which `decoded` best matches `reference` (both
/// interleaved, `channels` wide), and the SNR over every frame of `reference` that
/// `decoded` holds after it.
inline Aligned alignAndCompare(const std::vector<float>& decoded,
    const std::vector<float>& reference, std::uint32_t channels, std::uint64_t maxDelay)
{
    const std::size_t refFrames = reference.size() / channels;
    const std::size_t decFrames = decoded.size() / channels;
    const std::size_t window = std::min<std::size_t>(refFrames, 16384);
    Aligned best;
    double bestScore = -1e300;
    for (std::uint64_t d = 0; d <= maxDelay && d + window <= decFrames; ++d) {
        double product = 0;
        double energy = 0;
        for (std::size_t i = 0; i < window * channels; ++i) {
            const double x = decoded[d * channels + i];
            product += x * reference[i];
            energy += x * x;
        }
        const double score = energy > 0 ? product / std::sqrt(energy) : 0;
        if (score > bestScore) {
            bestScore = score;
            best.delay = d;
        }
    }
    double signal = 0;
    double noise = 0;
    const std::size_t frames = std::min<std::size_t>(refFrames, decFrames - best.delay);
    for (std::size_t i = 0; i < frames * channels; ++i) {
        const double r = reference[i];
        const double e = decoded[best.delay * channels + i] - r;
        signal += r * r;
        noise += e * e;
    }
    best.snrDb = noise > 0 ? 10.0 * std::log10(signal / noise) : 200.0;
    return best;
}

} // namespace cvetest
