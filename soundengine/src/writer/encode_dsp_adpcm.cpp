// GameCube DSP ADPCM: each channel gets eight predictor pairs fitted to its own sound, and
// each 14-sample frame the pair and scale that code it with the least squared error by the
// decoder's own arithmetic, its history carried from frame to frame as the decoder carries
// it (from zero, as it starts).
//
// The pairs: every frame's least-squares predictor statistics (the products of each sample
// with the two before it) are gathered; the pairs are then refined a few rounds, each frame
// going to the pair that predicts it best and each pair refitted by least squares over its
// frames. Pair 0 predicts nothing and stays so, for the onsets no predictor foresees.
//
// Each channel's block after its coefficients holds the decoder's state as a player reads
// it: no gain, the first frame's predictor and scale with a history of zero, and for the
// loop the sub-sound keeps, the predictor and scale of the frame it starts in and the
// history at its first sample.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "codecs/dsp_adpcm.h"
#include "writer/adpcm_search.h"
#include "writer/encoder.h"

namespace cve {
namespace {

using dsp::kFrameBytes;
using dsp::kPairs;
using dsp::kSamplesPerFrame;

constexpr unsigned kScales = 16;
constexpr int kRefinements = 4;

struct Pair {
    double a = 0; ///< weight of the sample before
    double b = 0; ///< weight of the one before that
};

/// Sums over a stretch of samples x with histories h1, h2.
struct Statistics {
    double xx = 0, x1 = 0, x2 = 0, h11 = 0, h12 = 0, h22 = 0;

