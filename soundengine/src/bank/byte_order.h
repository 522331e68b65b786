// Little-endian fields, read by the bank readers and decoders and written by the decoders.
// Callers check bounds first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bank/bank.h"

namespace cve {

inline std::uint16_t readU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t readU32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16)
        | (std::uint32_t{p[3]} << 24);
}

inline std::uint64_t readU64(const std::uint8_t* p)
{
    return std::uint64_t{readU32(p)} | (std::uint64_t{readU32(p + 4)} << 32);
}

inline void putU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void putU32(std::uint8_t* p, std::uint32_t v)
{
    putU16(p, static_cast<std::uint16_t>(v));
    putU16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

/// `count` big-endian s16 values.
inline void readBigEndianS16(const std::uint8_t* p, std::size_t count, std::int16_t* out)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::int16_t>((p[2 * i] << 8) | p[2 * i + 1]);
}

/// One 0x2E-byte decoder block per channel, each starting with 16 big-endian coefficients.
constexpr std::size_t kDspBlockSize = 0x2E;

inline void readDspCoefficients(const std::uint8_t* blocks, SubSoundInfo& sub)
{
    sub.dspCoefficients.resize(std::size_t{16} * sub.channels);
    for (std::uint32_t c = 0; c < sub.channels; ++c)
        readBigEndianS16(blocks + c * kDspBlockSize, 16, sub.dspCoefficients.data() + c * 16);
}

} // namespace cve
