// What the bank readers make of a bank's headers. Nothing here holds sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_source.h"
#include "soundengine/soundengine.h"

namespace cve {

enum class Codec : std::uint8_t {
    None,
    Pcm8,
    Pcm16,
    Pcm24,
    Pcm32,
    PcmFloat,
    ImaAdpcm,
    DspAdpcm,
    PsAdpcm,
    Hevag,
    Xma,
    Mpeg,
    Celt,
    Atrac9,
    Xwma,
    Vorbis,
    Fadpcm,
    Opus,
};

/// Short upper-case name: "PCM8", "PCM16", "PCM24", "PCM32", "PCMFLOAT", "IMA", "DSP",
/// "PSX", "HEVAG", "XMA", "MPEG", "CELT", "ATRAC9", "XWMA", "VORBIS", "FADPCM", "OPUS".
const char* codecName(Codec codec);

struct SubSoundInfo {
    std::string name; ///< bytes as the bank holds them; empty if it holds none
    Codec codec = Codec::None;
    std::uint32_t channels = 0; ///< after chunk overrides; Vorbis includes its layers
    std::uint32_t rate = 0; ///< Hz
    std::uint64_t frames = 0; ///< the header's length in sample frames
    std::uint64_t dataOffset = 0; ///< absolute offset of the sub-sound's data in the bank
    std::uint64_t dataSize = 0; ///< bytes of data, clipped to the end of the bank
    std::uint32_t mode = 0; ///< FSB3/FSB4 mode flags (0 for FSB5)
    int bankVersion = 0; ///< 3, 4 or 5: MPEG frame padding depends on it
    std::uint32_t bankFlags = 0; ///< the bank header's flags (MPEG padding 0x20/0x40)

    // Layout facts the reader settles so that decoders need not know the bank version.
    bool bigEndian = false; ///< PCM16/24/32 stored big-endian
    bool pcm8Signed = false; ///< PCM8 stored as two's complement
    bool channelsStoredWhole = false; ///< DSP/PS ADPCM: each channel's data stored whole
    bool imaMultichannelLayout = false; ///< IMA: the 2-byte multichannel block layout
    std::vector<std::int16_t> dspCoefficients; ///< DSP: 16 per channel, in channel order
    bool hasVorbisSetupCrc = false;
    std::uint32_t vorbisSetupCrc = 0; ///< FSB5 chunk 11: CRC-32 of the Vorbis setup header
};

struct BankInfo {
    int version = 0; ///< 3, 4 or 5
    std::uint32_t versionField = 0; ///< FSB3/4: 0x00030000, 0x00030001, 0x00040000; FSB5: 0 or 1
    std::uint32_t flags = 0; ///< bank flags
    bool hasNames = false; ///< false: names are made from the bank's file name
    std::vector<SubSoundInfo> subSounds;
};

/// Reads the headers of a bank. ENGINE_ERR_FORMAT when it is not a bank of a known version,
/// ENGINE_ERR_FILE_LOAD when its headers are damaged or cut short. Reads headers only,
/// and allocates no more than the bank's size can justify.
EngineResult readBank(const ByteSource& source, BankInfo& out);

/// Per-version readers behind readBank; `source` starts with the version's magic.
EngineResult readFsb3Or4(const ByteSource& source, BankInfo& out);
EngineResult readFsb5(const ByteSource& source, BankInfo& out);

} // namespace cve
