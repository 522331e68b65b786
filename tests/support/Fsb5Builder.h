// Builds small FSB5 banks of 16-bit PCM in memory, for fixtures the corpus has no bank for
// (hostile names, many sub-sounds of one name). Version 1 header, one codec for the bank.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace corvane::testing {

// Builds a version-1 FSB5 bank of 16-bit PCM in memory. BuildFsb5Pcm16 fills three separate
// buffers as it walks the sounds: one 8-byte packed header per sound, a name table, and a data
// area in which each sound starts on a 32-byte boundary. It then writes the 0x3C-byte main header
// from the buffers' sizes and appends them in that order. WriteBytes puts the result on disk, and
// Ramp gives each seed its own sample values.
struct Fsb5PcmSound {
    std::string name;
    int channels = 1; // 1 or 2
    std::vector<std::int16_t> samples; // interleaved
};

inline std::vector<unsigned char> BuildFsb5Pcm16(const std::vector<Fsb5PcmSound>& sounds)
{
    auto put32 = [](std::vector<unsigned char>& out, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
        }
    };
    std::vector<unsigned char> headers, names, data;
    std::vector<std::uint32_t> nameOffsets;
    std::vector<unsigned char> nameStrings;
    for (const auto& s : sounds) {
        // The header stores the data offset in 32-byte units, so each sound must start on a
        // multiple of 32.
        while (data.size() % 32 != 0) {
            data.push_back(0);
        }
        const std::uint64_t frames = s.samples.size() / static_cast<std::size_t>(s.channels);
        const std::uint64_t rateIndex = 8; // 44100 Hz
        // Only 2 maps to code 1; any other channel count is written with the mono code.
        const std::uint64_t channelCode = s.channels == 2 ? 1 : 0;
        // Example: stereo, 100 frames, data offset 64 gives (8<<1)|(1<<5)|(2<<7) = 0x130 in the
        // low bits, plus 100<<34. Bit 0 stays clear because no chunks follow.
        const std::uint64_t packed = (rateIndex << 1) | (channelCode << 5)
            | (static_cast<std::uint64_t>(data.size() / 32) << 7) | (frames << 34);
        for (int i = 0; i < 8; ++i) {
            headers.push_back(static_cast<unsigned char>((packed >> (8 * i)) & 0xFF));
        }
        for (std::int16_t v : s.samples) {
            const auto u = static_cast<std::uint16_t>(v);
            data.push_back(static_cast<unsigned char>(u & 0xFF));
            data.push_back(static_cast<unsigned char>(u >> 8));
        }
        nameOffsets.push_back(static_cast<std::uint32_t>(nameStrings.size()));
        nameStrings.insert(nameStrings.end(), s.name.begin(), s.name.end());
        nameStrings.push_back(0);
    }
    for (std::uint32_t off : nameOffsets) {
        // Name offsets count from the start of the names table, so the offset array's 4 bytes per
        // sound are added. Example: "a" and "bc" become 8 and 10.
        put32(names, off + static_cast<std::uint32_t>(4 * sounds.size()));
    }
    names.insert(names.end(), nameStrings.begin(), nameStrings.end());
    while (names.size() % 16 != 0) {
        names.push_back(0);
    }
    // Pads the last sound too, so the data size is a multiple of 32.
    while (data.size() % 32 != 0) {
        data.push_back(0);
    }
    std::vector<unsigned char> bank = {'F', 'S', 'B', '5'};
    put32(bank, 1);
    put32(bank, static_cast<std::uint32_t>(sounds.size()));
    put32(bank, static_cast<std::uint32_t>(headers.size()));
    put32(bank, static_cast<std::uint32_t>(names.size()));
    put32(bank, static_cast<std::uint32_t>(data.size()));
    put32(bank, 2); // PCM16
    put32(bank, 0);
    put32(bank, 0); // bank flags
    // The fields above end at 0x24; zeros fill the rest up to 0x3C.
    bank.resize(0x3C, 0); // hashes
    bank.insert(bank.end(), headers.begin(), headers.end());
    bank.insert(bank.end(), names.begin(), names.end());
    bank.insert(bank.end(), data.begin(), data.end());
    return bank;
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(
        reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// A short ramp, distinct per seed, so tests can tell which sub-sound a file came from.
inline std::vector<std::int16_t> Ramp(int count, int seed)
{
    std::vector<std::int16_t> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Example: seed 1 gives -2000, -1993, -1986.
        v[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(seed * 1000 + i * 7 - 3000);
    }
    return v;
}

} // namespace corvane::testing
