// Decoding sub-sound 0 of ns2lua_music.fsb (100 s of stereo MP3 in an FSB4 bank with 2-byte
// frame padding): the engine's decoder, which finds and strips the padding itself, against
// libmpg123 fed the same frames already stripped. The target is within 10 % of the latter.
//
// Run: bench_mpeg_decode [--benchmark_repetitions=5]. CORVANE_SHARED_DIR in the environment
// overrides the corpus location built in.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/decoder.h"
#include "codecs/mpeg_frames.h"

namespace {

// The sub-sound as the bank's header describes it (the corpus tables agree).
constexpr std::uint64_t kDataOffset = 128;
constexpr std::uint64_t kDataSize = 2802848;
constexpr std::uint64_t kFrames = 4411008;

struct Fixture {
    std::vector<std::uint8_t> bank;
    cve::SubSoundInfo info;
    std::vector<std::uint8_t> stripped;
    bool ok = false;
};

const Fixture& fixture()
{
    static const Fixture f = [] {
        Fixture x;
        const char* env = std::getenv("CORVANE_SHARED_DIR");
        const std::string dir = env ? env : CORVANE_SHARED_DIR;
        std::ifstream in(dir + "/corpus/files/ns2lua_music.fsb", std::ios::binary);
        x.bank.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (x.bank.size() < kDataOffset + kDataSize)
            return x;
        x.info.codec = cve::Codec::Mpeg;
        x.info.channels = 2;
        x.info.rate = 44100;
        x.info.frames = kFrames;
        x.info.dataOffset = kDataOffset;
        x.info.dataSize = kDataSize;
        x.info.bankVersion = 4;
        x.info.bankFlags = 0x20;
        const std::span<const std::uint8_t> data(x.bank.data() + kDataOffset, kDataSize);
        for (const cve::MpegFrame& frame : cve::findMpegFrames(x.info, data).frames)
            x.stripped.insert(x.stripped.end(),
                data.begin() + static_cast<std::ptrdiff_t>(frame.offset),
                data.begin() + static_cast<std::ptrdiff_t>(frame.offset + frame.size));
        x.ok = true;
        return x;
    }();
    return f;
}

void BM_EngineDecode(benchmark::State& state)
{
    const Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("corpus bank ns2lua_music.fsb not found");
        return;
    }
    const std::span<const std::uint8_t> data(f.bank.data() + kDataOffset, kDataSize);
    for (auto _ : state) {
        cve::PcmData pcm;
        if (cve::decodeWhole(f.info, cve::SoundData(data), pcm) != ENGINE_OK)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pcm.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}

// The library alone: one feed decoder, 16-bit output, the stripped frames fed at once and
// every decoded frame copied into a buffer of the sound's size.
void BM_Mpg123Stripped(benchmark::State& state)
{
    const Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("corpus bank ns2lua_music.fsb not found");
        return;
    }
    mpg123_init();
    for (auto _ : state) {
        std::vector<std::uint8_t> out(kFrames * 4);
        mpg123_handle* h = mpg123_new(nullptr, nullptr);
        mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        mpg123_format_none(h);
        mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
        mpg123_open_feed(h);
        mpg123_feed(h, f.stripped.data(), f.stripped.size());
        std::size_t written = 0;
        for (;;) {
            off_t num = 0;
            unsigned char* audio = nullptr;
            std::size_t bytes = 0;
            const int ret = mpg123_decode_frame(h, &num, &audio, &bytes);
            const std::size_t n = std::min(bytes, out.size() - written);
            if (n > 0)
                std::memcpy(out.data() + written, audio, n);
            written += n;
            if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_delete(h);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}

BENCHMARK(BM_EngineDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mpg123Stripped)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
