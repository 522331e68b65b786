// Small helpers the ADPCM decoders share: clamping and placing one 16-bit value into the
// interleaved little-endian output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/decoder.h"

namespace cve {

inline std::int16_t clamp16(std::int64_t v)
{
    if (v > 32767)
        return 32767;
    if (v < -32768)
        return -32768;
    return static_cast<std::int16_t>(v);
}

/// Writes `value` as frame `frame`, channel `channel` of `out` (sized by allocatePcm16).
/// Frames at or beyond out.frames are ignored, so a decoder may run to the end of a block.
inline void putPcm16(PcmData& out, std::uint64_t frame, std::uint32_t channel, std::int16_t value)
{
    if (frame >= out.frames)
        return;
    const std::size_t at = static_cast<std::size_t>((frame * out.channels + channel) * 2);
    const auto u = static_cast<std::uint16_t>(value);
    out.bytes[at] = static_cast<std::uint8_t>(u & 0xFF);
    out.bytes[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

} // namespace cve
