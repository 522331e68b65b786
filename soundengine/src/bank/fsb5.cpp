// FSB5: one codec per bank, a packed 8-byte header per sub-sound with optional typed
// chunks, a name table, and data offsets in units of 32 bytes.
#include <algorithm>

#include "bank/bank.h"
#include "bank/read_le.h"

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

} // namespace

EngineResult readFsb5(const ByteSource& source, BankInfo& out)
{
    const std::uint64_t fileSize = source.size();
    std::uint8_t main[0x40] = {};
    if (!source.read(0, main, 0x24))
        return ENGINE_ERR_FILE_LOAD;
    const std::uint32_t version = readU32(main + 0x04);
    if (version > 1)
        return ENGINE_ERR_FORMAT;
    const std::uint64_t base = version == 1 ? 0x3C : 0x40;
    if (fileSize < base)
        return ENGINE_ERR_FILE_LOAD;
    const std::uint32_t count = readU32(main + 0x08);
    const std::uint64_t headerSize = readU32(main + 0x0C);
    const std::uint64_t nameSize = readU32(main + 0x10);
    const std::uint64_t dataSize = readU32(main + 0x14);
    const Codec codec = codecFromId(readU32(main + 0x18));
    if (codec == Codec::None)
        return ENGINE_ERR_FORMAT;
    const std::uint32_t flags = version == 1 ? readU32(main + 0x20) : 0;

    const std::uint64_t nameBase = base + headerSize;
    const std::uint64_t dataBase = nameBase + nameSize;
    // Every header is at least 8 bytes, so the count cannot outgrow the header area, and
    // the header area and name table must lie inside the file.
    if (dataBase > fileSize || std::uint64_t{count} * 8 > headerSize)
        return ENGINE_ERR_FILE_LOAD;
    if (nameSize != 0 && std::uint64_t{count} * 4 > nameSize)
        return ENGINE_ERR_FILE_LOAD;

    std::vector<std::uint8_t> area(static_cast<std::size_t>(headerSize + nameSize));
    if (!source.read(base, area.data(), area.size()))
        return ENGINE_ERR_FILE_LOAD;

    out.version = 5;
    out.versionField = version;
    out.flags = flags;
    out.hasNames = nameSize != 0;
    out.subSounds.resize(count);
    std::vector<std::uint64_t> offsets(count);

    std::uint64_t pos = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        SubSoundInfo& sub = out.subSounds[i];
        if (headerSize - pos < 8)
            return ENGINE_ERR_FILE_LOAD;
        const std::uint64_t packed = readU64(area.data() + pos);
        pos += 8;
        sub.codec = codec;
        sub.bankVersion = 5;
        sub.bankFlags = flags;
        sub.rate = kRates[(packed >> 1) & 0xF];
        sub.channels = kChannels[(packed >> 5) & 0x3];
        offsets[i] = ((packed >> 7) & 0x7FFFFFF) * 32;
        sub.frames = packed >> 34;
        sub.bigEndian = (flags & 0x01) != 0;
        sub.channelsStoredWhole = (flags & 0x02) != 0;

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
                break; // loop points, peak volume, seek tables and unknown types
            }
        }
        if (hasLoop)
            setLoop(sub, loopStart, loopEnd);
        if (codec == Codec::Vorbis)
            sub.channels = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(sub.channels * layers, 0xFFFFFFFFu));
        if (codec == Codec::DspAdpcm && dsp && dspSize >= kDspBlockSize * sub.channels)
            readDspCoefficients(dsp, sub);
        sub.imaMultichannelLayout = codec == Codec::ImaAdpcm && sub.channels > 2;
    }

    if (nameSize != 0) {
        const std::uint8_t* table = area.data() + headerSize;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t at = readU32(table + std::size_t{4} * i);
            if (at >= nameSize)
                continue; // left unnamed; the engine makes up a name
            const auto* begin = reinterpret_cast<const char*>(table + at);
            const auto* end = reinterpret_cast<const char*>(table + nameSize);
            out.subSounds[i].name.assign(begin, std::find(begin, end, '\0'));
        }
    }

    // A sub-sound's data runs to the next start above its own (padding included) or, for
    // the last, to the end of the data area; nothing is allowed past the end of the file.
    // Offsets out of order or shared by two entries do not stretch a sound over the bank.
    const std::uint64_t dataEnd = std::min(dataBase + dataSize, fileSize);
    std::vector<std::uint64_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    for (std::uint32_t i = 0; i < count; ++i) {
        SubSoundInfo& sub = out.subSounds[i];
        const std::uint64_t start = dataBase + offsets[i];
        const auto next = std::upper_bound(sorted.begin(), sorted.end(), offsets[i]);
        const std::uint64_t end
            = next == sorted.end() ? dataEnd : std::min(dataBase + *next, dataEnd);
        sub.dataOffset = start;
        sub.dataSize = end > start ? end - start : 0;
    }
    return ENGINE_OK;
}

} // namespace cve
