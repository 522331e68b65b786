// Encodes SECONDS (default 60) of 48 kHz stereo, music-like (two tones with overtones and a
// little noise), with each ADPCM encoder of the writer on one thread, and prints the CPU
// time of each and the multiple of real time it encodes at.
//
//   bench_adpcm_encode [SECONDS] [CODEC...]     CODEC: fadpcm, ima, dsp, ps (default: all)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "writer/encoder.h"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kChannels = 2;

std::vector<float> music(std::uint64_t frames)
{
    std::vector<float> pcm(static_cast<std::size_t>(frames * kChannels));
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (std::uint64_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        for (std::uint32_t c = 0; c < kChannels; ++c) {
            const double f = c == 0 ? 220.0 : 330.0;
            double v = 0;
            for (int h = 1; h <= 4; ++h)
                v += 0.3 / h * std::sin(2 * std::numbers::pi * f * h * t);
            pcm[static_cast<std::size_t>(i * kChannels + c)]
                = static_cast<float>(v + noise(random));
        }
    }
    return pcm;
}

struct Named {
    const char* name;
    cve::Codec codec;
};

constexpr Named kCodecs[] = {{"fadpcm", cve::Codec::Fadpcm}, {"ima", cve::Codec::ImaAdpcm},
    {"dsp", cve::Codec::DspAdpcm}, {"ps", cve::Codec::PsAdpcm}};

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: %s [SECONDS] [fadpcm|ima|dsp|ps ...]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> wanted(argv + (argc > 1 ? 2 : 1), argv + argc);
    const auto frames = static_cast<std::uint64_t>(seconds * kRate);
    const std::vector<float> pcm = music(frames);
    std::printf("%.0f s of %u Hz stereo on one core\n", seconds, kRate);
    for (const Named& codec : kCodecs) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), codec.name) == wanted.end())
            continue;
        cve::SubSoundInfo sub;
        sub.codec = codec.codec;
        sub.channels = kChannels;
        sub.rate = kRate;
        sub.bankVersion = 5;
        cve::EncodedSound out;
        cve::RebuildError error;
        const std::clock_t start = std::clock();
        if (!cve::encodeSound(sub, pcm, frames, out, error)) {
            std::fprintf(stderr, "%s: %s\n", codec.name, error.reason.c_str());
            return 1;
        }
        const double cpu = double(std::clock() - start) / CLOCKS_PER_SEC;
        std::printf("%-7s %8.3f s CPU  %7.1f x real time  %zu bytes\n", codec.name, cpu,
            seconds / cpu, out.data.size());
    }
    return 0;
}
