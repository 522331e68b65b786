// The first 8 bytes describe the sub-sound (codec, channels, length, layout and bank facts);
// the rest is its data. Decoders must keep the length and stay inside the data.
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "codecs/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 8)
        return 0;
    static constexpr cve::Codec kCodecs[] = {cve::Codec::ImaAdpcm, cve::Codec::DspAdpcm,
        cve::Codec::PsAdpcm, cve::Codec::Mpeg, cve::Codec::Fadpcm};
    cve::SubSoundInfo info;
    info.codec = kCodecs[bytes[0] % std::size(kCodecs)];
    info.channels = 1 + bytes[1] % 8;
    info.frames = (std::uint64_t{bytes[2]} | (std::uint64_t{bytes[3]} << 8)) * 4 + bytes[4] % 4;
    info.channelsStoredWhole = (bytes[5] & 1) != 0;
    info.imaMultichannelLayout = (bytes[5] & 2) != 0;
    info.bankVersion = 3 + (bytes[5] >> 2) % 3;
    info.bankFlags = bytes[6] & 0x60;
    for (std::uint32_t i = 0; i < 16 * info.channels * (bytes[7] & 1); ++i)
        info.dspCoefficients.push_back(static_cast<std::int16_t>((i * 2654435761u) >> 16));
    const std::span<const std::uint8_t> data(bytes + 8, size - 8);
    info.dataSize = data.size();

    cve::PcmData pcm;
    const EngineResult result = cve::decoderFor(info.codec)(info, data, pcm);
    if (result == ENGINE_OK
        && (pcm.frames != info.frames || pcm.bytes.size() != info.frames * info.channels * 2))
        std::abort();
    return 0;
}
