// The first 8 bytes describe the sub-sound (codec, channels, length, layout and bank facts);
// the rest is its data. Decoders must keep the length they are given, never exceed what
// the data holds, and stay inside the data.
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "codecs/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 8)
        return 0;
    // Seeds (fuzz/codecs/seeds) pick codecs by their place in this list: append only.
    static constexpr cve::Codec kCodecs[] = {cve::Codec::ImaAdpcm, cve::Codec::DspAdpcm,
        cve::Codec::PsAdpcm, cve::Codec::Mpeg, cve::Codec::Pcm8, cve::Codec::Pcm16,
        cve::Codec::Pcm24, cve::Codec::PcmFloat, cve::Codec::Fadpcm};
    cve::SubSoundInfo info;
    info.codec = kCodecs[bytes[0] % std::size(kCodecs)];
    info.channels = 1 + bytes[1] % 8;
    info.frames = (std::uint64_t{bytes[2]} | (std::uint64_t{bytes[3]} << 8)) * 4 + bytes[4] % 4;
    info.channelsStoredWhole = (bytes[5] & 1) != 0;
    info.imaMultichannelLayout = (bytes[5] & 2) != 0;
    info.mpegPadding = cve::mpegFramePadding(3 + (bytes[5] >> 2) % 3, bytes[6] & 0x60);
    for (std::uint32_t i = 0; i < 16 * info.channels * (bytes[7] & 1); ++i)
        info.dspCoefficients.push_back(static_cast<std::int16_t>((i * 2654435761u) >> 16));
    const std::span<const std::uint8_t> data(bytes + 8, size - 8);
    info.dataSize = data.size();

    // The length comes from two input bytes; what the data holds caps it, as in the engine.
    const std::uint64_t expected = cve::framesToDecode(info, data);
    if (expected > info.frames)
        std::abort();
    cve::PcmData pcm;
    const EngineResult result = cve::decodeSubSound(info, data, pcm);
    if (result == ENGINE_OK
        && (pcm.frames != expected
            || pcm.bytes.size() != expected * info.channels * (pcm.bits / 8)))
        std::abort();
    return 0;
}
