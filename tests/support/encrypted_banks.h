// Encrypting banks for tests, written apart from the engine's own code so that the two check
// each other: with key k of length L, byte p at position i from the FSB's first byte becomes
// r(p ^ k[i % L]) (standard) or r(p) ^ k[i % L] (alternative), r reversing the bit order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bank_builder.h"

namespace cvetest {

enum class TestCipher { Standard, Alternative };

inline std::uint8_t reversedBits(std::uint8_t b)
{
    std::uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit)
        r = static_cast<std::uint8_t>((r << 1) | ((b >> bit) & 1));
    return r;
}

/// `fsb` (a whole FSB bank) encrypted with `key`.
inline Bytes encryptedFsb(Bytes fsb, const std::string& key, TestCipher mode)
{
    for (std::size_t i = 0; i < fsb.size(); ++i) {
        const auto k = static_cast<std::uint8_t>(key[i % key.size()]);
        fsb[i] = mode == TestCipher::Standard ? reversedBits(static_cast<std::uint8_t>(fsb[i] ^ k))
                                              : static_cast<std::uint8_t>(reversedBits(fsb[i]) ^ k);
    }
    return fsb;
}

/// A key of `length` printable bytes, different for each seed.
inline std::string testKey(std::size_t length, unsigned seed = 1)
{
    std::string key;
    std::uint32_t state = 0x9E3779B9u * (seed + 1);
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        key.push_back(static_cast<char>('!' + (state >> 24) % 94));
    }
    return key;
}

} // namespace cvetest
