// Walking the chunks of a RIFF file (the authoring tool's banks), shared by the bank's
// readers and its writer. Sizes come from the file, so every step moves forward and no
// chunk's data reaches past its parent's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "bank/byte_order.h"
#include "bank/byte_source.h"

namespace cve::riff {

inline constexpr std::uint64_t kChunkHeaderSize = 8;
/// "RIFF", its size and its form type.
inline constexpr std::uint64_t kRiffHeaderSize = 12;

struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    std::uint64_t size() const { return end - begin; }
};

/// One chunk: its id, where its header is, its data as declared and clipped to the parent,
/// and where the next one starts (after the pad byte of an odd size).
struct Chunk {
    char id[4]{};
    std::uint64_t at = 0;
    std::uint64_t declared = 0;
    Range data;
    std::uint64_t next = 0;
};

inline bool is(const char* id, const char* text)
{
    return std::memcmp(id, text, 4) == 0;
}

/// The chunk whose header is at `pos` inside `parent`; false when no whole header fits there
/// or it cannot be read.
inline bool readChunk(const ByteSource& source, std::uint64_t pos, Range parent, Chunk& out)
{
    std::uint8_t header[kChunkHeaderSize];
    if (parent.end < pos || parent.end - pos < kChunkHeaderSize
        || !source.read(pos, header, sizeof header))
        return false;
    std::memcpy(out.id, header, 4);
    out.at = pos;
    out.declared = readU32(header + 4);
    const std::uint64_t body = pos + kChunkHeaderSize;
    out.data = {body, std::min(body + out.declared, parent.end)};
    out.next = body + out.declared + (out.declared & 1);
    return true;
}

/// The list type of a LIST chunk, or false when it has none.
inline bool listType(const ByteSource& source, const Chunk& chunk, char type[4])
{
    return is(chunk.id, "LIST") && chunk.data.size() >= 4 && source.read(chunk.data.begin, type, 4);
}

/// The chunks inside a LIST, after its type.
inline Range listItems(const Chunk& list)
{
    return {list.data.begin + 4, list.data.end};
}

} // namespace cve::riff
