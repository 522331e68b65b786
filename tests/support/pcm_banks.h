// Small FSB5 banks of 16-bit PCM for the export and command-line tests, on top of the
// engine tests' bank writer: a name, a channel count and the samples per sub-sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bank_builder.h"

namespace cvetest {

struct Fsb5PcmSound {
    std::string name;
    int channels = 1; // 1 or 2
    std::vector<std::int16_t> samples; // interleaved
};

inline std::vector<unsigned char> BuildFsb5Pcm16(const std::vector<Fsb5PcmSound>& sounds)
{
    Fsb5Bank bank;
    for (const auto& s : sounds) {
        Fsb5Sub sub;
        sub.name = s.name;
        sub.channelCode = s.channels == 2 ? 1 : 0;
        sub.frames = s.samples.size() / static_cast<std::size_t>(s.channels);
        for (std::int16_t v : s.samples) {
            putU16(sub.data, static_cast<std::uint16_t>(v));
        }
        bank.subs.push_back(std::move(sub));
    }
    return buildFsb5(bank);
}

/// A short ramp, distinct per seed, so tests can tell which sub-sound a file came from.
inline std::vector<std::int16_t> Ramp(int count, int seed)
{
    std::vector<std::int16_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(seed * 1000 + i * 7 - 3000);
    }
    return v;
}

/// The little-endian bytes of 16-bit samples, as a WAV written from them holds them.
inline std::vector<unsigned char> Pcm16Bytes(const std::vector<std::int16_t>& samples)
{
    std::vector<unsigned char> bytes;
    for (std::int16_t s : samples) {
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s) & 0xFF));
        bytes.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(s) >> 8));
    }
    return bytes;
}

} // namespace cvetest
