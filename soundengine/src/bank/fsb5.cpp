// FSB5: one codec per bank, a packed 8-byte header per sub-sound with optional typed
// chunks, a name table, and data offsets in units of 32 bytes.
#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "bank/byte_order.h"
#include "bank/fsb5_fields.h"

namespace cve {
namespace {

using namespace fsb5;

/// Names are short and mostly in table order: small reads serve them best.
constexpr std::size_t kNameBufferSize = std::size_t{4} << 10;

Codec codecFromId(std::uint32_t id)
{
    static constexpr Codec kCodecs[]
        = {Codec::None, Codec::Pcm8, Codec::Pcm16, Codec::Pcm24, Codec::Pcm32, Codec::PcmFloat,
            Codec::DspAdpcm, Codec::ImaAdpcm, Codec::PsAdpcm, Codec::Hevag, Codec::Xma, Codec::Mpeg,
            Codec::Celt, Codec::Atrac9, Codec::Xwma, Codec::Vorbis, Codec::Fadpcm, Codec::Opus};
    return id < std::size(kCodecs) ? kCodecs[id] : Codec::None;
}

/// The main header's fields that the rest of the reader needs.
struct MainHeader {
    std::uint32_t version = 0;
    std::uint64_t base = 0; ///< where the sub-sound headers start
    std::uint32_t count = 0;
    std::uint64_t headerSize = 0;
    std::uint64_t nameSize = 0;
    std::uint64_t dataSize = 0;
    Codec codec = Codec::None;
    std::uint32_t flags = 0;
};

EngineResult readMainHeader(const ByteSource& source, MainHeader& h)
{
    std::uint8_t main[0x40] = {};
    if (!source.read(0, main, 0x24))
        return ENGINE_ERR_FILE_LOAD;
    h.version = readU32(main + 0x04);
    if (h.version > 1)
        return ENGINE_ERR_FORMAT;
    h.base = h.version == 1 ? 0x3C : 0x40;
    if (source.size() < h.base)
        return ENGINE_ERR_FILE_LOAD;
    h.count = readU32(main + 0x08);
    h.headerSize = readU32(main + 0x0C);
    h.nameSize = readU32(main + 0x10);
    h.dataSize = readU32(main + 0x14);
    h.codec = codecFromId(readU32(main + 0x18));
    if (h.codec == Codec::None)
        return ENGINE_ERR_FORMAT;
    h.flags = h.version == 1 ? readU32(main + 0x20) : 0;
    return ENGINE_OK;
}

/// Bytes of a chunk's payload that the reader looks at; 0 for types it skips.
std::size_t chunkFieldSize(std::uint32_t type)
{
    switch (type) {
    case kChunkChannels:
        return 1;
    case kChunkRate:
    case kChunkVorbis:
    case kChunkVorbisLayers:
        return 4;
    case kChunkLoop:
        return 8;
    default:
        return 0; // peak volume, seek tables and unknown types; DSP is read after the chunks
    }
}

/// Reads the packed header at `pos` of the header area and the chunks after it into `sub`,
/// and moves `pos` past them. `offset` is the data offset from the start of the data area.
EngineResult readSubSoundHeader(BufferedReader& in, const MainHeader& h, std::uint64_t& pos,
    SubSoundInfo& sub, std::uint32_t& offset)
{
    const std::uint64_t headerSize = h.headerSize;
    const std::uint8_t* fixed = headerSize - pos < 8 ? nullptr : in.bytes(h.base + pos, 8);
    if (!fixed)
        return ENGINE_ERR_FILE_LOAD;
    const std::uint64_t packed = readU64(fixed);
    pos += 8;
    sub.codec = h.codec;
    sub.bankVersion = 5;
    sub.bankFlags = h.flags;
    sub.mpegPadding = mpegFramePadding(5, h.flags);
    const std::uint64_t rateCode = (packed >> 1) & 0xF;
    sub.rate = rateCode < std::size(kRates) ? kRates[rateCode] : 0;
    sub.channels = kChannels[(packed >> 5) & 0x3];
    offset = static_cast<std::uint32_t>(((packed >> 7) & 0x7FFFFFF) * 32);
    sub.frames = packed >> 34;
    sub.bigEndian = (h.flags & 0x01) != 0;
    sub.channelsStoredWhole = (h.flags & 0x02) != 0;

    std::uint64_t layers = 1;
    bool hasDsp = false;
    std::uint64_t dspAt = 0;
    std::uint64_t dspSize = 0;
    bool hasLoop = false;
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;
    bool more = (packed & 1) != 0;
    while (more) {
        const std::uint8_t* header = headerSize - pos < 4 ? nullptr : in.bytes(h.base + pos, 4);
        if (!header)
            return ENGINE_ERR_FILE_LOAD;
        const std::uint32_t chunk = readU32(header);
        pos += 4;
        more = (chunk & 1) != 0;
        const std::uint64_t size = (chunk >> 1) & 0xFFFFFF;
        const std::uint32_t type = chunk >> 25;
        if (headerSize - pos < size)
            return ENGINE_ERR_FILE_LOAD;
        const std::uint64_t at = h.base + pos;
        pos += size;
        if (type == kChunkDsp) {
            hasDsp = true;
            dspAt = at;
            dspSize = size;
        }
        const std::size_t fieldSize = chunkFieldSize(type);
        if (fieldSize == 0 || size < fieldSize)
            continue;
        const std::uint8_t* payload = in.bytes(at, fieldSize);
        if (!payload)
            return ENGINE_ERR_FILE_LOAD;
        switch (type) {
        case kChunkChannels:
            sub.channels = payload[0];
            break;
        case kChunkRate:
            sub.rate = readU32(payload);
            break;
        case kChunkLoop:
            loopStart = readU32(payload);
            loopEnd = readU32(payload + 4);
            hasLoop = true;
            break;
        case kChunkVorbis:
            sub.hasVorbisSetupCrc = true;
            sub.vorbisSetupCrc = readU32(payload);
            break;
        case kChunkVorbisLayers:
            layers = readU32(payload);
            break;
        default:
            break;
        }
    }
    if (hasLoop)
        setLoop(sub, loopStart, loopEnd);
    if (h.codec == Codec::Vorbis)
        sub.channels = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(sub.channels * layers, 0xFFFFFFFFu));
    const std::size_t dspBlocks = kDspBlockSize * sub.channels;
    if (h.codec == Codec::DspAdpcm && hasDsp && dspSize >= dspBlocks) {
        const std::uint8_t* blocks = in.bytes(dspAt, dspBlocks);
        if (!blocks)
            return ENGINE_ERR_FILE_LOAD;
        readDspCoefficients(blocks, sub);
    }
    sub.imaMultichannelLayout = h.codec == Codec::ImaAdpcm && sub.channels > 2;
    return ENGINE_OK;
}

/// The name of sub-sound `index` from the table of `tableSize` bytes at `tableBase`; an
/// entry that points outside the table leaves it unnamed (the engine makes up a name).
bool readName(BufferedReader& entries, BufferedReader& text, std::uint64_t tableBase,
    std::uint64_t tableSize, std::uint32_t index, std::string& name)
{
    const std::uint8_t* entry = entries.bytes(tableBase + std::uint64_t{index} * 4, 4);
    if (!entry)
        return false;
    for (std::uint64_t at = readU32(entry); at < tableSize;) {
        const std::span<const std::uint8_t> piece = text.some(tableBase + at, tableSize - at);
        if (piece.empty())
            return false;
        const auto* begin = reinterpret_cast<const char*>(piece.data());
        const auto* end = begin + piece.size();
        const auto* nul = std::find(begin, end, '\0');
        name.append(begin, nul);
        if (nul != end)
            break;
        at += piece.size();
    }
    return true;
}

/// A sub-sound's data runs to the next start above its own (padding included) or, for the
/// last, to the end of the data area; nothing is allowed past the end of the file. Offsets
/// out of order or shared by two entries do not stretch a sound over the bank. `starts` are
/// all the bank's data offsets, sorted.
void setDataRange(std::uint64_t dataBase, std::uint64_t dataEnd,
    const std::vector<std::uint32_t>& starts, std::uint32_t offset, SubSoundInfo& sub)
{
    const std::uint64_t start = dataBase + offset;
    const auto next = std::upper_bound(starts.begin(), starts.end(), offset);
    const std::uint64_t end = next == starts.end() ? dataEnd : std::min(dataBase + *next, dataEnd);
    sub.dataOffset = start;
    sub.dataSize = end > start ? end - start : 0;
}

} // namespace

