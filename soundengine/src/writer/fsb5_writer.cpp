// FSB5 rebuilt: the packed header of a replaced sub-sound gets its new length (and rate,
// loop, Vorbis setup and DSP chunks), every data offset is recomputed, and the data of
// the others is copied with its padding as it was.
#include <algorithm>

#include "bank/byte_order.h"
#include "bank/fsb5_fields.h"
#include "writer/rebuild.h"

namespace cve {
namespace {

using namespace fsb5;

// FSB5 packed word: bit 0 marks chunks, bits 1-6 hold the rate index and channel code, bits 7-33
// hold the data offset in 32-byte units, and frames start at bit 34, which bounds them to 30 bits.
constexpr std::uint64_t kMaxFrames = (std::uint64_t{1} << 30) - 1;
constexpr std::uint64_t kMaxOffsetField = (std::uint64_t{1} << 27) - 1;
constexpr std::uint64_t kOffsetMask = kMaxOffsetField << 7;
constexpr std::uint64_t kAlign = 32;

// A header chunk: the type comes from bits 25 and up of its word, and the payload is the bytes
// that follow.
struct Chunk {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> payload;
};

struct Entry {
    std::size_t begin = 0; ///< in the header area
    std::size_t end = 0;
    // The header's first 8 bytes, read as one little-endian u64.
    std::uint64_t packed = 0;
    // The stored offset field times 32.
    std::uint64_t offset = 0; ///< from the data area's start
};

// Rounds up to a multiple of 32, e.g. 50 becomes 64 and 64 stays 64.
std::uint64_t alignUp(std::uint64_t value)
{
    return (value + kAlign - 1) / kAlign * kAlign;
}

/// The chunks of the header at `at` of `area` (after its packed word), or false when they
/// run past the area.
bool readChunks(const std::vector<std::uint8_t>& area, std::size_t& at, std::vector<Chunk>* out)
{
    bool more = true;
    while (more) {
        // Each chunk word holds a more-follows bit 0, a 24-bit size in bits 1-24 and the type
        // above them. `at` moves past every chunk, so on success it ends just after the header. A
        // null `out` only checks the bounds.
        if (area.size() - at < 4)
            return false;
        const std::uint32_t word = readU32(area.data() + at);
        at += 4;
        more = (word & 1) != 0;
        const std::size_t size = (word >> 1) & 0xFFFFFF;
        if (area.size() - at < size)
            return false;
        if (out)
            out->push_back({word >> 25,
                {area.begin() + static_cast<std::ptrdiff_t>(at),
                    area.begin() + static_cast<std::ptrdiff_t>(at + size)}});
        at += size;
    }
    return true;
}

void putChunks(const std::vector<Chunk>& chunks, std::vector<std::uint8_t>& out)
{
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        // Only the last chunk clears the more bit. The payload size is not checked against the
        // 24-bit field here.
        const std::uint32_t more = c + 1 < chunks.size() ? 1 : 0;
        std::uint8_t word[4];
        putU32(word,
            more | (static_cast<std::uint32_t>(chunks[c].payload.size()) << 1)
                | (chunks[c].type << 25));
        out.insert(out.end(), word, word + 4);
        out.insert(out.end(), chunks[c].payload.begin(), chunks[c].payload.end());
    }
}

std::vector<std::uint8_t> u32Payload(std::uint32_t value)
{
    std::vector<std::uint8_t> payload(4);
    putU32(payload.data(), value);
    return payload;
}

Chunk* findChunk(std::vector<Chunk>& chunks, std::uint32_t type)
{
    const auto it = std::find_if(
        chunks.begin(), chunks.end(), [type](const Chunk& c) { return c.type == type; });
    return it == chunks.end() ? nullptr : &*it;
}

/// The header of a replaced sub-sound: its packed word without the offset, and its chunks.
std::vector<std::uint8_t> replacedHeader(
    const std::vector<std::uint8_t>& area, const Entry& entry, const EncodedSound& sound)
{
    std::vector<Chunk> chunks;
    // The chunks start right after the 8-byte packed word. rebuildFsb5 has already walked them for
    // every entry, so this read stays inside the area.
    std::size_t at = entry.begin + 8;
    if (entry.packed & 1)
        readChunks(area, at, &chunks);
    // Only the rate index and channel bits are kept. The chunks bit and frames are set below, and
    // the offset is set later by setOffsetField.
    std::uint64_t packed = entry.packed & 0x7E; // rate index and channel code

    // A rate chunk, when present, takes the new rate. Otherwise a rate in kRates goes into bits
    // 1-4 as its index, and any other rate gets a new rate chunk.
    if (sound.rate != 0) {
        const auto* index = std::find(std::begin(kRates), std::end(kRates), sound.rate);
        if (Chunk* rate = findChunk(chunks, kChunkRate))
            rate->payload = u32Payload(sound.rate);
        else if (index != std::end(kRates))
            packed = (packed & ~std::uint64_t{0x1E})
                | (static_cast<std::uint64_t>(index - std::begin(kRates)) << 1);
        else
            chunks.push_back({kChunkRate, u32Payload(sound.rate)});
    }
    if (Chunk* loop = findChunk(chunks, kChunkLoop); loop && loop->payload.size() >= 8) {
        std::uint64_t start = readU32(loop->payload.data());
        std::uint64_t end = readU32(loop->payload.data() + 4);
        // The old frame count is the top 30 bits of the old packed word.
        if (loopForNewLength(entry.packed >> 34, sound.frames, start, end)) {
            putU32(loop->payload.data(), static_cast<std::uint32_t>(start));
            putU32(loop->payload.data() + 4, static_cast<std::uint32_t>(end));
        } else {
            // A loop that starts past the new length is dropped along with its chunk.
            chunks.erase(chunks.begin() + (loop - chunks.data()));
        }
    }
    if (sound.hasVorbisSetupCrc) {
        // The seek table described the old packets: only the setup's CRC stays.
        if (Chunk* vorbis = findChunk(chunks, kChunkVorbis))
            vorbis->payload = u32Payload(sound.vorbisSetupCrc);
        else
            chunks.push_back({kChunkVorbis, u32Payload(sound.vorbisSetupCrc)});
    }
    if (!sound.dspBlocks.empty()) {
        if (Chunk* dsp = findChunk(chunks, kChunkDsp))
            dsp->payload = sound.dspBlocks;
        else
            chunks.push_back({kChunkDsp, sound.dspBlocks});
    }

    // The chunks bit is set only when chunks remain. The frames fit the top 30 bits because
    // rebuildFsb5 refuses more than kMaxFrames.
    packed |= (chunks.empty() ? 0 : 1) | (sound.frames << 34);
    std::vector<std::uint8_t> header(8);
    putU32(header.data(), static_cast<std::uint32_t>(packed));
    putU32(header.data() + 4, static_cast<std::uint32_t>(packed >> 32));
    putChunks(chunks, header);
    return header;
}

void setOffsetField(std::uint8_t* header, std::uint64_t offset)
{
    // Bits 7-33 are replaced and the rest is kept. Every new start is a multiple of 32, so nothing
    // is lost in the division.
    const std::uint64_t packed = (readU64(header) & ~kOffsetMask) | ((offset / kAlign) << 7);
    putU32(header, static_cast<std::uint32_t>(packed));
    putU32(header + 4, static_cast<std::uint32_t>(packed >> 32));
}

} // namespace

