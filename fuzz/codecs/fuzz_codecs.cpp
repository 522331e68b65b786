// The first 8 bytes describe the sub-sound (codec, channels, length, layout and bank facts);
// the rest is its data. Decoders must keep the length they are given, never exceed what
// the data holds, and stay inside the data.
#include <cstdint>
#include <cstdlib>

#include "codecs/decoder.h"
#include "codecs/vorbis_setup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    if (size < 8)
        return 0;
    // Seeds (fuzz/codecs/seeds) pick codecs by their place in the registry.
    const std::span<const cve::CodecEntry* const> codecs = cve::codecEntries();
    cve::SubSoundInfo info;
    info.codec = codecs[bytes[0] % codecs.size()]->codec;
    info.channels = 1 + bytes[1] % 8;
    info.frames = (std::uint64_t{bytes[2]} | (std::uint64_t{bytes[3]} << 8)) * 4 + bytes[4] % 4;
    info.channelsStoredWhole = (bytes[5] & 1) != 0;
    info.imaMultichannelLayout = (bytes[5] & 2) != 0;
    info.mpegPadding = cve::mpegFramePadding(3 + (bytes[5] >> 2) % 3, bytes[6] & 0x60);
    for (std::uint32_t i = 0; i < 16 * info.channels * (bytes[7] & 1); ++i)
        info.dspCoefficients.push_back(static_cast<std::int16_t>((i * 2654435761u) >> 16));
    // Vorbis: bytes 6 and 7 pick a setup of the table, so that the packets meet every kind
    // of setup the engine rebuilds, the spliced ones among them.
    const std::span<const cve::VorbisSetupEntry> setups = cve::vorbisSetupTable();
    if (info.codec == cve::Codec::Vorbis && !setups.empty()) {
        info.hasVorbisSetupCrc = true;
        info.vorbisSetupCrc = setups[(bytes[6] | (std::size_t{bytes[7]} << 8)) % setups.size()].crc;
    }
    const std::span<const std::uint8_t> data(bytes + 8, size - 8);
    info.dataSize = data.size();

    // The length comes from two input bytes; what the data holds caps it, as in the engine.
    const std::uint64_t expected = cve::framesToDecode(info, data);
    if (expected > info.frames)
        std::abort();
    cve::PcmData pcm;
    info.frames = expected;
    const EngineResult result = cve::decodeWhole(info, cve::SoundData(data), pcm);
    if (result == ENGINE_OK
        && (pcm.frames != expected
            || pcm.bytes.size() != expected * info.channels * (pcm.bits / 8)))
        std::abort();
    return 0;
}
