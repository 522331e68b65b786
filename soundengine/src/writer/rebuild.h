// Rebuilding a bank with some of its sub-sounds replaced. Every byte of an unchanged
// sub-sound, and every part of the file the writer need not change, is copied as it was;
// headers, offsets, sizes and alignment are made to agree with the new data.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "bank/byte_source.h"
#include "bank/encryption.h"
#include "soundengine/soundengine.h"

namespace cve {

/// New data for one sub-sound, already in the form its bank stores (see encodeReplacement).
struct EncodedSound {
    std::vector<std::uint8_t> data;
    std::uint64_t frames = 0;
    std::uint32_t rate = 0; ///< 0: the sub-sound's own
    bool hasVorbisSetupCrc = false;
    std::uint32_t vorbisSetupCrc = 0; ///< the setup the packets were encoded with
    /// DSP ADPCM: one 0x2E-byte block per channel (coefficients big-endian, then state).
    std::vector<std::uint8_t> dspBlocks;
};

/// What goes into the new file, in order: ranges of the old file and bytes made here.
class OutputPlan {
public:
    struct Piece {
        bool fromSource = false;
        std::uint64_t offset = 0; ///< in the source, when fromSource
        std::uint64_t size = 0;
        std::vector<std::uint8_t> bytes; ///< otherwise
    };

    /// [offset, offset + size) of the source; joins a copy that ends where it starts.
    void copy(std::uint64_t offset, std::uint64_t size);
    void add(std::vector<std::uint8_t> bytes);
    void zeros(std::uint64_t count);
    /// Copies [begin, end) of the source with the little-endian u32 at each key of
    /// `patches` (all inside the range) replaced by its value.
    void copyPatched(std::uint64_t begin, std::uint64_t end,
        const std::map<std::uint64_t, std::uint32_t>& patches);
    void append(OutputPlan other);
    /// Marks [begin, end) of the output as one FSB bank, enciphered when the bank was.
    void markFsb(std::uint64_t begin, std::uint64_t end) { fsbs_.push_back({begin, end}); }
    const std::vector<CipheredRange>& fsbs() const { return fsbs_; }

    std::uint64_t size() const { return size_; }
    const std::vector<Piece>& pieces() const { return pieces_; }

private:
    std::vector<Piece> pieces_;
    std::uint64_t size_ = 0;
    std::vector<CipheredRange> fsbs_; ///< in the output
};

/// Why a rebuild was refused, for the user: one sentence, no trailing full stop.
struct RebuildError {
    EngineResult result = ENGINE_OK;
    std::string reason;
};

/// Sets `error` to "the FSB bank at offset N cannot be rebuilt: what" (a damaged bank) and
/// gives false.
bool cannotRebuild(RebuildError& error, std::uint64_t offset, const std::string& what);

/// Replacements of one FSB bank, by the sub-sound's index inside that bank.
using LocalReplacements = std::map<std::uint32_t, const EncodedSound*>;

/// The FSB bank at [offset, offset + its claimed size) of `source` with `replacements`
/// put in, as a plan over `source`. The size check and the error text are the caller's.
bool rebuildFsb5(const ByteSource& source, std::uint64_t offset,
    const LocalReplacements& replacements, OutputPlan& out, RebuildError& error);
bool rebuildFsb3Or4(const ByteSource& source, std::uint64_t offset,
    const LocalReplacements& replacements, OutputPlan& out, RebuildError& error);

/// The authoring-tool .bank `source` with its FSB5 banks (by file offset) rebuilt as `fsbs`
/// say: the RIFF, "SND " and table sizes and offsets follow. `all` are every FSB5 of the file
/// (offset, size), marked in `out` where they end up.
struct RebuiltFsb {
    std::uint64_t offset = 0; ///< where the old bank starts
    std::uint64_t oldSize = 0;
    OutputPlan plan;
};
bool rebuildFevBank(const ByteSource& source, std::vector<RebuiltFsb> fsbs,
    const std::vector<CipheredRange>& all, OutputPlan& out, RebuildError& error);

/// The whole file of `bank` (read from `source`) with `replacements` (by the index in the
/// bank's list) put in. FSB files and .bank files may grow or shrink; a bank found inside
/// another kind of file is written back in place, and refused when it no longer fits.
bool rebuildBank(const ByteSource& source, const BankInfo& bank,
    const std::map<std::size_t, EncodedSound>& replacements, OutputPlan& out, RebuildError& error);

/// Hands `plan` to `write` in pieces (0 from it: go on), the FSB banks it marks enciphered
/// with `cipher` (when it has a mode): `source` is the plain view of the file. False when a
/// read of the source or a write failed.
bool emitPlan(const ByteSource& source, const OutputPlan& plan, const BankCipher& cipher,
    const std::function<bool(const std::uint8_t*, std::size_t)>& write);

/// The loop a replaced sub-sound keeps: a whole-sound loop stays whole, a loop inside the
/// new length stays, one that runs past it is cut at the end, one that starts past it goes
/// (false). Ends are inclusive.
bool loopForNewLength(
    std::uint64_t oldFrames, std::uint64_t newFrames, std::uint64_t& start, std::uint64_t& end);

} // namespace cve
