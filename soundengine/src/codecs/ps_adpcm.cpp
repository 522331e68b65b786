#include <cmath>
#include <cstdint>

#include "codecs/decoder.h"
#include "codecs/pcm16_writer.h"

namespace cve {

namespace {

constexpr std::uint64_t kFrameBytes = 16;
constexpr std::uint64_t kFramesPerFrame = 28;

// Filter coefficients in 1/64 units; every value is exact in single precision.
constexpr float kK1[5] = {0.0f, 60.0f / 64, 115.0f / 64, 98.0f / 64, 122.0f / 64};
constexpr float kK2[5] = {0.0f, 0.0f, -52.0f / 64, -55.0f / 64, -60.0f / 64};

} // namespace

std::uint64_t framesHeldByPsAdpcm(const SubSoundInfo& info, std::span<const std::uint8_t>)
{
    if (info.channels == 0)
        return 0;
    const std::uint64_t perChannel = info.dataSize / info.channels;
    return (perChannel + kFrameBytes - 1) / kFrameBytes * kFramesPerFrame;
}

EngineResult decodePsAdpcm(
    const SubSoundInfo& info, std::span<const std::uint8_t> data, PcmData& out)
{
    if (!allocatePcm16(info, out))
        return ENGINE_ERR_MEMORY;

    const std::uint32_t channels = info.channels;
    const std::uint64_t frames = (info.frames + kFramesPerFrame - 1) / kFramesPerFrame;
    const std::uint64_t part = data.size() / channels;

    for (std::uint32_t c = 0; c < channels; ++c) {
        // The sum is formed in single precision and floored; the history keeps it unclamped
        // and only the output is clamped. Where nothing clips this is the integer form
        // x + ((k1*h1 + k2*h2) >> 6); where it clips, decodes of these banks the users
        // compare against behave exactly so.
        float h1 = 0.0f;
        float h2 = 0.0f;
        for (std::uint64_t f = 0; f < frames; ++f) {
            std::uint64_t at = 0;
            if (info.channelsStoredWhole) {
                if ((f + 1) * kFrameBytes > part)
                    break;
                at = c * part + f * kFrameBytes;
            } else {
                at = (f * channels + c) * kFrameBytes;
                if (at + kFrameBytes > data.size())
                    break;
            }
            unsigned filter = data[at] >> 4;
            unsigned shift = data[at] & 0x0F;
            // Damaged headers: out-of-range values decode as the usual safe pair.
            if (filter > 4)
                filter = 0;
            if (shift > 12)
                shift = 9;
            // A frame flagged 7 marks the end of the sound and holds no audio.
            const bool endMarker = data[at + 1] == 7;
            for (std::uint64_t n = 0; n < kFramesPerFrame; ++n) {
                std::int16_t sample = 0;
                if (!endMarker) {
                    const unsigned byte = data[at + 2 + n / 2];
                    const unsigned nibble = (n & 1) ? (byte >> 4) : (byte & 0x0F);
                    const std::int32_t v = nibble >= 8 ? std::int32_t(nibble) - 16 : nibble;
                    const std::int32_t x = (v * 4096) >> shift;
                    const float s
                        = std::floor(static_cast<float>(x) + h1 * kK1[filter] + h2 * kK2[filter]);
                    h2 = h1;
                    h1 = s;
                    sample = s >= 32767.0f
                        ? 32767
                        : (s <= -32768.0f ? -32768 : static_cast<std::int16_t>(s));
                }
                putPcm16(out, f * kFramesPerFrame + n, c, sample);
            }
        }
    }
    return ENGINE_OK;
}

} // namespace cve
