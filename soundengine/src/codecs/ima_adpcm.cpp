/*
 * Decodes IMA ADPCM sub-sounds into 16-bit PCM through BlockStream, where each block holds 36
 * bytes per channel and gives 64 frames. Every block carries each channel's starting predictor and
 * step index, so blocks decode independently and seeks go straight to the block. ima::BlockLayout
 * places the bytes for either the mono/stereo layout or the multichannel layout.
 */
#include <cstdint>

#include "codecs/decoder.h"
#include "codecs/ima_adpcm.h"
#include "codecs/pcm16_writer.h"

namespace cve {

namespace {

using ima::kBytesPerChannel;
using ima::kFramesPerBlock;

// With stereo, 1000 bytes make 72-byte blocks: 13 whole blocks, or 832 frames.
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
    // The multichannel layout is used when the bank flags it, and for any count above two
    // channels.
    ImaStream(const SubSoundInfo& info, SoundData data)
        : BlockStream(info, kFramesPerBlock, 64, true)
        , data_(std::move(data))
        , layout_{info.channels, info.imaMultichannelLayout || info.channels > 2}
    {
    }

private:
    bool decodeBlocks(std::uint64_t first, std::uint64_t count, std::uint8_t* out) override
    {
        const std::uint32_t channels = this->channels();
        const std::uint64_t blockBytes = kBytesPerChannel * channels;
        // False only when block `first` starts at or past the end of the data; later blocks of the
        // run that are cut short by the end decode only what they hold.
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
        for (std::uint32_t c = 0; c < channels; ++c) {
            const std::uint64_t predAt = layout_.predictorAt(c);
            const std::uint64_t indexAt = layout_.indexAt(c);
            // A channel missing its header bytes is skipped, and its frames are left as the
            // cleared silence.
            if (indexAt >= block.size() || predAt + 1 >= block.size())
                continue;
            ima::State state;
            state.predictor = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(block[predAt] | (block[predAt + 1] << 8)));
            // The index byte is signed: a damaged value of 0x80 or more acts as 0.
            state.index = ima::clampIndex(static_cast<std::int8_t>(block[indexAt]));
            // Frame 0 is the header's predictor itself; code k then gives frame 1 + k, so codes 0
            // to 62 fill frames 1 to 63.
            put(out, 0, c, static_cast<std::int16_t>(state.predictor));

            for (std::uint64_t k = 0; k + 1 < kFramesPerBlock; ++k) {
                const std::uint64_t at = layout_.codeAt(c, k);
                if (at >= block.size())
                    break;
                const unsigned code = (k & 1) ? (block[at] >> 4) : (block[at] & 0x0F);
                put(out, 1 + k, c, state.expand(code));
            }
        }
    }

    SoundData data_;
    ima::BlockLayout layout_;
};

EngineResult openImaAdpcm(const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out)
{
    return openDecodedStream<ImaStream>(info, std::move(data), out);
}

} // namespace

extern constinit const CodecEntry kImaAdpcmCodec{
    Codec::ImaAdpcm, "IMA", openImaAdpcm, framesHeldByImaAdpcm, false, 16};

} // namespace cve
