// The project list of an authoring-tool bank: its GUID, the sound-bank table, the waveform
// resources, and the objects between events and waveforms (timelines, parameter sheets,
// instruments). Object bodies are not decoded field by field: the fields that place an
// instrument move between format versions, so the objects are kept as byte ranges, in which
// event_links.cpp finds the GUIDs of the objects they place.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bank/byte_order.h"
#include "bank/fev_project.h"
#include "bank/riff_chunks.h"

namespace cve {
namespace {

using riff::Chunk;
using riff::is;
using riff::listType;
using riff::Range;
using riff::readChunk;
constexpr std::uint64_t kChunkHeader = riff::kChunkHeaderSize;
constexpr int kMostListDepth = 8;
constexpr std::size_t kGuidSize = 16;

bool readGuid(const ByteSource& source, std::uint64_t at, Range within, Guid& out)
{
    return at >= within.begin && at <= within.end && within.end - at >= kGuidSize
        && source.read(at, out.data(), kGuidSize);
}

/// The kinds of object containers whose objects lie between events and waveforms.
ProjectKind kindOfContainer(const char type[4], bool& known)
{
    known = true;
    if (is(type, "EVTS"))
        return ProjectKind::Event;
    if (is(type, "EVIS"))
        return ProjectKind::EventInstrument;
    static const char* const placements[] = {"TLNS", "PMLS", "WAIS", "MUIS", "SPIS", "CMDS"};
    for (const char* p : placements) {
        if (is(type, p))
            return ProjectKind::Placement;
    }
    known = false;
    return ProjectKind::Placement;
}

/// One object LIST: its GUID is the first 16 bytes of its first chunk (the body).
void readObject(const ByteSource& source, Range list, ProjectKind kind, ProjectData& out)
{
    ProjectObject object;
    object.kind = kind;
    object.begin = list.begin;
    object.end = list.end;
    Chunk body;
    if (readChunk(source, list.begin, list, body)
        && readGuid(source, body.data.begin, body.data, object.guid))
        out.objects.push_back(object);
}

/// "WAV ": GUID, u16 size of what follows, i32 sound-bank index, i32 sub-sound index, and
/// from format 0x46 on a loading mode.
void readWaveform(const ByteSource& source, Range data, ProjectData& out)
{
    std::uint8_t bytes[kGuidSize + 2 + 8];
    if (data.size() < sizeof bytes || !source.read(data.begin, bytes, sizeof bytes))
        return;
    if (readU16(bytes + kGuidSize) < 8)
        return;
    Waveform w;
    std::memcpy(w.guid.data(), bytes, kGuidSize);
    w.soundBank = readU32(bytes + kGuidSize + 2);
    w.subSound = readU32(bytes + kGuidSize + 6);
    out.waveforms.push_back(w);
}

/// A packed number: a u16, and a second one above its top bit when that is set.
bool readX16(const std::vector<std::uint8_t>& b, std::size_t& at, std::uint32_t& value)
{
    if (b.size() < 2 || at > b.size() - 2)
        return false;
    const std::uint16_t first = readU16(b.data() + at);
    at += 2;
    if (!(first & 0x8000)) {
        value = first;
        return true;
    }
    if (at > b.size() - 2)
        return false;
    value = (first & 0x7FFFu) | (std::uint32_t{readU16(b.data() + at)} << 15);
    at += 2;
    return true;
}

/// Chunks small enough to read whole, as bytes; false when larger than `most` or unreadable.
bool readWhole(
    const ByteSource& source, Range data, std::size_t most, std::vector<std::uint8_t>& out)
{
    if (data.size() > most)
        return false;
    out.resize(static_cast<std::size_t>(data.size()));
    return source.read(data.begin, out.data(), out.size());
}

/// "SNDH": an element list of (u32 file offset, u32 size).
void readSoundBankTable(const ByteSource& source, Range data, ProjectData& out)
{
    std::vector<std::uint8_t> b;
    if (!readWhole(source, data, 1 << 16, b))
        return;
    std::size_t at = 0;
    std::uint32_t packed = 0;
    if (!readX16(b, at, packed) || !(packed & 1) || packed < 3 || at + 2 > b.size())
        return;
    const std::size_t stride = readU16(b.data() + at);
    at += 2;
    if (stride < 4)
        return;
    for (std::uint32_t i = 0; i < packed / 2 && at + stride <= b.size(); ++i, at += stride)
        out.fsb5Offsets.push_back(readU32(b.data() + at));
}

/// "STBL": u32, i32 sound-bank index, x16 count, count u64 key hashes, then a u24 array of
/// sub-sound indexes.
void readAudioTable(const ByteSource& source, Range data, ProjectData& out)
{
    std::vector<std::uint8_t> b;
    if (!readWhole(source, data, std::size_t{64} << 20, b) || b.size() < 10)
        return;
    std::size_t at = 8;
    std::uint32_t keys = 0;
    if (!readX16(b, at, keys) || keys == 0 || std::uint64_t{keys} * 8 > b.size() - at)
        return;
    out.hasAudioTable = true;
    out.audioTableSoundBank = readU32(b.data() + 4);
    at += std::size_t{keys} * 8;
    std::uint32_t count = 0;
    if (!readX16(b, at, count) || std::uint64_t{count} * 3 > b.size() - at)
        return;
    for (std::uint32_t i = 0; i < count; ++i, at += 3)
        out.audioTableSubSounds.push_back(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16));
}

void walkProject(const ByteSource& source, Range range, int depth, ProjectData& out)
{
    Chunk chunk;
    for (std::uint64_t pos = range.begin; readChunk(source, pos, range, chunk); pos = chunk.next) {
        char type[4];
        if (is(chunk.id, "BNKI")) {
            out.hasBankGuid = readGuid(source, chunk.data.begin, chunk.data, out.bankGuid);
        } else if (is(chunk.id, "SNDH") && out.fsb5Offsets.empty()) {
            readSoundBankTable(source, chunk.data, out);
        } else if (is(chunk.id, "STDT") && out.stringsEnd == 0) {
            out.stringsBegin = chunk.data.begin;
            out.stringsEnd = chunk.data.end;
        } else if (is(chunk.id, "STBL") && !out.hasAudioTable) {
            readAudioTable(source, chunk.data, out);
        } else if (listType(source, chunk, type) && depth < kMostListDepth) {
            const Range inner{chunk.data.begin + 4, chunk.data.end};
            bool known = false;
            const ProjectKind kind = kindOfContainer(type, known);
            if (is(type, "WAVS") || known) {
                Chunk item;
                for (std::uint64_t at = inner.begin; readChunk(source, at, inner, item);
                     at = item.next) {
                    char itemType[4];
                    if (is(item.id, "WAV "))
                        readWaveform(source, item.data, out);
                    else if (known && listType(source, item, itemType))
                        readObject(source, {item.data.begin + 4, item.data.end}, kind, out);
                    if (item.next >= inner.end)
                        break;
                }
            } else if (is(type, "SNDH")) {
                readSoundBankTable(source, inner, out);
            } else {
                walkProject(source, inner, depth + 1, out);
            }
        }
        if (chunk.next >= range.end)
            break;
    }
}

} // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> linkRanges(
    const ByteSource& source, const ProjectObject& object)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    const Range list{object.begin, object.end};
    bool first = true;
    Chunk chunk;
    for (std::uint64_t pos = list.begin; readChunk(source, pos, list, chunk); pos = chunk.next) {
        const std::uint64_t skip = first ? kGuidSize : 0;
        if (!is(chunk.id, "INST") && chunk.data.size() >= skip + kGuidSize)
            ranges.emplace_back(chunk.data.begin + skip, chunk.data.end);
        first = false;
        if (chunk.next >= list.end)
            break;
    }
    return ranges;
}

