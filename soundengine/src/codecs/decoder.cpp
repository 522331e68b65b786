#include "codecs/decoder.h"

#include <algorithm>

namespace cve {

CodecSupport codecSupport(Codec codec)
{
    switch (codec) {
    case Codec::Pcm8:
    case Codec::Pcm16:
    case Codec::Pcm24:
    case Codec::Pcm32:
    case Codec::PcmFloat:
        return {decodePcm, framesHeldByPcm, false};
    case Codec::ImaAdpcm:
        return {decodeImaAdpcm, framesHeldByImaAdpcm, false};
    case Codec::DspAdpcm:
        return {decodeDspAdpcm, framesHeldByDspAdpcm, false};
    case Codec::PsAdpcm:
        return {decodePsAdpcm, framesHeldByPsAdpcm, false};
    case Codec::Mpeg:
        return {decodeMpeg, framesHeldByMpeg, true};
    case Codec::Vorbis:
        return {decodeVorbis, framesHeldByVorbis, true};
    case Codec::Fadpcm:
        return {decodeFadpcm, framesHeldByFadpcm, false};
    default:
        return {};
    }
}

DecodeFunction decoderFor(Codec codec)
{
    return codecSupport(codec).decode;
}

std::uint64_t framesToDecode(const SubSoundInfo& info, std::span<const std::uint8_t> data)
{
    const CodecSupport support = codecSupport(info.codec);
    if (!support.framesHeld)
        return info.frames;
    return std::min(info.frames, support.framesHeld(info, data));
}

std::atomic<std::uint64_t>& decodeFrameLimit()
{
    static std::atomic<std::uint64_t> limit{0};
    return limit;
}

EngineResult decodeSubSound(
    const SubSoundInfo& info, std::span<const std::uint8_t> data, PcmData& out)
{
    const DecodeFunction decode = decoderFor(info.codec);
    if (!decode)
        return ENGINE_ERR_FORMAT;
    SubSoundInfo bounded = info;
    bounded.frames = framesToDecode(info, data);
    if (const std::uint64_t limit = decodeFrameLimit(); limit > 0)
        bounded.frames = std::min(bounded.frames, limit);
    return decode(bounded, data, out);
}

bool allocatePcm16(const SubSoundInfo& info, PcmData& out)
{
    // Compressed data legitimately decodes to far more than its own size (silent Vorbis
    // packets are a few bytes each), but a header cannot make a tiny bank claim gigabytes:
    // the PCM must fit the interface's 32-bit lengths and stay within a generous ratio.
    if (info.channels == 0 || info.channels > 255 || info.frames > 0xFFFFFFFFull)
        return false;
    const std::uint64_t bytes = info.frames * info.channels * 2;
    const std::uint64_t justified = info.dataSize * 4096 + (std::uint64_t{1} << 24);
    if (bytes > 0xFFFFFFFFull || bytes > justified)
        return false;
    out.channels = info.channels;
    out.bits = 16;
    out.rate = info.rate;
    out.frames = info.frames;
    out.bytes.assign(bytes, 0);
    return true;
}

} // namespace cve
