/*
 * Decodes DSP ADPCM sub-sounds into 16-bit PCM through BlockStream, with one 8-byte DSP frame of
 * 14 samples per block. Each channel keeps its own 16 coefficients and a two-sample history that
 * carries from frame to frame, so blocks are not independent: seeking decodes from the start, and
 * restart clears the history. Bytes are found through dsp::Layout for both interleaved and
 * whole-stored channels. A channel whose data runs out stays silent for the rest of the stream.
 */
#include <algorithm>
#include <cstdint>

#include "codecs/decoder.h"
#include "codecs/dsp_adpcm.h"
#include "codecs/pcm16_writer.h"

namespace cve {

namespace {

using dsp::kFrameBytes;
constexpr std::uint64_t kFramesPerFrame = dsp::kSamplesPerFrame;

// DSP frames per run of the stream.
constexpr std::uint64_t kFramesPerRun = 256;

class DspStream final : public BlockStream {
public:
    DspStream(const SubSoundInfo& info, SoundData data)
        : BlockStream(info, kFramesPerFrame, kFramesPerRun, false)
        , layout_{data.size(), info.channels, info.channelsStoredWhole}
        , channels_(info.channels)
    {
        // Channels stored one after another are read through a window each.
        data_ = channelWindows(data, info.channels, layout_.whole);
        for (std::uint32_t c = 0; c < info.channels; ++c) {
            // A channel without coefficients decodes with zero coefficients rather than not
            // at all.
            for (std::size_t i = 0; i < 16; ++i) {
                // Each channel owns 16 consecutive coefficients, forming eight pairs, so
                // coefficient 3 of channel 1 is entry 19.
                const std::size_t k = std::size_t{c} * 16 + i;
                channels_[c].coef[i]
                    = k < info.dspCoefficients.size() ? info.dspCoefficients[k] : 0;
            }
        }
    }

private:
    struct Channel {
        std::int32_t coef[16] = {};
        std::int64_t h1 = 0;
        std::int64_t h2 = 0;
        bool ended = false; ///< its data ran out
    };

    // Byte j of frame f of channel c, or -1 where it lies outside the data or outside its window.
    int byteAt(std::uint64_t f, std::uint32_t c, std::uint64_t j)
    {
        const std::uint64_t at = layout_.at(f, c, j);
        if (at >= layout_.size)
            return -1;
        const std::span<const std::uint8_t> byte = data_[layout_.whole ? c : 0].view(at, 1);
        return byte.empty() ? -1 : byte[0];
    }

    bool decodeBlocks(std::uint64_t first, std::uint64_t count, std::uint8_t* out) override
    {
        bool any = false;
        for (std::uint32_t c = 0; c < channels_.size(); ++c) {
            Channel& ch = channels_[c];
            for (std::uint64_t f = first; f < first + count && !ch.ended; ++f) {
                const int head = byteAt(f, c, 0);
                if (head < 0) {
                    // The channel stays ended until restart, and the frames it leaves unwritten
                    // keep the silence of the cleared buffer.
                    ch.ended = true;
                    break;
                }
                any = true;
                // Bits 4-6 of the header pick one of the eight coefficient pairs and the low
                // nibble is the scale: a header of 0x25 uses coef[4] and coef[5] with scale 5.
                const std::int64_t c1 = ch.coef[((head >> 4) & 7) * 2];
                const std::int64_t c2 = ch.coef[((head >> 4) & 7) * 2 + 1];
                const unsigned scale = head & 0x0F;
                for (std::uint64_t n = 0; n < kFramesPerFrame; ++n) {
                    // Sample n sits in byte 1 + n / 2, high nibble first, so the 14 samples fill
                    // bytes 1 to 7; a nibble of 9 sign-extends to -7.
                    const int byte = byteAt(f, c, 1 + n / 2);
                    if (byte < 0) {
                        ch.ended = true;
                        break;
                    }
                    const unsigned nibble = (n & 1) ? (byte & 0x0F) : (byte >> 4);
                    const std::int64_t v = nibble >= 8 ? std::int64_t(nibble) - 16 : nibble;
                    const std::int16_t sample = dsp::sample(v, scale, c1, c2, ch.h1, ch.h2);
                    ch.h2 = ch.h1;
                    ch.h1 = sample;
                    put(out, (f - first) * kFramesPerFrame + n, c, sample);
                }
            }
        }
        // False only when no channel had even a header byte within this run.
        return any;
    }

    // Seeking comes back through here, so the history and the ended flags must return to their
    // first-frame state.
    void restart() override
    {
        BlockStream::restart();
        for (Channel& ch : channels_) {
            ch.h1 = ch.h2 = 0;
            ch.ended = false;
        }
    }

    dsp::Layout layout_;
    std::vector<Channel> channels_;
    std::vector<SoundData> data_;
};

// Counts from dataSize alone: 1000 bytes in 2 channels give 500 per channel, which is 62 whole
// frames, or 868 frames.
std::uint64_t framesHeldByDspAdpcm(const SubSoundInfo& info, SoundData&)
{
    if (info.channels == 0)
        return 0;
    // Stored whole or interleaved, each channel has its share of 8-byte frames.
    const std::uint64_t perChannel = info.dataSize / info.channels;
    // Whole frames only: a last frame cut short is data that ends early.
    return perChannel / kFrameBytes * kFramesPerFrame;
}

EngineResult openDspAdpcm(const SubSoundInfo& info, SoundData data, std::unique_ptr<PcmStream>& out)
{
    return openDecodedStream<DspStream>(info, std::move(data), out);
}

} // namespace

extern constinit const CodecEntry kDspAdpcmCodec{
    Codec::DspAdpcm, "DSP", openDspAdpcm, framesHeldByDspAdpcm, false, 16};

} // namespace cve