FsbClaim probeFsb5(const ByteSource& source)
{
    MainHeader h;
    if (readMainHeader(source, h) != ENGINE_OK || h.count == 0)
        return {};
    const std::uint64_t headers = h.base + h.headerSize + h.nameSize;
    return {headers, headers + h.dataSize};
}

EngineResult readFsb5(const ByteSource& source, const BankPlace& place, BankInfo& out)
{
    MainHeader h;
    if (const EngineResult result = readMainHeader(source, h); result != ENGINE_OK)
        return result;
    const std::uint64_t nameBase = h.base + h.headerSize;
    const std::uint64_t dataBase = nameBase + h.nameSize;
    // Every header is at least 8 bytes, so the count cannot outgrow the header area, and
    // the header area and name table must lie inside the file.
    if (dataBase > source.size() || std::uint64_t{h.count} * 8 > h.headerSize)
        return ENGINE_ERR_FILE_LOAD;
    if (h.nameSize != 0 && std::uint64_t{h.count} * 4 > h.nameSize)
        return ENGINE_ERR_FILE_LOAD;

    // First the headers are checked and the data offsets gathered, as a sub-sound's data
    // range depends on the offsets of all the others; then each sub-sound is read again,
    // whole, and stored.
    BufferedReader headers(source, nameBase);
    std::vector<std::uint32_t> starts;
    starts.reserve(h.count);
    std::uint64_t pos = 0;
    for (std::uint32_t i = 0; i < h.count; ++i) {
        SubSoundInfo sub;
        std::uint32_t offset = 0;
        if (const EngineResult result = readSubSoundHeader(headers, h, pos, sub, offset);
            result != ENGINE_OK)
            return result;
        starts.push_back(offset);
    }
    if (!std::is_sorted(starts.begin(), starts.end()))
        std::sort(starts.begin(), starts.end());

    const std::uint64_t dataEnd = std::min(dataBase + h.dataSize, source.size());
    BufferedReader nameEntries(source, nameBase + std::uint64_t{h.count} * 4);
    BufferedReader nameText(source, dataBase, kNameBufferSize);
    const std::size_t before = out.subSounds.size();
    out.subSounds.reserve(before + h.count);
    pos = 0;
    for (std::uint32_t i = 0; i < h.count; ++i) {
        SubSoundInfo sub;
        std::uint32_t offset = 0;
        if (readSubSoundHeader(headers, h, pos, sub, offset) != ENGINE_OK
            || (h.nameSize != 0
                && !readName(nameEntries, nameText, nameBase, h.nameSize, i, sub.name))) {
            out.subSounds.truncate(before);
            return ENGINE_ERR_FILE_LOAD; // the file could not be read a second time
        }
        setDataRange(dataBase, dataEnd, starts, offset, sub);
        place.apply(sub);
        out.subSounds.push_back(sub);
    }
    if (out.version == 0) {
        out.version = 5;
        out.versionField = h.version;
        out.flags = h.flags;
    }
    return ENGINE_OK;
}

} // namespace cve
