// IMA ADPCM in the banks' block layout: each block starts from the input sample it plays
// first (its header predictor), with the step index of those near the one the previous
// block ended on that codes the block with the least squared error; every code is the
// nearest of the sixteen by the decoder's own expansion.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/ima_adpcm.h"
#include "writer/encoder.h"

namespace cve {
namespace {

using ima::kCodesPerBlock;
using ima::kFramesPerBlock;

/// Step indexes tried on each side of the one the previous block ended on.
constexpr int kIndexReach = 6;

/// The code whose expansion from `state` comes nearest to `target`.
unsigned nearestCode(const ima::State& state, std::int32_t target)
{
    const unsigned sign = target < state.predictor ? 8 : 0;
    unsigned best = sign;
    std::int32_t bestError = std::abs(state.peek(sign) - target);
    for (unsigned magnitude = 1; magnitude < 8 && bestError > 0; ++magnitude) {
        const std::int32_t error = std::abs(state.peek(sign | magnitude) - target);
        if (error < bestError) {
            bestError = error;
            best = sign | magnitude;
        }
    }
    return best;
}

/// Codes the block `x` (65 samples: its own 64 and the next block's first) from step
/// index `index`; gives the squared error of the samples played, stopping once it passes
/// `bound`.
std::int64_t tryBlock(
    const std::int16_t* x, int index, std::int64_t bound, std::uint8_t* codes, int& endIndex)
{
    ima::State state{x[0], index};
    std::int64_t error = 0;
    for (std::uint64_t k = 0; k < kCodesPerBlock; ++k) {
        const unsigned code = nearestCode(state, x[k + 1]);
        const std::int64_t e = state.expand(code) - x[k + 1];
        // The last code leads to the next block, whose header is played instead.
        if (k + 1 < kFramesPerBlock) {
            error += e * e;
            if (error >= bound)
                return error;
        }
        codes[k] = static_cast<std::uint8_t>(code);
    }
    endIndex = state.index;
    return error;
}

bool encodeImaAdpcm(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t frames,
    EncodedSound& out, RebuildError&)
{
    const std::uint32_t channels = sub.channels;
    const ima::BlockLayout layout{channels, sub.imaMultichannelLayout || channels > 2};
    const std::uint64_t blocks = (frames + kFramesPerBlock - 1) / kFramesPerBlock;
    out.data.assign(static_cast<std::size_t>(blocks * layout.blockBytes()), 0);
    std::vector<std::int16_t> x(kFramesPerBlock + 1);
    std::uint8_t best[kCodesPerBlock];
    std::uint8_t trial[kCodesPerBlock];
    for (std::uint32_t c = 0; c < channels; ++c) {
        int carried = -1; // none yet: the first block tries every index
        for (std::uint64_t b = 0; b < blocks; ++b) {
            for (std::uint64_t n = 0; n <= kFramesPerBlock; ++n) {
                const std::uint64_t at = b * kFramesPerBlock + n;
                x[n] = at < frames ? toPcm16(pcm[static_cast<std::size_t>(at * channels + c)]) : 0;
            }
            const int from = carried < 0 ? 0 : ima::clampIndex(carried - kIndexReach);
            const int to = carried < 0 ? ima::kMaxIndex : ima::clampIndex(carried + kIndexReach);
            std::int64_t bestError = INT64_MAX;
            int bestIndex = from;
            int bestEnd = from;
            for (int index = from; index <= to && bestError > 0; ++index) {
                int end = index;
                const std::int64_t error = tryBlock(x.data(), index, bestError, trial, end);
                if (error < bestError) {
                    bestError = error;
                    bestIndex = index;
                    bestEnd = end;
                    std::copy(trial, trial + kCodesPerBlock, best);
                }
            }
            carried = bestEnd;

            std::uint8_t* block = out.data.data() + b * layout.blockBytes();
            const auto predictor = static_cast<std::uint16_t>(x[0]);
            block[layout.predictorAt(c)] = static_cast<std::uint8_t>(predictor);
            block[layout.predictorAt(c) + 1] = static_cast<std::uint8_t>(predictor >> 8);
            block[layout.indexAt(c)] = static_cast<std::uint8_t>(bestIndex);
            for (std::uint64_t k = 0; k < kCodesPerBlock; ++k)
                block[layout.codeAt(c, k)] |= static_cast<std::uint8_t>(best[k] << ((k & 1) * 4));
        }
    }
    return true;
}

std::uint64_t imaAdpcmStoredBytes(const SubSoundInfo& sub, std::uint64_t frames)
{
    return blocksOf(frames, ima::kFramesPerBlock) * ima::kBytesPerChannel * sub.channels;
}

} // namespace

extern constinit const EncoderEntry kImaAdpcmEncoder{
    Codec::ImaAdpcm, encodeImaAdpcm, nullptr, imaAdpcmStoredBytes};

} // namespace cve
