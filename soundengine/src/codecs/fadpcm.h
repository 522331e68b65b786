// FADPCM's frame layout and predictor table, shared by the decoder and the writer's encoder.
#pragma once

#include <cstdint>

namespace cve::fadpcm {

/// A frame is one channel's: a 12-byte header (coefficient and shift nibbles of its eight
/// groups, then the two history samples it starts from) and eight groups of 32 four-bit
/// samples. Frames are interleaved frame by frame across the channels.
inline constexpr std::uint64_t kFrameBytes = 140;
inline constexpr std::uint64_t kHeaderBytes = 12;
inline constexpr std::uint64_t kSamplesPerFrame = 256;
inline constexpr unsigned kGroups = 8;
inline constexpr unsigned kSamplesPerGroup = 32;
static_assert(kGroups * kSamplesPerGroup == kSamplesPerFrame);

/// Predictor pairs in 1/64 units; indexes 5 and 6 predict nothing, as pair 0 does.
inline constexpr unsigned kPairIndexes = 7;
inline constexpr unsigned kDistinctPairs = 5;
inline constexpr std::int32_t kC1[kPairIndexes] = {0, 60, 122, 115, 98, 0, 0};
inline constexpr std::int32_t kC2[kPairIndexes] = {0, 0, 60, 52, 55, 0, 0};

} // namespace cve::fadpcm