std::string guidText(const Guid& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
        readU32(g.data()), readU16(g.data() + 4), readU16(g.data() + 6), g[8], g[9], g[10], g[11],
        g[12], g[13], g[14], g[15]);
    return text;
}

bool readFevProject(const ByteSource& source, ProjectData& out, std::string& reason)
{
    out = ProjectData{};
    std::uint8_t riff[12];
    if (!source.read(0, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "FEV ", 4) != 0) {
        reason = "not an authoring-tool bank";
        return false;
    }
    // An unfinished bank may give its RIFF size as 0; walk to the end of the file then.
    const std::uint64_t declared = readU32(riff + 4);
    const std::uint64_t end = (declared == 0 || kChunkHeader + declared > source.size())
        ? source.size()
        : kChunkHeader + declared;
    const Range top{12, end};
    Chunk chunk;
    bool hasProject = false;
    for (std::uint64_t pos = top.begin; readChunk(source, pos, top, chunk); pos = chunk.next) {
        char type[4];
        if (is(chunk.id, "FMT ") && chunk.data.size() >= 4) {
            std::uint8_t v[4];
            if (source.read(chunk.data.begin, v, 4))
                out.formatVersion = readU32(v);
        } else if (listType(source, chunk, type) && is(type, "PROJ") && !hasProject) {
            hasProject = true;
            walkProject(source, {chunk.data.begin + 4, chunk.data.end}, 0, out);
        }
        if (chunk.next >= top.end)
            break;
    }
    if (!hasProject) {
        reason = "the bank holds no project data";
        return false;
    }
    return true;
}

} // namespace cve
