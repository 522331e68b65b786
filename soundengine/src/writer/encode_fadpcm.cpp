// FADPCM: for each 32-sample group the coefficient pair and shift with the least squared
// error, found by running the decoder's own arithmetic (its history included). Each frame
// starts from the two input samples before it, written into its header as the decoder's
// starting history.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bank/byte_order.h"
#include "writer/encoder.h"

namespace cve {
namespace {

constexpr std::size_t kFrameBytes = 140;
constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kSamplesPerFrame = 256;
constexpr unsigned kGroups = 8;
constexpr unsigned kSamplesPerGroup = 32;
constexpr unsigned kPairs = 5; // indexes 5 and 6 repeat pair 0
constexpr std::int32_t kC1[kPairs] = {0, 60, 122, 115, 98};
constexpr std::int32_t kC2[kPairs] = {0, 0, 60, 52, 55};

std::int32_t clamp16(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

/// The nibbles and the error of one group coded with `pair` and `shift` from history
/// (h1, h2); stops early once the error passes `bound`.
std::int64_t tryGroup(const std::int16_t* x, unsigned pair, unsigned shift, std::int32_t h1,
    std::int32_t h2, std::int64_t bound, std::int8_t* nibbles, std::int32_t& endH1,
    std::int32_t& endH2)
{
    const std::int32_t c1 = kC1[pair];
    const std::int32_t c2 = kC2[pair];
    const unsigned scale = 6 + shift;
    const std::int64_t half = std::int64_t{1} << (scale - 1);
    std::int64_t error = 0;
    for (unsigned n = 0; n < kSamplesPerGroup; ++n) {
        const std::int64_t prediction = std::int64_t{h1} * c1 - std::int64_t{h2} * c2;
        const std::int64_t wanted = std::int64_t{x[n]} * 64 - prediction;
        // Nearest step; the decoder's floor (shift right) is made up for by the half step.
        std::int64_t d = (wanted + half) >> scale;
        d = std::clamp<std::int64_t>(d, -8, 7);
        std::int32_t sample = clamp16((d * (std::int64_t{1} << scale) + prediction) >> 6);
        // The floor may land one below: the next step up can be nearer.
        if (d < 7 && sample < x[n]) {
            const std::int32_t up
                = clamp16(((d + 1) * (std::int64_t{1} << scale) + prediction) >> 6);
            if (std::abs(up - x[n]) < std::abs(sample - x[n])) {
                ++d;
                sample = up;
            }
        }
        const std::int64_t e = sample - x[n];
        error += e * e;
        if (error >= bound)
            return error;
        nibbles[n] = static_cast<std::int8_t>(d);
        h2 = h1;
        h1 = sample;
    }
    endH1 = h1;
    endH2 = h2;
    return error;
}

void encodeFrame(
    const std::int16_t* x, std::int16_t before1, std::int16_t before2, std::uint8_t* frame)
{
    std::uint32_t pairs = 0;
    std::uint32_t shifts = 0;
    std::int32_t h1 = before1;
    std::int32_t h2 = before2;
    std::int8_t best[kSamplesPerGroup];
    std::int8_t trial[kSamplesPerGroup];
    for (unsigned g = 0; g < kGroups; ++g) {
        const std::int16_t* group = x + g * kSamplesPerGroup;
        std::int64_t bestError = INT64_MAX;
        unsigned bestPair = 0;
        unsigned bestShift = 0;
        std::int32_t bestH1 = h1;
        std::int32_t bestH2 = h2;
        for (unsigned pair = 0; pair < kPairs && bestError > 0; ++pair) {
            for (unsigned shift = 0; shift < 16 && bestError > 0; ++shift) {
                std::int32_t e1 = 0;
                std::int32_t e2 = 0;
                const std::int64_t error
                    = tryGroup(group, pair, shift, h1, h2, bestError, trial, e1, e2);
                if (error < bestError) {
                    bestError = error;
                    bestPair = pair;
                    bestShift = shift;
                    bestH1 = e1;
                    bestH2 = e2;
                    std::copy(trial, trial + kSamplesPerGroup, best);
                }
            }
        }
        pairs |= bestPair << (4 * g);
        shifts |= bestShift << (4 * g);
        h1 = bestH1;
        h2 = bestH2;
        std::uint8_t* words = frame + kHeaderBytes + g * 16;
        for (unsigned w = 0; w < 4; ++w) {
            std::uint32_t word = 0;
            for (unsigned n = 0; n < 8; ++n)
                word |= (static_cast<std::uint32_t>(best[w * 8 + n]) & 0xF) << (4 * n);
            putU32(words + w * 4, word);
        }
    }
    putU32(frame, pairs);
    putU32(frame + 4, shifts);
    putU16(frame + 8, static_cast<std::uint16_t>(before1));
    putU16(frame + 10, static_cast<std::uint16_t>(before2));
}

} // namespace

void encodeFadpcm(
    std::uint32_t channels, std::span<const float> pcm, std::uint64_t frames, EncodedSound& out)
{
    const std::uint64_t blocks = (frames + kSamplesPerFrame - 1) / kSamplesPerFrame;
    out.data.assign(static_cast<std::size_t>(blocks * channels * kFrameBytes), 0);
    std::vector<std::int16_t> x(kSamplesPerFrame);
    for (std::uint32_t c = 0; c < channels; ++c) {
        std::int16_t before1 = 0;
        std::int16_t before2 = 0;
        for (std::uint64_t b = 0; b < blocks; ++b) {
            const std::uint64_t first = b * kSamplesPerFrame;
            for (std::size_t n = 0; n < kSamplesPerFrame; ++n) {
                const std::uint64_t at = first + n;
                x[n] = at < frames ? toPcm16(pcm[static_cast<std::size_t>(at * channels + c)]) : 0;
            }
            encodeFrame(
                x.data(), before1, before2, out.data.data() + (b * channels + c) * kFrameBytes);
            before1 = x[kSamplesPerFrame - 1];
            before2 = x[kSamplesPerFrame - 2];
        }
    }
}

} // namespace cve
