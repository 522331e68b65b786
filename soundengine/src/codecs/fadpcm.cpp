// FADPCM: 140-byte frames of one channel each, interleaved frame by frame across the
// channels (the layout in codecs/fadpcm.h).
#include <cstdint>

#include "bank/byte_order.h"
#include "codecs/decoder.h"
#include "codecs/fadpcm.h"
#include "codecs/pcm16_writer.h"

namespace cve {

namespace {

using fadpcm::kC1;
using fadpcm::kC2;
using fadpcm::kFrameBytes;
using fadpcm::kGroups;
using fadpcm::kHeaderBytes;
using fadpcm::kSamplesPerFrame;

// Decodes one frame of `channel` into `out`, 256 frames of `channels` interleaved.
void decodeFrame(
    const std::uint8_t* frame, std::uint8_t* out, std::uint32_t channels, std::uint32_t channel)
{
    const std::uint32_t coefficients = readU32(frame);
    const std::uint32_t shifts = readU32(frame + 4);
    std::int32_t h1 = static_cast<std::int16_t>(readU16(frame + 8));
    std::int32_t h2 = static_cast<std::int16_t>(readU16(frame + 10));
    const std::uint8_t* nibbles = frame + kHeaderBytes;
    for (unsigned g = 0; g < kGroups; ++g) {
        const unsigned index = ((coefficients >> (4 * g)) & 0xF) % fadpcm::kPairIndexes;
        const unsigned shift = (shifts >> (4 * g)) & 0xF;
        const std::int32_t c1 = kC1[index];
        const std::int32_t c2 = kC2[index];
        for (unsigned w = 0; w < 4; ++w) {
            const std::uint32_t word = readU32(nibbles + (g * 4 + w) * 4);
            for (unsigned n = 0; n < 8; ++n) {
                // Sign-extend the nibble, scale it and add the prediction, all in 1/64 units.
                const auto d = static_cast<std::int32_t>((word >> (4 * n)) << 28) >> 28;
                const std::int64_t sum
                    = std::int64_t{d} * (std::int64_t{1} << (6 + shift)) + h1 * c1 - h2 * c2;
                const std::int16_t sample = clamp16(sum >> 6);
                h2 = h1;
                h1 = sample;
                putU16(out + (((g * 4 + w) * 8 + n) * channels + channel) * 2,
                    static_cast<std::uint16_t>(sample));
            }
        }
    }
}

class FadpcmStream final : public BlockStream {
public:
    FadpcmStream(const SubSoundInfo& info, SoundData data)
        : BlockStream(info, kSamplesPerFrame, 16, true)
        , data_(std::move(data))
    {
    }

private:
    std::uint64_t decodeWholeBlocks(
        std::uint64_t first, std::uint64_t count, std::uint8_t* out) override
    {
        std::uint64_t done = 0;
        for (; done < count; ++done) {
            const std::span<const std::uint8_t> group = groupOf(first + done);
            if (group.size() < groupBytes())
                break;
            for (std::uint32_t c = 0; c < channels(); ++c)
                decodeFrame(group.data() + c * kFrameBytes, blockAt(out, done), channels(), c);
        }
        return done;
    }

    bool decodeBlocks(std::uint64_t first, std::uint64_t count, std::uint8_t* out) override
    {
        const std::uint64_t whole = decodeWholeBlocks(first, count, out);
        if (whole == count)
            return true;
        // Cut short: the channels whose frames are whole, and the rest stays silent.
        const std::span<const std::uint8_t> group = groupOf(first + whole);
        std::uint32_t c = 0;
        for (; c < channels() && (c + 1) * kFrameBytes <= group.size(); ++c)
            decodeFrame(group.data() + c * kFrameBytes, blockAt(out, whole), channels(), c);
        return whole > 0 || c > 0;
    }

    std::uint64_t groupBytes() const { return kFrameBytes * channels(); }
    /// Frame `index` of every channel, as far as the data holds it.
    std::span<const std::uint8_t> groupOf(std::uint64_t index)
    {
        return data_.view(index * groupBytes(), static_cast<std::size_t>(groupBytes()));
    }
    std::uint8_t* blockAt(std::uint8_t* out, std::uint64_t block) const
    {
        return out + block * kSamplesPerFrame * channels() * 2;
    }

    SoundData data_;
};

std::uint64_t framesHeldByFadpcm(const SubSoundInfo& info, SoundData&)
{
    const std::uint64_t groupBytes = kFrameBytes * info.channels;
    if (groupBytes == 0)
        return 0;
    // Whole frames of every channel only: a last frame cut short is data that ends early.
    return info.dataSize / groupBytes * kSamplesPerFrame;
}

EngineResult openFadpcm(const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out)
{
    return openDecodedStream<FadpcmStream>(info, std::move(data), out);
}

} // namespace

extern constinit const CodecEntry kFadpcmCodec{
    Codec::Fadpcm, "FADPCM", openFadpcm, framesHeldByFadpcm, false, 16};

} // namespace cve
