// PCM as the bank stores it: 8-bit (unsigned, or signed where the bank says), 16/24/32-bit
// signed in the bank's byte order, or float.
#include <cmath>
#include <cstring>

#include "writer/encoder.h"

namespace cve {
namespace {

// Rounds value times fullScale to the nearest integer and clamps it to [-fullScale, fullScale -
// 1], so for 16-bit 1.0 gives 32767, -1.0 gives -32768, and NaN gives 0.
std::int64_t scaled(float value, double fullScale)
{
    if (std::isnan(value))
        return 0;
    const double v = std::nearbyint(double{value} * fullScale);
    if (v >= fullScale - 1)
        return static_cast<std::int64_t>(fullScale - 1);
    if (v <= -fullScale)
        return static_cast<std::int64_t>(-fullScale);
    return static_cast<std::int64_t>(v);
}

/// Bytes of one stored sample.
unsigned widthOf(Codec codec)
{
    // Every codec other than Pcm8, Pcm16 and Pcm24 takes 4 bytes, including PcmFloat.
    return codec == Codec::Pcm8 ? 1 : codec == Codec::Pcm16 ? 2 : codec == Codec::Pcm24 ? 3 : 4;
}

/// `width` bytes of `value`, little-endian unless `bigEndian`.
void put(std::uint8_t* out, std::uint32_t value, unsigned width, bool bigEndian)
{
    // Byte b is bits 8b to 8b+7. Big-endian puts it at the mirrored index, so 0x123456 at width 3
    // becomes 12 34 56.
    for (unsigned b = 0; b < width; ++b)
        out[bigEndian ? width - 1 - b : b] = static_cast<std::uint8_t>(value >> (8 * b));
}

bool encodePcm(const SubSoundInfo& sub, std::span<const float> pcm, std::uint64_t,
    EncodedSound& out, RebuildError&)
{
    const unsigned width = widthOf(sub.codec);
    // pcm.size() counts samples across all channels, so each interleaved sample becomes one stored
    // sample in the same order.
    out.data.resize(pcm.size() * width);
    std::uint8_t* at = out.data.data();
    for (const float value : pcm) {
        std::uint32_t stored = 0;
        switch (sub.codec) {
        case Codec::Pcm8:
            // Unsigned 8-bit shifts the range up by 128: -1.0 stores 0, silence stores 128.
            stored = static_cast<std::uint32_t>(scaled(value, 128.0) + (sub.pcm8Signed ? 0 : 128));
            break;
        case Codec::Pcm16:
            // A negative value keeps its two's-complement bits, and put writes only the low width
            // bytes.
            stored = static_cast<std::uint32_t>(scaled(value, 32768.0));
            break;
        case Codec::Pcm24:
            stored = static_cast<std::uint32_t>(scaled(value, 8388608.0));
            break;
        case Codec::Pcm32:
            stored = static_cast<std::uint32_t>(scaled(value, 2147483648.0));
            break;
        default:
            // The float's bits are stored unchanged.
            std::memcpy(&stored, &value, 4);
            break;
        }
        put(at, stored, width, sub.bigEndian && width > 1);
        at += width;
    }
    return true;
}

std::uint64_t pcmStoredBytes(const SubSoundInfo& sub, std::uint64_t frames)
{
    // Gives the same size encodePcm produces for frames times channels samples.
    return frames * sub.channels * widthOf(sub.codec);
}

} // namespace

extern constinit const EncoderEntry kPcm8Encoder{Codec::Pcm8, encodePcm, nullptr, pcmStoredBytes};
extern constinit const EncoderEntry kPcm16Encoder{Codec::Pcm16, encodePcm, nullptr, pcmStoredBytes};
extern constinit const EncoderEntry kPcm24Encoder{Codec::Pcm24, encodePcm, nullptr, pcmStoredBytes};
extern constinit const EncoderEntry kPcm32Encoder{Codec::Pcm32, encodePcm, nullptr, pcmStoredBytes};
extern constinit const EncoderEntry kPcmFloatEncoder{
    Codec::PcmFloat, encodePcm, nullptr, pcmStoredBytes};

} // namespace cve
