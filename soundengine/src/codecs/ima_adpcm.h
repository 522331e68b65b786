// IMA ADPCM as the banks store it (the Xbox block layout): the standard tables and nibble
// expansion, and where each byte of a block lies. Shared by the decoder and the writer's
// encoder.
#pragma once

#include <array>
#include <cstdint>

#include "codecs/pcm16_writer.h"

namespace cve::ima {

inline constexpr std::array<std::int8_t, 16> kIndexDelta
    = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

inline constexpr int kMaxIndex = 88;
inline constexpr std::array<std::int32_t, kMaxIndex + 1> kStep = {7, 8, 9, 10, 11, 12, 13, 14, 16,
    17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143,
    157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876,
    963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026,
    4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818,
    18500, 20350, 22385, 24623, 27086, 29794, 32767};

/// Each block holds, per channel, a header sample and 64 codes; like the banks' own tools
/// the header sample and the first 63 codes are played (the last code leads to the next
/// block's header sample), so a block gives 64 frames.
inline constexpr std::uint64_t kFramesPerBlock = 64;
inline constexpr std::uint64_t kCodesPerBlock = 64;
inline constexpr std::uint64_t kBytesPerChannel = 36;

inline int clampIndex(int index)
{
    return index < 0 ? 0 : (index > kMaxIndex ? kMaxIndex : index);
}

/// The decoder's state of one channel.
struct State {
    std::int32_t predictor = 0;
    int index = 0;

    /// The sample `code` gives from this state, the state left as it is.
    std::int32_t peek(unsigned code) const
    {
        const std::int32_t step = kStep[static_cast<std::size_t>(index)];
        std::int32_t diff = step >> 3;
        if (code & 4)
            diff += step;
        if (code & 2)
            diff += step >> 1;
        if (code & 1)
            diff += step >> 2;
        return clamp16((code & 8) ? predictor - diff : predictor + diff);
    }

    std::int16_t expand(unsigned code)
    {
        predictor = peek(code);
        index = clampIndex(index + kIndexDelta[code]);
        return static_cast<std::int16_t>(predictor);
    }
};

/// Where the parts of one block lie. Mono and stereo blocks keep a 4-byte header per
/// channel and 4-byte groups of codes; the multichannel layout puts all predictors first,
/// then all index bytes, and 2-byte groups.
struct BlockLayout {
    std::uint32_t channels = 1;
    bool multichannel = false;

    std::uint64_t blockBytes() const { return kBytesPerChannel * channels; }
    std::uint64_t predictorAt(std::uint32_t c) const { return multichannel ? 2 * c : 4 * c; }
    std::uint64_t indexAt(std::uint32_t c) const
    {
        return multichannel ? 2 * channels + 2 * c : 4 * c + 2;
    }
    /// The byte holding code `k` of channel `c` (low nibble for even `k`).
    std::uint64_t codeAt(std::uint32_t c, std::uint64_t k) const
    {
        const std::uint64_t groupBytes = multichannel ? 2 : 4;
        const std::uint64_t codesPerGroup = groupBytes * 2;
        return 4 * channels + ((k / codesPerGroup) * channels + c) * groupBytes
            + (k % codesPerGroup) / 2;
    }
};

} // namespace cve::ima
