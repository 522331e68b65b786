// FSB5: one codec per bank, a packed 8-byte header per sub-sound with optional typed
// chunks, a name table, and data offsets in units of 32 bytes.
#include <algorithm>
#include <span>

#include "bank/bank.h"
#include "bank/byte_order.h"

namespace cve {
namespace {

constexpr std::uint32_t kRates[16]
    = {4000, 8000, 11000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
constexpr std::uint32_t kChannels[4] = {1, 2, 6, 8};

enum ChunkType : std::uint32_t {
    kChunkChannels = 1,
    kChunkRate = 2,
    kChunkLoop = 3,
    kChunkDsp = 7,
    kChunkVorbis = 11,
    kChunkVorbisLayers = 14,
};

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

/// Reads the packed header at `pos` of the header area and the chunks after it into `sub`,
/// and moves `pos` past them. `offset` is the data offset from the start of the data area.
EngineResult readSubSoundHeader(std::span<const std::uint8_t> area, std::uint64_t& pos,
    const MainHeader& h, SubSoundInfo& sub, std::uint64_t& offset)
{
    const std::uint64_t headerSize = h.headerSize;
    if (headerSize - pos < 8)
        return ENGINE_ERR_FILE_LOAD;
    const std::uint64_t packed = readU64(area.data() + pos);
    pos += 8;
    sub.codec = h.codec;
    sub.bankVersion = 5;
    sub.bankFlags = h.flags;
    sub.mpegPadding = mpegFramePadding(5, h.flags);
    sub.rate = kRates[(packed >> 1) & 0xF];
    sub.channels = kChannels[(packed >> 5) & 0x3];
    offset = ((packed >> 7) & 0x7FFFFFF) * 32;
    sub.frames = packed >> 34;
    sub.bigEndian = (h.flags & 0x01) != 0;
    sub.channelsStoredWhole = (h.flags & 0x02) != 0;

    std::uint64_t layers = 1;
    const std::uint8_t* dsp = nullptr;
    std::uint64_t dspSize = 0;
    bool hasLoop = false;
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;
    bool more = (packed & 1) != 0;
    while (more) {
        if (headerSize - pos < 4)
            return ENGINE_ERR_FILE_LOAD;
        const std::uint32_t chunk = readU32(area.data() + pos);
        pos += 4;
        more = (chunk & 1) != 0;
        const std::uint64_t size = (chunk >> 1) & 0xFFFFFF;
        const std::uint32_t type = chunk >> 25;
        if (headerSize - pos < size)
            return ENGINE_ERR_FILE_LOAD;
        const std::uint8_t* payload = area.data() + pos;
        pos += size;
        switch (type) {
        case kChunkChannels:
            if (size >= 1)
                sub.channels = payload[0];
            break;
        case kChunkRate:
            if (size >= 4)
                sub.rate = readU32(payload);
            break;
        case kChunkLoop:
            if (size >= 8) {
                loopStart = readU32(payload);
                loopEnd = readU32(payload + 4);
                hasLoop = true;
            }
            break;
        case kChunkDsp:
            dsp = payload;
            dspSize = size;
            break;
        case kChunkVorbis:
            if (size >= 4) {
                sub.hasVorbisSetupCrc = true;
                sub.vorbisSetupCrc = readU32(payload);
            }
            break;
        case kChunkVorbisLayers:
            if (size >= 4)
                layers = readU32(payload);
            break;
        default:
            break; // peak volume, seek tables and unknown types
        }
    }
    if (hasLoop)
        setLoop(sub, loopStart, loopEnd);
    if (h.codec == Codec::Vorbis)
        sub.channels = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(sub.channels * layers, 0xFFFFFFFFu));
    if (h.codec == Codec::DspAdpcm && dsp && dspSize >= kDspBlockSize * sub.channels)
        readDspCoefficients(dsp, sub);
    sub.imaMultichannelLayout = h.codec == Codec::ImaAdpcm && sub.channels > 2;
    return ENGINE_OK;
}

/// Names from the table; an entry that points outside it leaves its sub-sound unnamed (the
/// engine makes up a name).
void readNames(std::span<const std::uint8_t> table, std::vector<SubSoundInfo>& subs)
{
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const std::uint64_t at = readU32(table.data() + 4 * i);
        if (at >= table.size())
            continue;
        const auto* begin = reinterpret_cast<const char*>(table.data() + at);
        const auto* end = reinterpret_cast<const char*>(table.data() + table.size());
        subs[i].name.assign(begin, std::find(begin, end, '\0'));
    }
}

/// A sub-sound's data runs to the next start above its own (padding included) or, for the
/// last, to the end of the data area; nothing is allowed past the end of the file. Offsets
/// out of order or shared by two entries do not stretch a sound over the bank.
void setDataRanges(std::uint64_t dataBase, std::uint64_t dataEnd,
    const std::vector<std::uint64_t>& offsets, std::vector<SubSoundInfo>& subs)
{
    std::vector<std::uint64_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < subs.size(); ++i) {
        const std::uint64_t start = dataBase + offsets[i];
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), offsets[i]);
        const std::uint64_t end
            = next == sorted.end() ? dataEnd : std::min(dataBase + *next, dataEnd);
        subs[i].dataOffset = start;
        subs[i].dataSize = end > start ? end - start : 0;
    }
}

} // namespace

EngineResult readFsb5(const ByteSource& source, BankInfo& out)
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

    std::vector<std::uint8_t> area(static_cast<std::size_t>(h.headerSize + h.nameSize));
    if (!source.read(h.base, area.data(), area.size()))
        return ENGINE_ERR_FILE_LOAD;

    out.version = 5;
    out.versionField = h.version;
    out.flags = h.flags;
    out.subSounds.resize(h.count);
    std::vector<std::uint64_t> offsets(h.count);
    std::uint64_t pos = 0;
    for (std::uint32_t i = 0; i < h.count; ++i) {
        const EngineResult result = readSubSoundHeader(area, pos, h, out.subSounds[i], offsets[i]);
        if (result != ENGINE_OK)
            return result;
    }
    if (h.nameSize != 0)
        readNames(std::span(area).subspan(static_cast<std::size_t>(h.headerSize)), out.subSounds);
    setDataRanges(dataBase, std::min(dataBase + h.dataSize, source.size()), offsets, out.subSounds);
    return ENGINE_OK;
}

} // namespace cve
