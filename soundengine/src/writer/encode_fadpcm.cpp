// FADPCM: for each 32-sample group the coefficient pair and shift with the least squared
// error, found by running the decoder's own arithmetic (its history included). Each frame
// starts from the two input samples before it, written into its header as the decoder's
// starting history.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bank/byte_order.h"
#include "codecs/fadpcm.h"
#include "codecs/pcm16_writer.h"
#include "writer/adpcm_search.h"
#include "writer/encoder.h"

namespace cve {
namespace {

using fadpcm::kC1;
using fadpcm::kC2;
using fadpcm::kGroups;
using fadpcm::kHeaderBytes;
using fadpcm::kSamplesPerGroup;
constexpr std::size_t kFrameBytes = fadpcm::kFrameBytes;
constexpr std::size_t kSamplesPerFrame = fadpcm::kSamplesPerFrame;
constexpr unsigned kPairs = fadpcm::kDistinctPairs; // the later indexes repeat pair 0

/// The nibbles and the error of one group coded with `pair` and `shift` from history
/// (h1, h2); stops early once the error passes `bound`.
std::int64_t tryGroup(const std::int16_t* x, unsigned pair, unsigned shift, std::int32_t h1,
    std::int32_t h2, std::int64_t bound, std::int8_t* nibbles, std::int32_t& endH1,
    std::int32_t& endH2)
{
    const std::int64_t c1 = kC1[pair];
    const std::int64_t c2 = kC2[pair];
    const unsigned scale = 6 + shift;
    const std::int64_t half = std::int64_t{1} << (scale - 1);
    return codeStretch<kSamplesPerGroup>(
        x, h1, h2, bound, nibbles, endH1, endH2,
        [&](std::int32_t target, std::int32_t p1, std::int32_t p2) {
            // Nearest step; the decoder's floor (shift right) is made up for by the half step.
            return (std::int64_t{target} * 64 - (p1 * c1 - p2 * c2) + half) >> scale;
        },
        [&](std::int64_t d, std::int32_t p1, std::int32_t p2) {
            const std::int32_t sample
                = clamp16((d * (std::int64_t{1} << scale) + p1 * c1 - p2 * c2) >> 6);
            return AdpcmDecoded<std::int32_t>{sample, sample};
        });
}

void encodeFrame(
    const std::int16_t* x, std::int16_t before1, std::int16_t before2, std::uint8_t* frame)
{
    std::uint32_t pairs = 0;
    std::uint32_t shifts = 0;
    std::int32_t h1 = before1;
    std::int32_t h2 = before2;
    for (unsigned g = 0; g < kGroups; ++g) {
        const std::int16_t* group = x + g * kSamplesPerGroup;
        const auto best = bestCoding<kSamplesPerGroup>(kPairs, 16, h1, h2,
            [&](unsigned pair, unsigned shift, std::int64_t bound, std::int8_t* nibbles,
                std::int32_t& e1, std::int32_t& e2) {
                return tryGroup(group, pair, shift, h1, h2, bound, nibbles, e1, e2);
            });
        pairs |= best.predictor << (4 * g);
        shifts |= best.shift << (4 * g);
        h1 = best.h1;
        h2 = best.h2;
        std::uint8_t* words = frame + kHeaderBytes + g * 16;
        for (unsigned w = 0; w < 4; ++w) {
            std::uint32_t word = 0;
            for (unsigned n = 0; n < 8; ++n)
                word |= (static_cast<std::uint32_t>(best.values[w * 8 + n]) & 0xF) << (4 * n);
            putU32(words + w * 4, word);
        }
    }
    putU32(frame, pairs);
    putU32(frame + 4, shifts);
    putU16(frame + 8, static_cast<std::uint16_t>(before1));
    putU16(frame + 10, static_cast<std::uint16_t>(before2));
}

bool encodeFadpcm(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError&)
{
    const std::uint32_t channels = sub.channels;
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
    return true;
}

std::uint64_t fadpcmStoredBytes(const SubSoundInfo& sub, std::uint64_t frames)
{
    return blocksOf(frames, kSamplesPerFrame) * kFrameBytes * sub.channels;
}

} // namespace

extern constinit const EncoderEntry kFadpcmEncoder{
    Codec::Fadpcm, encodeFadpcm, nullptr, fadpcmStoredBytes};

} // namespace cve
