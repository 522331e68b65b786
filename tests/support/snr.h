// How near a decode comes to what went in: the signal-to-noise ratio sample for sample, and
// for a lossy codec the delay it adds found by cross-correlation, then the ratio over the
// aligned samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "writer/encoder.h"

namespace cvetest {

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
