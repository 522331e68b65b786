// Targets: looking up a setup CRC and rebuilding its header takes under 10 ms per sub-sound;
// The engine's whole decode of Vorbis runs within 10 % of libvorbis decoding the same packets
// alone.
#include <benchmark/benchmark.h>

#include "codecs/decoder.h"
#include "codecs/vorbis_setup.h"
#include "soundengine/codecs/vorbis_fixtures.h"

namespace {

using cvetest::EncodedVorbis;

// A table entry per kind of header: mono, coupled stereo, the 5.1 setup, a high rate.
const struct {
    int channels;
    long rate;
    float quality;
} kSettings[] = {{1, 44100, 0.4f}, {2, 48000, 1.0f}, {6, 48000, 0.5f}, {8, 192000, 0.9f}};

void BM_SetupLookupAndRebuild(benchmark::State& state)
{
    const auto& s = kSettings[state.range(0)];
    const auto setting = cve::vorbisSetupSetting(s.channels, s.rate, s.quality);
    if (!setting || cve::findKnownVorbisSetup(setting->crc) == nullptr) {
        state.SkipWithError("setting not in the table");
        return;
    }
    for (auto _ : state) {
        cve::clearVorbisSetupCache();
        benchmark::DoNotOptimize(cve::vorbisSetupHeader(setting->crc,
            static_cast<std::uint32_t>(s.channels), static_cast<std::uint32_t>(s.rate)));
    }
    state.SetLabel(std::to_string(s.channels) + " ch " + std::to_string(s.rate) + " Hz");
}
BENCHMARK(BM_SetupLookupAndRebuild)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Ten seconds of stereo at 48 kHz, the commonest kind of real bank.
const EncodedVorbis& stream()
{
    static const EncodedVorbis encoded = cvetest::encodeTone(2, 48000, 0.9f, 480000);
    return encoded;
}

void BM_DecodeVorbis(benchmark::State& state)
{
    const EncodedVorbis& s = stream();
    for (auto _ : state) {
        cve::PcmData pcm;
        if (cve::decodeWhole(s.info, cve::SoundData(s.data), pcm) != ENGINE_OK)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pcm.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.info.frames));
}
BENCHMARK(BM_DecodeVorbis)->Unit(benchmark::kMillisecond);

// The same packets through libvorbis with the encoder's own headers, the PCM left as floats.
void BM_LibvorbisAlone(benchmark::State& state)
{
    const EncodedVorbis& s = stream();
    for (auto _ : state) {
        float last = 0.0f;
        cvetest::runLibvorbis(s, [&](float** pcm, int frames) { last = pcm[0][frames - 1]; });
        benchmark::DoNotOptimize(last);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.info.frames));
}
BENCHMARK(BM_LibvorbisAlone)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
