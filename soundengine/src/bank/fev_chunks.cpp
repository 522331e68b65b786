/*
 * Finds, in one recursive walk of a RIFF bank's chunks, the first "SND " chunk, the first "SNDH"
 * table (a chunk or a LIST of that type) and the top-level "FMT " version. fevChunksOf bounds the
 * walk by the RIFF size and the file's size and starts it after the RIFF header. walk descends
 * into other LISTs, keeping the offsets of their size fields so that the "SND " record lists every
 * size field around it.
 */
#include "bank/fev_chunks.h"

#include <algorithm>

namespace cve {
namespace {

// LISTs nested deeper than this are not entered, which bounds the recursion.
constexpr int kMaxListDepth = 8;

/// Walks the chunks in `range`, descending into LISTs; `enclosing` holds the size fields of
/// the lists around it.
void walk(const ByteSource& source, riff::Range range, int depth,
    std::vector<std::uint64_t>& enclosing, FevChunks& out)
{
    riff::Chunk chunk;
    for (std::uint64_t pos = range.begin; riff::readChunk(source, pos, range, chunk);
         pos = chunk.next) {
        char type[4];
        if (riff::is(chunk.id, "FMT ") && depth == 0 && chunk.data.size() >= 4) {
            std::uint8_t version[4];
            if (source.read(chunk.data.begin, version, 4))
                out.formatVersion = readU32(version);
        } else if (riff::is(chunk.id, "SND ") && !out.hasSound) {
            out.hasSound = true;
            out.sound = chunk.data;
            // Compares the declared size, not the clipped range, with the file's length.
            out.soundCut = chunk.data.begin + chunk.declared > source.size();
            out.soundSizeFields = enclosing;
            // The chunk's size field follows its 4-byte id.
            out.soundSizeFields.push_back(chunk.at + 4);
        } else if (riff::is(chunk.id, "SNDH") && !out.hasTable) {
            out.hasTable = true;
            out.table = chunk.data;
        } else if (riff::is(chunk.id, "LIST") && chunk.data.size() >= 4 && depth < kMaxListDepth) {
            // A list type that cannot be read ends the walk of this whole range.
            if (!riff::listType(source, chunk, type))
                return;
            if (riff::is(type, "SNDH") && !out.hasTable) {
                out.hasTable = true;
                out.table = riff::listItems(chunk);
            } else {
                enclosing.push_back(chunk.at + 4);
                walk(source, riff::listItems(chunk), depth + 1, enclosing, out);
                enclosing.pop_back();
            }
        }
        if (chunk.next >= range.end)
            return;
    }
}

} // namespace

FevChunks fevChunksOf(const ByteSource& source)
{
    FevChunks out;
    // The chunks' headers are read a few bytes at a time: through a buffer, not a read each.
    const ReadAheadSource ahead(source);
    std::uint8_t header[riff::kChunkHeaderSize];
    if (!ahead.read(0, header, sizeof header))
        return out;
    // The RIFF size counts the bytes after its id and size fields; the end is clipped to the file
    // when the file is shorter.
    const std::uint64_t end
        = std::min(riff::kChunkHeaderSize + std::uint64_t{readU32(header + 4)}, ahead.size());
    std::vector<std::uint64_t> enclosing;
    walk(ahead, {riff::kRiffHeaderSize, end}, 0, enclosing, out);
    return out;
}

} // namespace cve
