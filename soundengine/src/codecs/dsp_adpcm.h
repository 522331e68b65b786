// GameCube DSP ADPCM as the banks store it: 8-byte frames of 14 samples, the sample a value
// gives, and where each byte of a channel's frame lies. Shared by the decoder and the
// writer's encoder.
#pragma once

#include <cstdint>

#include "codecs/pcm16_writer.h"

namespace cve::dsp {

inline constexpr std::uint64_t kFrameBytes = 8;
inline constexpr std::uint64_t kSamplesPerFrame = 14;
inline constexpr unsigned kPairs = 8;
inline constexpr unsigned kCoefficients = 2 * kPairs;

/// The sample that value `v` (-8..7) gives with scale exponent `scale` and the pair
/// (c1, c2) in 1/2048 units, from the history (h1, h2).
inline std::int16_t sample(std::int64_t v, unsigned scale, std::int64_t c1, std::int64_t c2,
    std::int64_t h1, std::int64_t h2)
{
    return clamp16((v * (std::int64_t{1} << scale) * 2048 + 1024 + c1 * h1 + c2 * h2) >> 11);
}

/// Where byte `j` of frame `f` of channel `c` lives, or `size` when it lies outside the
/// data (or outside the channel's own part when channels are stored whole).
struct Layout {
    std::uint64_t size = 0;
    std::uint32_t channels = 1;
    bool whole = false;

    std::uint64_t at(std::uint64_t f, std::uint32_t c, std::uint64_t j) const
    {
        if (whole) {
            const std::uint64_t part = size / channels;
            const std::uint64_t inPart = f * kFrameBytes + j;
            return inPart < part ? c * part + inPart : size;
        }
        // Each frame is cut into four 2-byte pieces, interleaved across the channels.
        const std::uint64_t pos
            = f * kFrameBytes * channels + (j / 2) * 2 * channels + c * 2 + (j % 2);
        return pos < size ? pos : size;
    }
};

} // namespace cve::dsp
