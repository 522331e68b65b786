// Writes the banks rebuild_vs_cp.sh rebuilds: pcm.fsb, 20 sub-sounds of 30 seconds of 16-bit
// stereo PCM at 44.1 kHz (106 MB), and vorbis.fsb, 10 sub-sounds of 30 seconds of stereo
// Vorbis at 44.1 kHz, quality 0.4, as a bank stores them.
// Run: bench_make_rebuild_banks FOLDER
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/bank_builder.h"
#include "support/temp_dir.h"

namespace {

constexpr std::uint64_t kFrames = 30 * 44100;

void write(const std::filesystem::path& path, const cvetest::Fsb5Bank& bank)
{
    const cvetest::Bytes bytes = cvetest::buildFsb5(bank);
    cvetest::WriteBytes(path.string(), bytes);
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_make_rebuild_banks FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    cvetest::Fsb5Bank pcm;
    for (int i = 0; i < 20; ++i) {
        cvetest::Fsb5Sub sub{"pcm" + std::to_string(i), 8, 1, kFrames, {}, {}};
        for (std::uint64_t f = 0; f < kFrames; ++f) {
            const auto v = static_cast<std::int16_t>(
                9000 * std::sin(2 * M_PI * (200.0 + 20 * i) * static_cast<double>(f) / 44100));
            for (int c = 0; c < 2; ++c)
                cvetest::putU16(sub.data, static_cast<std::uint16_t>(v));
        }
        pcm.subs.push_back(std::move(sub));
    }
    write(folder / "pcm.fsb", pcm);

    cvetest::Fsb5Bank vorbis;
    vorbis.codec = 15;
    for (int i = 0; i < 10; ++i) {
        const cvetest::EncodedVorbis s = cvetest::encodeTone(2, 44100, 0.4f, kFrames);
        vorbis.subs.push_back({"vorbis" + std::to_string(i), 8, 1, kFrames, s.data,
            {cvetest::fsb5U32Chunk(11, s.info.vorbisSetupCrc)}});
    }
    write(folder / "vorbis.fsb", vorbis);
    return 0;
}
