// Vorbis setup headers made again with the standard encoder library: a bank stores only the
// CRC-32 of the setup header its encoder used, so the decoder looks up the encoder settings
// that give that CRC and lets libvorbisenc build the same header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace cve {

/// CRC-32 with the zlib/IEEE polynomial (reflected 0xEDB88320, initial and final xor ~0).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

/// Encoder settings that make one setup header.
struct VorbisSetupSetting {
    std::uint32_t crc = 0; ///< CRC-32 of the setup header packet
    std::uint8_t channels = 0;
    std::uint32_t rate = 0;
    float quality = 0.0f; ///< the VBR quality passed to libvorbisenc, −0.1 … 1.0
    /// The encoder's block sizes as the identification header holds them: log2 of the short
    /// block in the low nibble, of the long block in the high nibble (0xB8 from 32 kHz up).
    std::uint8_t blocksizes = 0;
};

/// The generated table, sorted by CRC (one entry per distinct setup header).
std::span<const VorbisSetupSetting> knownVorbisSetups();

/// The table entry for `crc`, or null.
const VorbisSetupSetting* findKnownVorbisSetup(std::uint32_t crc);

/// The identification and setup header packets libvorbisenc makes for a plain VBR encode.
struct VorbisEncoderHeaders {
    std::vector<std::uint8_t> identification;
    std::vector<std::uint8_t> setup;
};

/// False when libvorbisenc refuses the settings (an unsupported channel count or rate).
/// `twoStep` sets the encoder up with vorbis_encode_setup_vbr and vorbis_encode_setup_init
/// instead of vorbis_encode_init_vbr (the sweep checks that both give the same headers).
bool makeVorbisEncoderHeaders(
    int channels, long rate, float quality, VorbisEncoderHeaders& out, bool twoStep = false);

/// The setting libvorbisenc makes for the arguments (its CRC and block sizes filled in), or
/// nothing when the encoder refuses them.
std::optional<VorbisSetupSetting> vorbisSetupSetting(int channels, long rate, float quality);

/// Lowest and highest VBR quality, and the coarse grid a sweep walks (quality = step / 100).
inline constexpr int kVorbisQualityFirstStep = -10;
inline constexpr int kVorbisQualityLastStep = 100;
/// Refinement between grid points stops at intervals narrower than this.
inline constexpr float kVorbisQualityResolution = 1.0f / 4096.0f;

/// Walks the qualities of one channel count and rate: every grid point, then bisection
/// between neighbours whose setup CRCs differ. `found` sees each setting tried (in no
/// particular order) and returns true to stop the walk. Also stops once `deadline` passes.
/// Returns false when the walk was stopped early.
bool sweepVorbisQualities(int channels, long rate,
    const std::function<bool(const VorbisSetupSetting&)>& found,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

struct VorbisSetupPacket {
    std::vector<std::uint8_t> bytes;
    std::uint8_t blocksizes = 0; ///< as in VorbisSetupSetting
};

/// The setup header for `crc`: from the table, else from a bounded run-time search of every
/// header `channels` and `rate` make. Every header a search meets is kept for the rest of
/// the run; a pair counts as having no other headers only once a search of it ran to its
/// end, so an answer never depends on what was asked before. The rebuilt header is checked
/// against `crc`. Thread-safe. Returns null when no setting is known or found.
std::shared_ptr<const VorbisSetupPacket> vorbisSetupHeader(
    std::uint32_t crc, std::uint32_t channels, std::uint32_t rate);

/// How long the run-time search of one channel count and rate may take.
void setVorbisSearchBudget(std::chrono::milliseconds budget);

/// While one lives, run-time searches on this thread add their time to `spentMs` and are
/// not started once it reaches a few search budgets. The engine keeps one count per bank:
/// a bank full of odd setups costs a bounded time and leaves the banks after it their own.
/// Without one, each search has just its own budget.
class VorbisSearchAllowance {
public:
    explicit VorbisSearchAllowance(std::int64_t& spentMs);
    ~VorbisSearchAllowance();
    VorbisSearchAllowance(const VorbisSearchAllowance&) = delete;
    VorbisSearchAllowance& operator=(const VorbisSearchAllowance&) = delete;

private:
    std::int64_t* previous_;
};

/// Forgets every rebuilt header and run-time search result (tests and benchmarks).
void clearVorbisSetupCache();

} // namespace cve
