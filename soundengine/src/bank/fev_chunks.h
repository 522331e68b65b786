// Where an authoring-tool bank (RIFF "FEV ") keeps its sounds and their table: found by one
// walk of its chunks, shared by the reader and the writer.
#pragma once

#include <cstdint>
#include <vector>

#include "bank/byte_source.h"
#include "bank/riff_chunks.h"

namespace cve {

/// Format versions up to this store only the offset of each FSB5 in the table.
inline constexpr std::uint32_t kFevLastOffsetOnlyVersion = 0x28;

struct FevChunks {
    std::uint32_t formatVersion = 0;
    bool hasSound = false;
    riff::Range sound; ///< the "SND " chunk's data, clipped to the RIFF and the file
    bool soundCut = false; ///< the "SND " chunk runs past the end of the file
    /// Where the size fields of "SND " and of the lists around it are.
    std::vector<std::uint64_t> soundSizeFields;
    bool hasTable = false;
    riff::Range table; ///< the "SNDH" payload

    /// Whether the table gives each FSB5's size after its offset.
    bool tableHasSizes() const
    {
        return formatVersion == 0 || formatVersion > kFevLastOffsetOnlyVersion;
    }
};

/// The chunks of the .bank `source`, the first of each kind, LISTs walked a few levels deep;
/// nothing found when its RIFF header cannot be read.
FevChunks fevChunksOf(const ByteSource& source);

} // namespace cve
