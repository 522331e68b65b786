// The CRC-32 a bank stores for the Vorbis setup header its encoder used. Header-only, so
// that the build-time generator of the setup table computes it the same way without the
// engine library.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace cve {

namespace detail {

constexpr std::array<std::uint32_t, 256> makeCrc32Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

inline constexpr auto kCrc32Table = makeCrc32Table();

} // namespace detail

/// CRC-32 with the zlib/IEEE polynomial (reflected 0xEDB88320, initial and final xor ~0).
constexpr std::uint32_t crc32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t b : bytes)
        c = detail::kCrc32Table[(c ^ b) & 0xFFu] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

} // namespace cve
