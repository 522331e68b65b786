// Vorbis setup headers as the engine's encoder makes them, rebuilt from setups of the stock
// libvorbisenc: the encoder's own templates for high rates and qualities from 0, and for the
// rest floors of its 44.1 kHz setups spliced into its own residues, mappings and modes.
// Used by the build-time table generator, the quality sweep and the tests that check both;
// the engine itself never links libvorbisenc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cvesetup {

/// How a setup is made. `Stock` is the encoder's packet unchanged, at any channel count and
/// rate (with the encoder's own block sizes); the others are the engine encoder's setups,
/// always with block sizes 256/2048.
enum class Rule : std::uint8_t { Stock, S, H0, L, M1, M2, M0 };

const char* ruleName(Rule rule);
std::optional<Rule> ruleFromName(const std::string& name);

/// The rule the engine's encoder follows for `channels`, `rate` and `quality`, or nothing
/// when it has none (more than two channels).
std::optional<Rule> engineRule(int channels, long rate, float quality);

/// One setup and the encoder setting that makes it.
struct Setting {
    Rule rule = Rule::Stock;
    int channels = 0;
    long rate = 0;
    float quality = 0.0f;
};

/// A setup header packet and the identification header's block size byte to go with it
/// (log2 of the short block in the low nibble, of the long block in the high one).
struct SetupPacket {
    std::vector<std::uint8_t> bytes;
    std::uint8_t blocksizes = 0;
};

/// The setup `setting` makes, or nothing when libvorbisenc refuses a packet it needs.
std::optional<SetupPacket> makeSetup(const Setting& setting);

/// The identification header for a stream of `channels` and `rate` using `blocksizes`.
std::vector<std::uint8_t> identificationHeader(int channels, long rate, std::uint8_t blocksizes);

/// True when the stock decoder library takes `setup` after the identification header for
/// `channels` and `rate` and a minimal comment header.
bool decoderAccepts(int channels, long rate, const SetupPacket& setup);

/// The bit ranges (first, end) of the codebooks of a setup packet, in order.
std::vector<std::pair<std::size_t, std::size_t>> codebookBits(
    const std::vector<std::uint8_t>& setup);

/// Quality as the sweep's grid gives it: `thousandths` / 1000, as a float.
float gridQuality(int thousandths);

} // namespace cvesetup
