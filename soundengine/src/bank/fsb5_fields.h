// The FSB5 sub-sound header's codes, shared by the reader and the writer: the rates of the
// packed header's 4-bit rate code, the channel counts of its 2-bit code, and the types of
// the chunks that may follow it.
#pragma once

#include <cstdint>

namespace cve::fsb5 {

/// By rate code; codes past the end give no rate (a rate chunk then says it).
inline constexpr std::uint32_t kRates[11]
    = {4000, 8000, 11000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
/// By channel code.
inline constexpr std::uint32_t kChannels[4] = {1, 2, 6, 8};

enum ChunkType : std::uint32_t {
    kChunkChannels = 1,
    kChunkRate = 2,
    kChunkLoop = 3,
    kChunkDsp = 7,
    kChunkVorbis = 11,
    kChunkVorbisLayers = 14,
};

} // namespace cve::fsb5
