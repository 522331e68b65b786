#include <array>
#include <cstdint>

#include "codecs/decoder.h"
#include "codecs/pcm16_writer.h"

namespace cve {

namespace {

constexpr std::array<std::int8_t, 16> kIndexDelta
    = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr std::array<std::int32_t, 89> kStep = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25,
    28, 31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209,
    230, 253, 279, 307, 337, 371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166,
    1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358,
    5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350,
    22385, 24623, 27086, 29794, 32767};

// Each block holds, per channel, a header sample and 64 codes; like the banks' own tools we
// output the header sample and the first 63 codes (the last one repeats the next block's
// header), so a block gives 64 frames.
constexpr std::uint64_t kFramesPerBlock = 64;
constexpr std::uint64_t kBytesPerChannel = 36;

struct ImaState {
    std::int32_t predictor = 0;
    int index = 0;

    std::int16_t expand(unsigned code)
    {
        const std::int32_t step = kStep[static_cast<std::size_t>(index)];
        std::int32_t diff = step >> 3;
        if (code & 4)
            diff += step;
        if (code & 2)
            diff += step >> 1;
        if (code & 1)
            diff += step >> 2;
        predictor = clamp16((code & 8) ? predictor - diff : predictor + diff);
        index += kIndexDelta[code];
        index = index < 0 ? 0 : (index > 88 ? 88 : index);
        return static_cast<std::int16_t>(predictor);
    }
};

std::uint64_t framesHeldByImaAdpcm(const SubSoundInfo& info, SoundData&)
{
    const std::uint64_t blockBytes = kBytesPerChannel * info.channels;
    if (blockBytes == 0)
        return 0;
    // Whole blocks only: a last block cut short is data that ends early.
    return info.dataSize / blockBytes * kFramesPerBlock;
}

class ImaStream final : public BlockStream {
public:
    ImaStream(const SubSoundInfo& info, SoundData data)
        : BlockStream(info, kFramesPerBlock, 64, true)
        , data_(std::move(data))
        // Mono and stereo blocks keep a 4-byte header per channel and 4-byte groups of
        // codes; the multichannel layout puts all predictors first, then all index bytes,
        // and 2-byte groups.
        , multichannel_(info.imaMultichannelLayout || info.channels > 2)
    {
    }

private:
    bool decodeBlocks(std::uint64_t first, std::uint64_t count, std::uint8_t* out) override
    {
        const std::uint32_t channels = this->channels();
        const std::uint64_t blockBytes = kBytesPerChannel * channels;
        if (first * blockBytes >= data_.size())
            return false;
        for (std::uint64_t b = 0; b < count; ++b)
            decodeBlock(data_.view((first + b) * blockBytes, blockBytes), channels,
                out + b * kFramesPerBlock * channels * 2);
        return true;
    }

    // One block; `block` is cut short where the data ends.
    void decodeBlock(std::span<const std::uint8_t> block, std::uint32_t channels, std::uint8_t* out)
    {
        const std::uint64_t groupBytes = multichannel_ ? 2 : 4;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const std::uint64_t predAt = multichannel_ ? 2 * c : 4 * c;
            const std::uint64_t indexAt = multichannel_ ? 2 * channels + 2 * c : 4 * c + 2;
            if (indexAt >= block.size() || predAt + 1 >= block.size())
                continue;
            ImaState state;
            state.predictor = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(block[predAt] | (block[predAt + 1] << 8)));
            // The index byte is signed: a damaged value of 0x80 or more acts as 0.
            const int index = static_cast<std::int8_t>(block[indexAt]);
            state.index = index < 0 ? 0 : (index > 88 ? 88 : index);
            put(out, 0, c, static_cast<std::int16_t>(state.predictor));

            const std::uint64_t codesPerGroup = groupBytes * 2;
            for (std::uint64_t k = 0; k + 1 < kFramesPerBlock; ++k) {
                const std::uint64_t group = k / codesPerGroup;
                const std::uint64_t at
                    = 4 * channels + (group * channels + c) * groupBytes + (k % codesPerGroup) / 2;
                if (at >= block.size())
                    break;
                const unsigned code = (k & 1) ? (block[at] >> 4) : (block[at] & 0x0F);
                put(out, 1 + k, c, state.expand(code));
            }
        }
    }

    SoundData data_;
    bool multichannel_;
};

EngineResult openImaAdpcm(const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out)
{
    return openPcm16Stream<ImaStream>(info, std::move(data), out);
}

} // namespace

extern constinit const CodecEntry kImaAdpcmCodec{
    Codec::ImaAdpcm, "IMA", openImaAdpcm, framesHeldByImaAdpcm, false, 16};

} // namespace cve
