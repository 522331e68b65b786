// A small walk of the shared corpus's FSB5 Vorbis banks and their reference decodes, for
// tests that run before and apart from the bank reader.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bank/bank.h"

namespace cve::test {

inline std::filesystem::path corpusDir()
{
    // CORVANE_SHARED_DIR is a macro fixed when the tests are built.
    return std::filesystem::path(CORVANE_SHARED_DIR) / "corpus";
}

inline std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// The sub-sounds of an FSB5 Vorbis bank: just the fields the Vorbis decoder reads, with
/// dataOffset/dataSize into `bank`. Empty when the bank is not one.
inline std::vector<SubSoundInfo> walkFsb5Vorbis(const std::vector<std::uint8_t>& bank)
{
    // Reads a 32-bit word at `pos` in host byte order; the callers check the bounds.
    const auto u32 = [&](std::size_t pos) {
        std::uint32_t v = 0;
        std::memcpy(&v, bank.data() + pos, 4);
        return v;
    };
    std::vector<SubSoundInfo> subs;
    // Returns empty when the bank is not FSB5 Vorbis: shorter than 0x40 bytes, no "FSB5" magic, or
    // a codec word at 0x18 other than 15.
    if (bank.size() < 0x40 || std::memcmp(bank.data(), "FSB5", 4) != 0 || u32(0x18) != 15)
        return subs;
    // The header is 0x3C bytes when the version word at offset 4 is 1, otherwise 0x40. The
    // sub-sound headers follow it.
    const std::size_t base = u32(4) == 1 ? 0x3C : 0x40;
    const std::uint32_t count = u32(8);
    // Sample data starts after the header and the two lengths stored at 0xC and 0x10. Its length,
    // stored at 0x14, is cut to the file's end.
    const std::size_t dataBase = base + u32(0xC) + u32(0x10);
    const std::size_t dataEnd = std::min<std::size_t>(bank.size(), dataBase + u32(0x14));
    static constexpr std::uint32_t kRates[]
        = {4000, 8000, 11000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    static constexpr std::uint32_t kChannels[] = {1, 2, 6, 8};
    std::size_t pos = base;
    // The loop also stops when the next 8-byte header would run past the bank.
    for (std::uint32_t i = 0; i < count && pos + 8 <= bank.size(); ++i) {
        std::uint64_t m = 0;
        std::memcpy(&m, bank.data() + pos, 8);
        pos += 8;
        SubSoundInfo s;
        s.codec = Codec::Vorbis;
        // Bits of the header word: bit 0 says chunks follow, bits 1-4 hold the rate index, bits
        // 5-6 the channel code, bits 7-33 the data offset in 32-byte units, and bits 34 and up the
        // frame count. A rate index of 11 or more gives rate 0.
        const auto rateIndex = (m >> 1) & 0xF;
        s.rate = rateIndex < 11 ? kRates[rateIndex] : 0;
        s.channels = kChannels[(m >> 5) & 3];
        // For example, an offset field of 3 puts the data 96 bytes past dataBase.
        s.dataOffset = dataBase + ((m >> 7) & 0x7FFFFFF) * 32;
        s.frames = m >> 34;
        std::uint32_t layers = 1;
        for (bool more = m & 1; more && pos + 4 <= bank.size();) {
            // Chunk word: bit 0 says another chunk follows, bits 1-24 give the payload size, and
            // bits 25 and up the type. A payload too short for its field is skipped without being
            // read.
            const std::uint32_t c = u32(pos);
            pos += 4;
            more = c & 1;
            const std::uint32_t size = (c >> 1) & 0xFFFFFF, type = c >> 25;
            if (type == 1 && size >= 1)
                s.channels = bank[pos];
            else if (type == 2 && size >= 4)
                s.rate = u32(pos);
            else if (type == 11 && size >= 4) {
                s.hasVorbisSetupCrc = true;
                s.vorbisSetupCrc = u32(pos);
            } else if (type == 14 && size >= 4)
                layers = u32(pos);
            pos += size;
        }
        // Chunk 14 multiplies the channel count: a mono header with 2 layers gives 2 channels.
        s.channels *= layers;
        subs.push_back(s);
    }
    for (std::size_t i = 0; i < subs.size(); ++i) {
        // Each sub-sound's data runs to the next one's start, and the last one's to dataEnd. An
        // offset that is not below the end gives size 0.
        const std::size_t end = i + 1 < subs.size() ? subs[i + 1].dataOffset : dataEnd;
        subs[i].dataSize = end > subs[i].dataOffset ? end - subs[i].dataOffset : 0;
    }
    return subs;
}

/// The 16-bit samples of a reference WAV (its `data` chunk).
inline std::vector<std::int16_t> readWavSamples(
    const std::filesystem::path& path, std::uint32_t& channels)
{
    const auto bytes = readFile(path);
    std::vector<std::int16_t> samples;
    // Starts at byte 12, past the RIFF header, and walks chunks made of a 4-byte id and a 4-byte
    // little-endian size.
    for (std::size_t pos = 12; pos + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, bytes.data() + pos + 4, 4);
        const std::size_t body = pos + 8;
        if (std::memcmp(bytes.data() + pos, "fmt ", 4) == 0 && body + 4 <= bytes.size())
            channels = bytes[body + 2] | (bytes[body + 3] << 8);
        if (std::memcmp(bytes.data() + pos, "data", 4) == 0) {
            // The sample count is cut to the bytes the file actually holds. A file with no data
            // chunk gives an empty vector.
            const std::size_t n = std::min<std::size_t>(size, bytes.size() - body) / 2;
            samples.resize(n);
            std::memcpy(samples.data(), bytes.data() + body, n * 2);
            break;
        }
        // Odd-sized chunks are padded to an even length, so the walk skips the pad byte.
        pos = body + size + (size & 1);
    }
    return samples;
}

} // namespace cve::test