bool rebuildFsb5(const ByteSource& source, std::uint64_t offset,
    const LocalReplacements& replacements, OutputPlan& out, RebuildError& error)
{
    std::uint8_t fixed[0x18];
    if (!source.read(offset, fixed, sizeof fixed))
        return cannotRebuild(error, offset, "its header cannot be read");
    const std::uint32_t version = readU32(fixed + 0x04);
    // A version of 1 means a 0x3C-byte main header; any other version means 0x40.
    const std::uint64_t base = version == 1 ? 0x3C : 0x40;
    const std::uint32_t count = readU32(fixed + 0x08);
    const std::uint64_t headerSize = readU32(fixed + 0x0C);
    const std::uint64_t nameSize = readU32(fixed + 0x10);
    const std::uint64_t dataSize = readU32(fixed + 0x14);
    // Each header needs at least its 8-byte packed word, so a larger count cannot fit. The check
    // comes before `entries` is sized from `count`.
    if (headerSize / 8 < count)
        return cannotRebuild(error, offset, "its sub-sound headers do not fit in their area");

    std::vector<std::uint8_t> main(static_cast<std::size_t>(base));
    std::vector<std::uint8_t> area(static_cast<std::size_t>(headerSize));
    if (!source.read(offset, main.data(), main.size())
        || !source.read(offset + base, area.data(), area.size()))
        return cannotRebuild(error, offset, "its headers cannot be read");

    std::vector<Entry> entries(count);
    std::size_t at = 0;
    for (Entry& entry : entries) {
        // `at` never passes `area.size()`, because readChunks keeps it inside, so this subtraction
        // cannot wrap.
        if (area.size() - at < 8)
            return cannotRebuild(error, offset, "its sub-sound headers run past their area");
        entry.begin = at;
        entry.packed = readU64(area.data() + at);
        at += 8;
        if ((entry.packed & 1) && !readChunks(area, at, nullptr))
            return cannotRebuild(error, offset, "a sub-sound's chunks run past the header area");
        entry.end = at;
        entry.offset = ((entry.packed >> 7) & kMaxOffsetField) * kAlign;
        // An offset equal to dataSize is allowed and gives an empty block at the end.
        if (entry.offset > dataSize)
            return cannotRebuild(error, offset, "a sub-sound's data starts past the data area");
    }
    // The headers after a replaced one may shift, so whatever follows the last header is appended
    // after the rebuilt headers.
    const std::size_t headersEnd = at; // anything after the last header is kept

    // The data area as blocks, each from one distinct start to the next (or the end).
    std::vector<std::uint64_t> starts;
    for (const Entry& entry : entries)
        starts.push_back(entry.offset);
    std::sort(starts.begin(), starts.end());
    // Sub-sounds that share a start form one block, so every distinct start gets exactly one entry
    // in `moved`.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    std::map<std::uint64_t, const EncodedSound*> replacedBlocks;
    for (const auto& [index, sound] : replacements) {
        if (index >= count)
            return cannotRebuild(error, offset, "a replaced sub-sound is not in it");
        const std::uint64_t start = entries[index].offset;
        for (std::uint32_t other = 0; other < count; ++other) {
            if (other != index && entries[other].offset == start) {
                error = {ENGINE_ERR_INVALID_ARGUMENT,
                    "sub-sound " + std::to_string(index) + " shares its data with sub-sound "
                        + std::to_string(other)
                        + " of the same bank, so it cannot be replaced alone"};
                return false;
            }
        }
        if (sound->frames > kMaxFrames) {
            error = {ENGINE_ERR_INVALID_ARGUMENT,
                "the new sound has " + std::to_string(sound->frames)
                    + " frames, more than an FSB5 header can hold (2^30 - 1)"};
            return false;
        }
        // Shared starts were refused above, so each replaced block belongs to exactly one
        // sub-sound.
        replacedBlocks[start] = sound;
    }

    const std::uint64_t dataBase = offset + base + headerSize + nameSize;
    OutputPlan data;
    std::map<std::uint64_t, std::uint64_t> moved; // old start -> new start
    // Bytes before the first start are copied unchanged. With no sub-sounds, `starts` is empty and
    // the whole data area is copied here.
    std::uint64_t cursor = starts.empty() ? dataSize : starts.front();
    data.copy(dataBase, cursor); // bytes before the first start, if any
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::uint64_t begin = starts[k];
        const std::uint64_t end = k + 1 < starts.size() ? starts[k + 1] : dataSize;
        // Old and new starts are both multiples of 32: the first start is one, copied blocks run
        // between two starts, and new blocks are padded with alignUp.
        moved[begin] = cursor;
        if (const auto it = replacedBlocks.find(begin); it != replacedBlocks.end()) {
            std::vector<std::uint8_t> bytes = it->second->data;
            bytes.resize(static_cast<std::size_t>(alignUp(bytes.size())), 0);
            cursor += bytes.size();
            data.add(std::move(bytes));
        } else {
            data.copy(dataBase + begin, end - begin);
            cursor += end - begin;
        }
        // Only a start that another header will point at must fit the 27-bit offset field. The end
        // after the last block is checked against 4 GiB instead.
        if (k + 1 < starts.size() && cursor / kAlign > kMaxOffsetField)
            return cannotRebuild(
                error, offset, "its data would grow past what the offsets can reach");
    }
    if (cursor > 0xFFFFFFFFu)
        return cannotRebuild(error, offset, "its data would grow past 4 GiB");

    std::vector<std::uint8_t> headers;
    headers.reserve(area.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        const std::size_t from = headers.size();
        if (const auto it = replacements.find(i); it != replacements.end()) {
            const std::vector<std::uint8_t> header = replacedHeader(area, entry, *it->second);
            headers.insert(headers.end(), header.begin(), header.end());
        } else {
            headers.insert(headers.end(), area.begin() + static_cast<std::ptrdiff_t>(entry.begin),
                area.begin() + static_cast<std::ptrdiff_t>(entry.end));
        }
        // Every header, replaced or not, gets its new offset. `moved` holds every entry's offset,
        // since all of them are in `starts`.
        setOffsetField(headers.data() + from, moved[entry.offset]);
    }
    headers.insert(
        headers.end(), area.begin() + static_cast<std::ptrdiff_t>(headersEnd), area.end());

    // The header area size can change, because a replaced header's chunks may differ in length.
    putU32(main.data() + 0x0C, static_cast<std::uint32_t>(headers.size()));
    putU32(main.data() + 0x14, static_cast<std::uint32_t>(cursor));
    out.add(std::move(main));
    out.add(std::move(headers));
    // The name table is copied as it was and sits between the headers and the data.
    out.copy(offset + base + headerSize, nameSize);
    out.append(std::move(data));
    return true;
}

} // namespace cve
