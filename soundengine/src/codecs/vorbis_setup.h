// Vorbis setup headers: a bank stores only the CRC-32 of the setup header its encoder used.
// The build makes every setup header the engine's encoder and the stock encoder make
// (tools/vorbis_setups, from vorbis_setup_settings.txt) into a table, so finding a
// sub-sound's setup is one lookup and the engine never runs an encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codecs/vorbis_setup_crc.h"

namespace cve {

/// How a setup was made (tools/vorbis_setups/README.md): `Stock` is the stock encoder's
/// packet at any setting; the others are the rules of the engine's encoder.
enum class VorbisSetupRule : std::uint8_t { Stock, S, H0, L, M1, M2, M0 };

/// A run of bits in vorbisSetupBits(), from the first bit of the byte at `offset`.
struct VorbisSetupPiece {
    std::uint32_t offset;
    std::uint32_t bits;
};

/// One setup of the generated table. Setups share most of their codebooks, so the table holds
/// each distinct codebook once: a setup header is its codebooks (numbers into
/// vorbisSetupBooks(), listed in vorbisSetupBookLists()) and then the rest of its bits.
struct VorbisSetupEntry {
    std::uint32_t crc; ///< CRC-32 of the setup header packet
    std::uint32_t firstBook; ///< into vorbisSetupBookLists()
    std::uint16_t books;
    VorbisSetupPiece rest; ///< time domain, floors, residues, mappings, modes, framing
    /// The block sizes for the identification header: log2 of the short block in the low
    /// nibble, of the long block in the high nibble (0xB8 = 256/2048).
    std::uint8_t blocksizes;
    VorbisSetupRule rule;
};

/// Every setup the table holds, sorted by CRC without repeats.
std::span<const VorbisSetupEntry> vorbisSetupTable();
std::span<const std::uint8_t> vorbisSetupBits();
std::span<const VorbisSetupPiece> vorbisSetupBooks();
std::span<const std::uint16_t> vorbisSetupBookLists();

/// The table's entry for `crc`, or null: one binary search, whatever the bank claims.
const VorbisSetupEntry* findVorbisSetupEntry(std::uint32_t crc);

/// The setup header packet of an entry, put together from its pieces (a few microseconds).
std::vector<std::uint8_t> vorbisSetupPacket(const VorbisSetupEntry& entry);

struct VorbisSetupPacket {
    std::vector<std::uint8_t> bytes;
    std::uint8_t blocksizes = 0; ///< as in VorbisSetupEntry
};

/// The setup header whose CRC-32 is `crc`, or nothing when the table has none.
std::optional<VorbisSetupPacket> findVorbisSetup(std::uint32_t crc);

/// A run of qualities at which the stock encoder (libvorbisenc's plain VBR setup) makes one
/// setup of rule S, on the 0.001 grid.
struct VorbisEncoderRun {
    std::uint32_t crc;
    std::uint8_t channels;
    std::uint32_t rate;
    std::int16_t firstThousandths;
    std::int16_t lastThousandths;
    bool inEngineTable; ///< the engine vendor's runtime knows this setup
};

std::span<const VorbisEncoderRun> vorbisEncoderRuns();
/// The runs of qualities at which the engine's encoder makes each setup of the table, by the
/// setup's rule (S as in vorbisEncoderRuns, and the spliced rules).
std::span<const VorbisEncoderRun> vorbisRuleRuns();

/// The quality the engine's encoder made setup `crc` at: the middle of its run at `rate`
/// when it has one there, else of its first run; nothing for a setup the rules do not make.
std::optional<float> vorbisSetupQuality(std::uint32_t crc, std::uint32_t rate);

/// What to pass the stock encoder (vorbis_encode_init_vbr) to make a given setup.
struct VorbisEncoderSetting {
    std::uint32_t crc = 0; ///< of the setup it makes
    std::uint8_t channels = 0;
    std::uint32_t rate = 0;
    float quality = 0.0f;
};

/// The setting that makes the setup `crc` when it is one of rule S (the only setups a
/// stock encoder can make for the engine), at `rate` when a setting there makes it;
/// otherwise nothing.
std::optional<VorbisEncoderSetting> vorbisEncoderSettingFor(std::uint32_t crc, std::uint32_t rate);

/// A setup the engine vendor's runtime knows that the stock encoder makes, for new audio of
/// `channels` (1 or 2): at `rate` when it is 32000, 44100 or 48000 Hz, else at the nearest
/// of them (the audio is then resampled to the setting's rate); at `quality` (snapped to the
/// 0.001 grid) when a known setup is made there, else at the nearest quality that makes one.
/// Nothing for other channel counts.
std::optional<VorbisEncoderSetting> pickVorbisEncoderSetting(
    int channels, std::uint32_t rate, float quality);

} // namespace cve
