// The FSB5 header's codec ids and sub-sound chunk types that the tests build banks with.
#pragma once

#include <cstdint>

namespace cvetest::fsb5 {

inline constexpr std::uint32_t kCodecPcm8 = 1;
inline constexpr std::uint32_t kCodecPcm16 = 2;
inline constexpr std::uint32_t kCodecPcm24 = 3;
inline constexpr std::uint32_t kCodecPcm32 = 4;
inline constexpr std::uint32_t kCodecPcmFloat = 5;
inline constexpr std::uint32_t kCodecDsp = 6;
inline constexpr std::uint32_t kCodecIma = 7;
inline constexpr std::uint32_t kCodecXma = 10;
inline constexpr std::uint32_t kCodecMpeg = 11;
inline constexpr std::uint32_t kCodecVorbis = 15;
inline constexpr std::uint32_t kCodecFadpcm = 16;
inline constexpr std::uint32_t kCodecOpus = 17;

inline constexpr std::uint32_t kChunkChannels = 1;
inline constexpr std::uint32_t kChunkRate = 2;
inline constexpr std::uint32_t kChunkLoop = 3;
inline constexpr std::uint32_t kChunkDsp = 7;
inline constexpr std::uint32_t kChunkVorbis = 11; ///< the CRC-32 of the Vorbis setup
inline constexpr std::uint32_t kChunkVorbisLayers = 14;

} // namespace cvetest::fsb5
