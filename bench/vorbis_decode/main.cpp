// Targets: looking up a setup CRC costs no more than a table lookup; the engine's whole decode
// of Vorbis runs within 10 % of libvorbis decoding the same packets alone.
#include <benchmark/benchmark.h>

#include "codecs/decoder.h"
#include "codecs/vorbis_setup.h"
#include "soundengine/codecs/vorbis_fixtures.h"

namespace {

using cvetest::EncodedVorbis;

// Finding a setup header is one search of the generated table, whatever the CRC, and putting
// its packet together from the shared codebooks.
void BM_SetupLookup(benchmark::State& state)
{
    const auto table = cve::vorbisSetupTable();
    std::uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cve::findVorbisSetup(table[i % table.size()].crc));
        i += 7919;
    }
}
BENCHMARK(BM_SetupLookup);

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
