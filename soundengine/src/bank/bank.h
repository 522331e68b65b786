// What the bank readers make of a bank's headers. Nothing here holds sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bank/byte_source.h"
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

/// Where a bank sits in the file it was read from.
enum class Container : std::uint8_t {
    Fsb, ///< the file is the bank
    Bank, ///< inside an authoring-tool .bank (RIFF "FEV ")
    Embedded, ///< found by scanning another kind of file
};

/// "fsb", "bank" or "embedded".
const char* containerName(Container container);

struct SubSoundInfo {
    std::string name; ///< bytes as the bank holds them; empty if it holds none
    Codec codec = Codec::None;
    std::uint32_t channels = 0; ///< after chunk overrides; Vorbis includes its layers
    std::uint32_t rate = 0; ///< Hz
    std::uint64_t frames = 0; ///< the header's length in sample frames
    std::uint64_t dataOffset = 0; ///< absolute offset of the sub-sound's data in the bank
    std::uint64_t dataSize = 0; ///< bytes of data, clipped to the end of the bank
    std::uint32_t mode = 0; ///< FSB3/FSB4 mode flags (0 for FSB5)
    int bankVersion = 0; ///< 3, 4 or 5
    std::uint32_t bankFlags = 0; ///< the bank header's flags

    // Layout facts the reader settles so that decoders need not know the bank version.
    bool bigEndian = false; ///< PCM16/24/32 stored big-endian
    bool pcm8Signed = false; ///< PCM8 stored as two's complement
    bool channelsStoredWhole = false; ///< DSP/PS ADPCM: each channel's data stored whole
    bool imaMultichannelLayout = false; ///< IMA: the 2-byte multichannel block layout
    /// MPEG Layer III of one or two channels: each frame padded to a multiple of this many
    /// bytes (0: not padded); see mpegFramePadding.
    std::uint32_t mpegPadding = 4;
    std::vector<std::int16_t> dspCoefficients; ///< DSP: 16 per channel, in channel order
    bool hasVorbisSetupCrc = false;
    std::uint32_t vorbisSetupCrc = 0; ///< FSB5 chunk 11: CRC-32 of the Vorbis setup header

    // Loop points in sample frames, the end inclusive; only when the bank stores a loop
    // that lies inside the sound.
    bool hasLoop = false;
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;

    Container container = Container::Fsb;
    std::uint64_t bankOffset = 0; ///< file offset of the FSB bank this sub-sound belongs to
};

struct BankInfo {
    int version = 0; ///< 3, 4 or 5
    std::uint32_t versionField = 0; ///< FSB3/4: 0x00030000, 0x00030001, 0x00040000; FSB5: 0 or 1
    std::uint32_t flags = 0; ///< bank flags
    std::vector<SubSoundInfo> subSounds;
};

/// FSB3/FSB4 header flags: each sub-sound's data aligned to 32 bytes, its MPEG frames padded
/// to 4; MPEG frames padded to 2.
inline constexpr std::uint32_t kFsb4FlagAlign32 = 0x40;
inline constexpr std::uint32_t kFsb4FlagMpegPadTo2 = 0x20;

/// The padding unit of mono and stereo MPEG Layer III frames in a bank of `version` with
/// header `flags`: FSB3 and FSB4 pad to 4 bytes with kFsb4FlagAlign32, to 2 with
/// kFsb4FlagMpegPadTo2 and not at all without either; FSB5 always pads to 4.
inline std::uint32_t mpegFramePadding(int version, std::uint32_t flags)
{
    if (version != 3 && version != 4)
        return 4;
    return (flags & kFsb4FlagAlign32) ? 4 : ((flags & kFsb4FlagMpegPadTo2) ? 2 : 0);
}

/// Reads the headers of a bank: an FSB file, an authoring-tool .bank, or any other file with
/// FSB banks inside it, whose sub-sounds then form one list in file order.
/// ENGINE_ERR_FORMAT when it holds no bank of a known version, ENGINE_ERR_FILE_LOAD when its
/// headers are damaged or cut short, ENGINE_ERR_NO_BANK for a .bank without audio,
/// ENGINE_ERR_ENCRYPTED for a .bank whose audio is encrypted. Reads headers only, and
/// allocates no more than the file's size can justify.
EngineResult readBank(const ByteSource& source, BankInfo& out);

/// Per-version readers behind readBank; `source` starts with the version's magic.
EngineResult readFsb3Or4(const ByteSource& source, BankInfo& out);
EngineResult readFsb5(const ByteSource& source, BankInfo& out);

/// Sets the loop of `sub` when [start, end] (end inclusive) lies inside its length.
inline void setLoop(SubSoundInfo& sub, std::uint64_t start, std::uint64_t end)
{
    if (start < end && end < sub.frames) {
        sub.hasLoop = true;
        sub.loopStart = start;
        sub.loopEnd = end;
    }
}

/// Per-container readers behind readBank (fev_bank.cpp, embedded.cpp).
EngineResult readFevBank(const ByteSource& source, BankInfo& out);
/// Every FSB bank found in [begin, end) of `source`, in file order; only magics listed in
/// `magicDigits` ("345" or "5") count. ENGINE_ERR_FORMAT when none is found.
EngineResult scanForBanks(const ByteSource& source, std::uint64_t begin, std::uint64_t end,
    const char* magicDigits, Container container, BankInfo& out);

/// Reads the FSB bank held in [offset, offset + size) of `source` and appends its
/// sub-sounds to `out`, their data offsets counted from the start of `source`.
EngineResult appendFsbBank(const ByteSource& source, std::uint64_t offset, std::uint64_t size,
    Container container, BankInfo& out);

/// The size the FSB header at `offset` gives its whole bank (headers, names and data), or 0
/// when there is no plausible header there: a known magic and version, at least one
/// sub-sound, and sizes that fit in the `room` bytes from `offset` on.
std::uint64_t claimedFsbSize(const ByteSource& source, std::uint64_t offset, std::uint64_t room);

} // namespace cve
