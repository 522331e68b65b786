#include <cstdint>

#include "codecs/decoder.h"
#include "codecs/pcm16_writer.h"

namespace cve {

namespace {

constexpr std::uint64_t kFrameBytes = 8;
constexpr std::uint64_t kFramesPerFrame = 14;

// Where byte `j` of frame `f` of channel `c` lives, or data.size() when it lies outside the
// data (or outside the channel's own part when channels are stored whole).
struct DspLayout {
    std::uint64_t size = 0;
    std::uint32_t channels = 1;
    bool whole = false;

    std::uint64_t at(std::uint64_t f, std::uint32_t c, std::uint64_t j) const
    {
        if (whole) {
            const std::uint64_t part = size / channels;
            const std::uint64_t inPart = f * kFrameBytes + j;
            return inPart < part ? c * part + inPart : size;
        }
        // Each frame is cut into four 2-byte pieces, interleaved across the channels.
        const std::uint64_t pos
            = f * kFrameBytes * channels + (j / 2) * 2 * channels + c * 2 + (j % 2);
        return pos < size ? pos : size;
    }
};

} // namespace

std::uint64_t framesHeldByDspAdpcm(const SubSoundInfo& info, std::span<const std::uint8_t>)
{
    if (info.channels == 0)
        return 0;
    // Stored whole or interleaved, each channel has its share of 8-byte frames.
    const std::uint64_t perChannel = info.dataSize / info.channels;
    return (perChannel + kFrameBytes - 1) / kFrameBytes * kFramesPerFrame;
}

EngineResult decodeDspAdpcm(
    const SubSoundInfo& info, std::span<const std::uint8_t> data, PcmData& out)
{
    if (!allocatePcm16(info, out))
        return ENGINE_ERR_MEMORY;

    const DspLayout layout{data.size(), info.channels, info.channelsStoredWhole};
    const std::uint64_t frames = (info.frames + kFramesPerFrame - 1) / kFramesPerFrame;

    for (std::uint32_t c = 0; c < info.channels; ++c) {
        // A channel without coefficients decodes with zero coefficients rather than not at all.
        std::int32_t coef[16] = {};
        for (std::size_t i = 0; i < 16; ++i) {
            const std::size_t k = std::size_t{c} * 16 + i;
            if (k < info.dspCoefficients.size())
                coef[i] = info.dspCoefficients[k];
        }
        std::int64_t h1 = 0;
        std::int64_t h2 = 0;
        for (std::uint64_t f = 0; f < frames; ++f) {
            const std::uint64_t headAt = layout.at(f, c, 0);
            if (headAt >= data.size())
                break;
            const unsigned head = data[headAt];
            const std::int64_t c1 = coef[((head >> 4) & 7) * 2];
            const std::int64_t c2 = coef[((head >> 4) & 7) * 2 + 1];
            const std::int64_t scale = std::int64_t{1} << (head & 0x0F);
            bool cut = false;
            for (std::uint64_t n = 0; n < kFramesPerFrame; ++n) {
                const std::uint64_t byteAt = layout.at(f, c, 1 + n / 2);
                if (byteAt >= data.size()) {
                    cut = true;
                    break;
                }
                const unsigned nibble = (n & 1) ? (data[byteAt] & 0x0F) : (data[byteAt] >> 4);
                const std::int64_t v = nibble >= 8 ? std::int64_t(nibble) - 16 : nibble;
                const std::int64_t s = (v * scale * 2048 + 1024 + c1 * h1 + c2 * h2) >> 11;
                const std::int16_t sample = clamp16(s);
                h2 = h1;
                h1 = sample;
                putPcm16(out, f * kFramesPerFrame + n, c, sample);
            }
            if (cut)
                break;
        }
    }
    return ENGINE_OK;
}

} // namespace cve