    void add(const Statistics& o)
    {
        xx += o.xx;
        x1 += o.x1;
        x2 += o.x2;
        h11 += o.h11;
        h12 += o.h12;
        h22 += o.h22;
    }
    /// The squared error of predicting with `p`.
    double error(const Pair& p) const
    {
        return xx - 2 * p.a * x1 - 2 * p.b * x2 + p.a * p.a * h11 + 2 * p.a * p.b * h12
            + p.b * p.b * h22;
    }
    /// The least-squares pair, or false when the stretch does not determine one.
    bool fit(Pair& out) const
    {
        const double det = h11 * h22 - h12 * h12;
        if (!(det > 1e-9 * (h11 * h22 + 1))) {
            if (h11 <= 0)
                return false;
            out = {x1 / h11, 0}; // a first-order fit
            return true;
        }
        out = {(x1 * h22 - x2 * h12) / det, (x2 * h11 - x1 * h12) / det};
        return true;
    }
};

/// A pair as the decoder's 1/2048 units.
std::array<std::int16_t, 2> quantised(const Pair& p)
{
    const auto q = [](double v) {
        return static_cast<std::int16_t>(std::clamp(std::lround(v * 2048), -32768L, 32767L));
    };
    return {q(p.a), q(p.b)};
}

std::array<std::int16_t, 16> fitCoefficients(const std::vector<std::int16_t>& x)
{
    const std::size_t frameCount = x.size() / kSamplesPerFrame;
    std::vector<Statistics> stats(frameCount);
    Statistics all;
    for (std::size_t f = 0; f < frameCount; ++f) {
        Statistics& s = stats[f];
        for (std::size_t n = f * kSamplesPerFrame; n < (f + 1) * kSamplesPerFrame; ++n) {
            const double v = x[n];
            const double h1 = n >= 1 ? x[n - 1] : 0.0;
            const double h2 = n >= 2 ? x[n - 2] : 0.0;
            s.xx += v * v;
            s.x1 += v * h1;
            s.x2 += v * h2;
            s.h11 += h1 * h1;
            s.h12 += h1 * h2;
            s.h22 += h2 * h2;
        }
        all.add(s);
    }

    // Starting points: the whole sound's fit and the usual shapes of smooth, bright and
    // resonant sounds; each is then moved to fit the frames it serves best.
    std::array<Pair, kPairs> pairs = {Pair{0, 0}, Pair{1, 0}, Pair{2, -1}, Pair{1.796875, -0.8125},
        Pair{1.53125, -0.859375}, Pair{1.90625, -0.9375}, Pair{0.5, 0}, Pair{1.5, -0.5}};
    if (Pair whole; all.fit(whole))
        pairs[1] = whole;
    for (int round = 0; round < kRefinements; ++round) {
        std::array<Statistics, kPairs> served{};
        for (std::size_t f = 0; f < frameCount; ++f) {
            unsigned best = 0;
            double bestError = stats[f].error(pairs[0]);
            for (unsigned p = 1; p < kPairs; ++p) {
                const double e = stats[f].error(pairs[p]);
                if (e < bestError) {
                    bestError = e;
                    best = p;
                }
            }
            served[best].add(stats[f]);
        }
        for (unsigned p = 1; p < kPairs; ++p) {
            Pair fitted;
            if (served[p].h11 > 0 && served[p].fit(fitted))
                pairs[p] = fitted;
        }
    }
    std::array<std::int16_t, 16> coefficients{};
    for (unsigned p = 0; p < kPairs; ++p) {
        const auto q = quantised(pairs[p]);
        coefficients[2 * p] = q[0];
        coefficients[2 * p + 1] = q[1];
    }
    return coefficients;
}

/// Codes one frame with pair (c1, c2) and `scale` from history (h1, h2); the squared error,
/// stopping once it passes `bound`.
std::int64_t tryFrame(const std::int16_t* x, std::int64_t c1, std::int64_t c2, unsigned scale,
    std::int64_t h1, std::int64_t h2, std::int64_t bound, std::int8_t* values, std::int64_t& endH1,
    std::int64_t& endH2)
{
    const std::int64_t stepUnits = (std::int64_t{1} << scale) * 2048;
    return codeStretch<kSamplesPerFrame>(
        x, h1, h2, bound, values, endH1, endH2,
        [&](std::int32_t target, std::int64_t p1, std::int64_t p2) {
            const std::int64_t rest = std::int64_t{target} * 2048 - 1024 - c1 * p1 - c2 * p2;
            return (rest >= 0 ? rest + stepUnits / 2 : rest - stepUnits / 2) / stepUnits;
        },
        [&](std::int64_t v, std::int64_t p1, std::int64_t p2) {
            const std::int16_t sample = dsp::sample(v, scale, c1, c2, p1, p2);
            return AdpcmDecoded<std::int64_t>{sample, sample};
        });
}

void putBigEndian16(std::uint8_t* at, std::uint16_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

/// Also sets out.dspBlocks: the coefficients it fitted, one block per channel.
bool encodeDspAdpcm(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError&)
{
    const std::uint32_t channels = sub.channels;
    const std::uint64_t frameCount = (frames + kSamplesPerFrame - 1) / kSamplesPerFrame;
    const dsp::Layout layout{channelPartBytes(sub, frameCount, kFrameBytes) * channels, channels,
        sub.channelsStoredWhole};
    out.data.assign(static_cast<std::size_t>(layout.size), 0);
    out.dspBlocks.assign(kDspBlockSize * channels, 0);
    std::vector<std::int16_t> x(static_cast<std::size_t>(frameCount * kSamplesPerFrame), 0);
    std::uint64_t loopStart = sub.loopStart;
    std::uint64_t loopEnd = sub.loopEnd;
    const bool loops = sub.hasLoop && loopForNewLength(sub.frames, frames, loopStart, loopEnd);
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint64_t n = 0; n < frames; ++n)
            x[static_cast<std::size_t>(n)]
                = toPcm16(pcm[static_cast<std::size_t>(n * channels + c)]);
        const std::array<std::int16_t, 16> coefficients = fitCoefficients(x);
        std::uint8_t* block = out.dspBlocks.data() + kDspBlockSize * c;
        for (unsigned i = 0; i < 16; ++i)
            putBigEndian16(block + 2 * i, static_cast<std::uint16_t>(coefficients[i]));

        std::int64_t h1 = 0;
        std::int64_t h2 = 0;
        for (std::uint64_t f = 0; f < frameCount; ++f) {
            const std::int16_t* samples = x.data() + f * kSamplesPerFrame;
            const auto best = bestCoding<kSamplesPerFrame>(kPairs, kScales, h1, h2,
                [&](unsigned p, unsigned scale, std::int64_t bound, std::int8_t* values,
                    std::int64_t& e1, std::int64_t& e2) {
                    return tryFrame(samples, coefficients[2 * p], coefficients[2 * p + 1], scale,
                        h1, h2, bound, values, e1, e2);
                });
            const auto header = static_cast<std::uint8_t>((best.predictor << 4) | best.shift);
            if (loops && f == loopStart / kSamplesPerFrame) {
                // Where a player restarts the loop: this frame's predictor and scale, and
                // the history the decoder has at the loop's first sample.
                std::int64_t l1 = h1;
                std::int64_t l2 = h2;
                for (std::uint64_t n = 0; n < loopStart % kSamplesPerFrame; ++n) {
                    const std::int16_t sample
                        = dsp::sample(best.values[n], best.shift, coefficients[2 * best.predictor],
                            coefficients[2 * best.predictor + 1], l1, l2);
                    l2 = l1;
                    l1 = sample;
                }
                putBigEndian16(block + 0x28, header);
                putBigEndian16(block + 0x2A, static_cast<std::uint16_t>(l1));
                putBigEndian16(block + 0x2C, static_cast<std::uint16_t>(l2));
            }
            h1 = best.h1;
            h2 = best.h2;
            out.data[static_cast<std::size_t>(layout.at(f, c, 0))] = header;
            for (std::uint64_t n = 0; n < kSamplesPerFrame; ++n) {
                const auto nibble = static_cast<std::uint8_t>(best.values[n] & 0x0F);
                out.data[static_cast<std::size_t>(layout.at(f, c, 1 + n / 2))]
                    |= static_cast<std::uint8_t>((n & 1) ? nibble : nibble << 4);
            }
            if (f == 0)
                putBigEndian16(block + 0x22, header); // the first frame's predictor and scale
        }
    }
    return true;
}

std::uint64_t dspAdpcmStoredBytes(const SubSoundInfo& sub, std::uint64_t frames)
{
    return channelPartBytes(sub, blocksOf(frames, kSamplesPerFrame), kFrameBytes) * sub.channels;
}

} // namespace

// Data given already encoded is refused: it needs the coefficients only the encoder knows.
extern constinit const EncoderEntry kDspAdpcmEncoder{
    Codec::DspAdpcm, encodeDspAdpcm, nullptr, dspAdpcmStoredBytes, false};

} // namespace cve
