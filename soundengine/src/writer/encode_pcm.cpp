// PCM as the bank stores it: 8-bit (unsigned, or signed where the bank says), 16/24/32-bit
// signed in the bank's byte order, or float.
#include <cmath>
#include <cstring>

#include "writer/encoder.h"

namespace cve {
namespace {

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

/// `width` bytes of `value`, little-endian unless `bigEndian`.
void put(std::uint8_t* out, std::uint32_t value, unsigned width, bool bigEndian)
{
    for (unsigned b = 0; b < width; ++b)
        out[bigEndian ? width - 1 - b : b] = static_cast<std::uint8_t>(value >> (8 * b));
}

} // namespace

void encodePcm(const SubSoundInfo& sub, std::span<const float> pcm, EncodedSound& out)
{
    const unsigned width = sub.codec == Codec::Pcm8 ? 1
        : sub.codec == Codec::Pcm16                 ? 2
        : sub.codec == Codec::Pcm24                 ? 3
                                                    : 4;
    out.data.resize(pcm.size() * width);
    std::uint8_t* at = out.data.data();
    for (const float value : pcm) {
        std::uint32_t stored = 0;
        switch (sub.codec) {
        case Codec::Pcm8:
            stored = static_cast<std::uint32_t>(scaled(value, 128.0) + (sub.pcm8Signed ? 0 : 128));
            break;
        case Codec::Pcm16:
            stored = static_cast<std::uint32_t>(scaled(value, 32768.0));
            break;
        case Codec::Pcm24:
            stored = static_cast<std::uint32_t>(scaled(value, 8388608.0));
            break;
        case Codec::Pcm32:
            stored = static_cast<std::uint32_t>(scaled(value, 2147483648.0));
            break;
        default:
            std::memcpy(&stored, &value, 4);
            break;
        }
        put(at, stored, width, sub.bigEndian && width > 1);
        at += width;
    }
}

} // namespace cve
