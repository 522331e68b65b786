// Writes the banks the memory benchmark extracts: one sound of 10 seconds and one of 10
// minutes (PCM16 stereo at 44.1 kHz), and banks of 10 and of 100 000 short sub-sounds.
// Run: bench_make_banks FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/bank_builder.h"

namespace {

// Four bytes per frame make PCM16 stereo, with the same sample in both channels.
cvetest::Fsb5Sub tone(const std::string& name, std::uint64_t frames)
{
    cvetest::Fsb5Sub sub;
    sub.name = name;
    sub.channelCode = 1; // stereo
    sub.frames = frames;
    sub.data.resize(frames * 4);
    for (std::uint64_t f = 0; f < frames; ++f) {
        // A sawtooth that wraps at 14 bits: frame 443 gives 16 391 & 0x3FFF = 7.
        const auto v = static_cast<std::uint16_t>((f * 37) & 0x3FFF);
        for (int c = 0; c < 2; ++c) {
            sub.data[f * 4 + 2 * c] = static_cast<std::uint8_t>(v);
            sub.data[f * 4 + 2 * c + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return sub;
}

void write(const std::filesystem::path& path, const cvetest::Fsb5Bank& bank)
{
    const cvetest::Bytes bytes = cvetest::buildFsb5(bank);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    std::printf("%s: %zu sub-sounds, %zu bytes\n", path.c_str(), bank.subs.size(), bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_make_banks FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // At 44 100 frames a second, 10 s is 441 000 frames (1 764 000 bytes) and 600 s is 26 460 000
    // frames.
    for (const auto& [file, seconds] : {std::pair{"short.fsb", 10}, std::pair{"long.fsb", 600}}) {
        cvetest::Fsb5Bank bank;
        bank.subs.push_back(tone("tone", 44100ull * seconds));
        write(folder / file, bank);
    }
    for (const auto& [file, count] : {std::pair{"few.fsb", 10}, std::pair{"many.fsb", 100000}}) {
        cvetest::Fsb5Bank bank;
        for (int i = 0; i < count; ++i)
            bank.subs.push_back(tone(std::string(1, 's').append(std::to_string(i)), 64));
        write(folder / file, bank);
    }
    return 0;
}
