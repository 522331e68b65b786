// Sony PS ADPCM: 16-byte frames of 28 samples, and the sample a value gives. Shared by the
// decoder and the writer's encoder.
#pragma once

#include <cmath>
#include <cstdint>

namespace cve::ps {

inline constexpr std::uint64_t kFrameBytes = 16;
inline constexpr std::uint64_t kSamplesPerFrame = 28;
inline constexpr unsigned kFilters = 5;
inline constexpr unsigned kMaxShift = 12;
/// The flags value of a frame that ends the sound and holds no audio.
inline constexpr std::uint8_t kEndMarker = 7;
inline constexpr std::uint8_t kFlagLoopEnd = 1;
inline constexpr std::uint8_t kFlagLoopRepeat = 2;
inline constexpr std::uint8_t kFlagLoopStart = 4;

// Filter coefficients in 1/64 units; every value is exact in single precision.
inline constexpr float kK1[kFilters] = {0.0f, 60.0f / 64, 115.0f / 64, 98.0f / 64, 122.0f / 64};
inline constexpr float kK2[kFilters] = {0.0f, 0.0f, -52.0f / 64, -55.0f / 64, -60.0f / 64};

/// The unclamped sum that value `v` (-8..7) gives with `shift` and `filter` from the history
/// (h1, h2): formed in single precision and floored. The history keeps it unclamped and
/// only the output is clamped (clampOut). Where nothing clips this is the integer form
/// x + ((k1*h1 + k2*h2) >> 6); where it clips, decodes of these banks the users compare
/// against behave exactly so.
inline float sum(std::int32_t v, unsigned shift, unsigned filter, float h1, float h2)
{
    const std::int32_t x = (v * 4096) >> shift;
    return std::floor(static_cast<float>(x) + h1 * kK1[filter] + h2 * kK2[filter]);
}

inline std::int16_t clampOut(float s)
{
    return s >= 32767.0f ? 32767 : (s <= -32768.0f ? -32768 : static_cast<std::int16_t>(s));
}

} // namespace cve::ps
