// FSB3 (3.0, 3.1) and FSB4: a fixed main header, one header per sub-sound (or short
// "basic" headers after the first), and data stored in header order with no offsets.
#include <algorithm>
#include <cstring>

#include "bank/bank.h"
#include "bank/byte_order.h"
#include "bank/fsb3_4_modes.h"

namespace cve {
namespace {

using namespace fsb34;

/// A basic (8-byte) header at `at`, with `left` bytes of the header area from there on:
/// length and data size; everything else as the first sub-sound, with the extra data its
/// codec needs after it. `size` is the header's whole size.
EngineResult readBasicHeader(BufferedReader& in, std::uint64_t at, std::uint64_t left,
    const SubSoundInfo& first, SubSoundInfo& sub, std::uint64_t& size, std::uint64_t& storedSize)
{
    constexpr std::uint64_t kXmaFieldsEnd = 0x18;
    const std::uint8_t* h = left < kBasicHeaderSize
        ? nullptr
        : in.bytes(at, static_cast<std::size_t>(std::min(left, kXmaFieldsEnd)));
    if (!h)
        return ENGINE_ERR_FILE_LOAD;
    sub.codec = first.codec;
    sub.mode = first.mode;
    sub.rate = first.rate;
    sub.channels = first.channels;
    sub.frames = readU32(h);
    storedSize = readU32(h + 4);
    // No size field: the codec says how much extra data follows.
    size = kBasicHeaderSize;
    if (sub.codec == Codec::DspAdpcm)
        size += kDspBlockSize * sub.channels;
    else if (sub.codec == Codec::Xma)
        size += left >= kXmaFieldsEnd ? 16 + std::uint64_t{readU32(h + 0x14)} : 16;
    if (size > left)
        return ENGINE_ERR_FILE_LOAD;
    if (sub.codec == Codec::DspAdpcm) {
        const std::uint8_t* blocks = in.bytes(at + kBasicHeaderSize, kDspBlockSize * sub.channels);
        if (!blocks)
            return ENGINE_ERR_FILE_LOAD;
        readDspCoefficients(blocks, sub);
    }
    return ENGINE_OK;
}

/// A full header at `at`, whose first field is its own size (extra data included).
EngineResult readFullHeader(BufferedReader& in, std::uint64_t at, std::uint64_t left,
    std::uint32_t versionField, int version, SubSoundInfo& sub, std::uint64_t& size,
    std::uint64_t& storedSize)
{
    const std::uint64_t fixedSize = fullHeaderFixedSize(versionField);
    const std::uint8_t* h
        = left < fixedSize ? nullptr : in.bytes(at, static_cast<std::size_t>(fixedSize));
    if (!h)
        return ENGINE_ERR_FILE_LOAD;
    size = readU16(h);
    if (size < fixedSize || size > left)
        return ENGINE_ERR_FILE_LOAD;
    const char* name = reinterpret_cast<const char*>(h + 0x02);
    sub.name.assign(name, strnlen(name, 30));
    sub.frames = readU32(h + 0x20);
    storedSize = readU32(h + 0x24);
    sub.mode = readU32(h + 0x30);
    const auto rate = static_cast<std::int32_t>(readU32(h + 0x34));
    sub.rate = rate > 0 ? static_cast<std::uint32_t>(rate) : 0;
    sub.channels = readU16(h + 0x3E);
    sub.codec = codecFromMode(sub.mode, version);
    if (!(sub.mode & kModeLoopOff))
        setLoop(sub, readU32(h + 0x28), readU32(h + 0x2C));
    // FSB3.0 extra data starts right after its 0x40-byte fixed part, even when the header is
    // longer.
    const std::size_t dspBlocks = kDspBlockSize * sub.channels;
    if (sub.codec == Codec::DspAdpcm && fixedSize + dspBlocks <= size) {
        const std::uint8_t* blocks = in.bytes(at + fixedSize, dspBlocks);
        if (!blocks)
            return ENGINE_ERR_FILE_LOAD;
        readDspCoefficients(blocks, sub);
    }
    return ENGINE_OK;
}

/// The main header's fields.
struct MainHeader {
    int version = 0;
    std::uint32_t versionField = 0;
    std::uint64_t base = 0; ///< where the sub-sound headers start
    std::int32_t count = 0;
    std::uint64_t headerSize = 0;
    std::uint64_t dataSize = 0;
    std::uint32_t flags = 0;
};

EngineResult readMainHeader(const ByteSource& source, MainHeader& h)
{
    std::uint8_t main[0x18];
    if (!source.read(0, main, sizeof main))
        return ENGINE_ERR_FILE_LOAD;
    h.version = main[3] == '4' ? 4 : 3;
    h.versionField = readU32(main + 0x10);
    if (h.version == 4 ? h.versionField != kVersion40
                       : h.versionField != kVersion30 && h.versionField != kVersion31)
        return ENGINE_ERR_FORMAT;
    h.base = h.version == 4 ? 0x30 : 0x18;
    h.count = static_cast<std::int32_t>(readU32(main + 0x04));
    h.headerSize = readU32(main + 0x08);
    h.dataSize = readU32(main + 0x0C);
    h.flags = readU32(main + 0x14);
    return ENGINE_OK;
}

} // namespace

FsbClaim probeFsb3Or4(const ByteSource& source)
{
    MainHeader h;
    if (readMainHeader(source, h) != ENGINE_OK || h.count <= 0)
        return {};
    const std::uint64_t headers = h.base + h.headerSize;
    return {headers, headers + h.dataSize};
}

EngineResult readFsb3Or4(const ByteSource& source, const BankPlace& place, BankInfo& out)
{
    const std::uint64_t fileSize = source.size();
    MainHeader h;
    if (const EngineResult result = readMainHeader(source, h); result != ENGINE_OK)
        return result;
    const int version = h.version;
    const std::uint32_t versionField = h.versionField;
    const std::uint64_t base = h.base;
    const std::int32_t count = h.count;
    const std::uint64_t headerSize = h.headerSize;
    const std::uint32_t flags = h.flags;
    const std::uint64_t fixedSize = fullHeaderFixedSize(versionField);
    const bool basicHeaders = (flags & kFlagBasicHeaders) != 0;

    if (count < 0 || base + headerSize > fileSize)
        return ENGINE_ERR_FILE_LOAD;
    // The smallest header is 8 bytes, so the count cannot outgrow the header area.
    if (count > 0 && fixedSize + (std::uint64_t(count) - 1) * kBasicHeaderSize > headerSize)
        return ENGINE_ERR_FILE_LOAD;

    BufferedReader in(source, base + headerSize);
    const std::size_t before = out.subSounds.size();
    out.subSounds.reserve(before + static_cast<std::size_t>(count));
    SubSoundInfo first; // what basic headers leave out
    std::uint64_t pos = 0;
    std::uint64_t data = base + headerSize;
    std::uint64_t previous = data;
    for (std::int32_t i = 0; i < count; ++i) {
        SubSoundInfo sub;
        std::uint64_t size = 0;
        std::uint64_t storedSize = 0;
        const EngineResult result = basicHeaders && i > 0
            ? readBasicHeader(in, base + pos, headerSize - pos, first, sub, size, storedSize)
            : readFullHeader(
                in, base + pos, headerSize - pos, versionField, version, sub, size, storedSize);
        if (result != ENGINE_OK) {
            out.subSounds.truncate(before);
            return result;
        }
        pos += size;

        sub.bankVersion = version;
        sub.bankFlags = flags;
        sub.mpegPadding = mpegFramePadding(version, flags);
        sub.bigEndian = (flags & kFlagBigEndianPcm) != 0;
        sub.pcm8Signed = sub.codec == Codec::Pcm8 && !(sub.mode & kModeUnsigned);
        sub.channelsStoredWhole = (flags & kFlagChannelsWhole) != 0;
        sub.imaMultichannelLayout = sub.codec == Codec::ImaAdpcm
            && (sub.channels > 2 || (sub.mode & kModeMultichannel) != 0);

        std::uint64_t start;
        if (sub.mode & kModeDuplicate) {
            start = previous;
        } else {
            start = data;
            previous = data;
            data += storedSize;
            if (flags & kFsb4FlagAlign32)
                data = (data + 31) & ~std::uint64_t{31};
        }
        sub.dataOffset = start;
        sub.dataSize = start < fileSize ? std::min(storedSize, fileSize - start) : 0;
        if (i == 0)
            first = sub;
        place.apply(sub);
        out.subSounds.push_back(sub);
    }
    if (out.version == 0) {
        out.version = version;
        out.versionField = versionField;
        out.flags = flags;
    }
    return ENGINE_OK;
}

} // namespace cve
