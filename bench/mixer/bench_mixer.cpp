// Mixing cost per second of audio on a 48 kHz device, reported as "rt%": the percentage
// of one core that the output callback spends mixing while playing in real time.
// Channels are stereo 44.1 kHz sounds, converted before the measurement (that work runs
// off the callback and is measured by BM_Convert, also as a share of real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <numbers>

#include "output/mixer.h"

using namespace cve;

namespace {

constexpr int kDeviceRate = 48000;
constexpr int kBufferFrames = 1024; // what the SDL backend asks for

std::shared_ptr<const PcmData> stereoTone(std::uint32_t rate, double seconds, double hz)
{
    auto pcm = std::make_shared<PcmData>();
    pcm->channels = 2;
    pcm->bits = 16;
    pcm->rate = rate;
    pcm->frames = static_cast<std::uint64_t>(seconds * rate);
    pcm->bytes.resize(pcm->frames * 4);
    for (std::uint64_t i = 0; i < pcm->frames; ++i) {
        const auto v = static_cast<std::int16_t>(
            9000 * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
        for (int c = 0; c < 2; ++c) {
            pcm->bytes[4 * i + 2 * c] = static_cast<std::uint8_t>(v);
            pcm->bytes[4 * i + 2 * c + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    }
    return pcm;
}

// CPU time of this thread: the machine may be shared, so wall time would overstate.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void reportRealTime(benchmark::State& state, double cpuSeconds, double audioSecondsPerIteration)
{
    state.counters["rt%"]
        = 100.0 * cpuSeconds / (double(state.iterations()) * audioSecondsPerIteration);
}

void BM_Mix(benchmark::State& state)
{
    const int channels = static_cast<int>(state.range(0));
    Mixer mixer(256, kDeviceRate);
    // One converted sound shared by every slot; each slot keeps its own position.
    std::shared_ptr<Voice> voice;
    if (prepareVoice(stereoTone(44100, 10.0, 440), kDeviceRate, voice) != ENGINE_OK) {
        state.SkipWithError("prepareVoice failed");
        return;
    }
    for (int c = 0; c < channels; ++c) {
        mixer.install(c, voice);
        mixer.setVolume(c, 0.5f);
    }
    std::vector<float> out(2 * kBufferFrames);
    const std::int64_t bufferNs = std::int64_t{kBufferFrames} * 1'000'000'000 / kDeviceRate;
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        mixer.mix(out.data(), kBufferFrames, bufferNs);
        benchmark::DoNotOptimize(out.data());
        if (mixer.finished(0)) {
            state.PauseTiming();
            for (int c = 0; c < channels; ++c)
                mixer.install(c, voice);
            state.ResumeTiming();
        }
    }
    reportRealTime(state, threadCpuSeconds() - start, double(kBufferFrames) / kDeviceRate);
}
BENCHMARK(BM_Mix)->Arg(1)->Arg(32)->Arg(256);

// Conversion of a 44.1 kHz (resampled) or 48 kHz (copied) stereo sound to the device's
// format: the "stream" share of the CPU figures.
void BM_Convert(benchmark::State& state)
{
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    const auto pcm = stereoTone(rate, 2.0, 440);
    const double start = threadCpuSeconds();
    for (auto _ : state) {
        std::shared_ptr<Voice> voice;
        if (prepareVoice(pcm, kDeviceRate, voice) != ENGINE_OK) {
            state.SkipWithError("prepareVoice failed");
            return;
        }
        benchmark::DoNotOptimize(voice->ready());
    }
    reportRealTime(state, threadCpuSeconds() - start, 2.0);
}
BENCHMARK(BM_Convert)->Arg(44100)->Arg(48000)->Arg(22050)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
