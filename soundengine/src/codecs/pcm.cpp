// Uncompressed PCM of every depth, turned into what a WAV file holds: 8-bit unsigned,
// 16/24/32-bit signed little-endian. Float becomes 32-bit integer, x * 2147483647
// truncated toward zero and clamped to the integer range (NaN gives 0): a WAV with the
// integer PCM tag cannot carry float.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/decoder.h"

namespace cve {
namespace {

std::uint32_t storedBytesPerValue(Codec codec)
{
    switch (codec) {
    case Codec::Pcm8:
        return 1;
    case Codec::Pcm16:
        return 2;
    case Codec::Pcm24:
        return 3;
    case Codec::Pcm32:
    case Codec::PcmFloat:
        return 4;
    default:
        return 0;
    }
}

std::int32_t floatToInt32(std::uint32_t bitsOfFloat)
{
    float value;
    std::memcpy(&value, &bitsOfFloat, sizeof value);
    const double scaled = double{value} * 2147483647.0;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return 2147483647;
    if (scaled <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<std::int32_t>(scaled);
}

} // namespace

std::uint64_t framesHeldByPcm(const SubSoundInfo& info, std::span<const std::uint8_t>)
{
    const std::uint64_t frameBytes = std::uint64_t{storedBytesPerValue(info.codec)} * info.channels;
    if (frameBytes == 0)
        return 0;
    // A last partial frame still counts: its missing bytes are silence.
    return (info.dataSize + frameBytes - 1) / frameBytes;
}

EngineResult decodePcm(const SubSoundInfo& info, std::span<const std::uint8_t> data, PcmData& out)
{
    const std::uint32_t width = storedBytesPerValue(info.codec);
    if (width == 0)
        return ENGINE_ERR_FORMAT;
    if (info.channels == 0 || info.channels > 255)
        return ENGINE_ERR_FILE_LOAD;
    const std::uint64_t frameBytes = std::uint64_t{width} * info.channels;
    // A header may promise a little more than the data holds (the rest is silence), but not
    // so much more that a tiny bank could demand gigabytes.
    if (info.frames > (data.size() + (std::uint64_t{1} << 24)) / frameBytes)
        return ENGINE_ERR_FILE_LOAD;
    const std::uint64_t bytes = info.frames * frameBytes;
    if (bytes > 0xFFFFFFFFull)
        return ENGINE_ERR_MEMORY; // beyond the interface's 32-bit lengths

    out.channels = info.channels;
    out.bits = width * 8;
    out.rate = info.rate;
    out.frames = info.frames;
    out.bytes.assign(static_cast<std::size_t>(bytes), info.codec == Codec::Pcm8 ? 0x80 : 0);
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, data.size()));
    const std::size_t values = have / width;
    const std::uint8_t* src = data.data();
    std::uint8_t* dst = out.bytes.data();

    if (info.codec == Codec::Pcm8) {
        const std::uint8_t flip = info.pcm8Signed ? 0x80 : 0x00;
        for (std::size_t i = 0; i < values; ++i)
            dst[i] = static_cast<std::uint8_t>(src[i] ^ flip);
    } else if (info.codec == Codec::PcmFloat) {
        for (std::size_t i = 0; i < values; ++i) {
            const std::uint8_t* p = src + i * 4;
            const std::uint32_t raw = info.bigEndian
                ? (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16)
                    | (std::uint32_t{p[2]} << 8) | p[3]
                : std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16)
                    | (std::uint32_t{p[3]} << 24);
            const auto v = static_cast<std::uint32_t>(floatToInt32(raw));
            dst[i * 4] = static_cast<std::uint8_t>(v);
            dst[i * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
            dst[i * 4 + 2] = static_cast<std::uint8_t>(v >> 16);
            dst[i * 4 + 3] = static_cast<std::uint8_t>(v >> 24);
        }
    } else if (info.bigEndian) {
        for (std::size_t i = 0; i < values; ++i)
            for (std::uint32_t b = 0; b < width; ++b)
                dst[i * width + b] = src[i * width + (width - 1 - b)];
    } else if (values > 0) {
        std::memcpy(dst, src, values * width);
    }
    return ENGINE_OK;
}

} // namespace cve
