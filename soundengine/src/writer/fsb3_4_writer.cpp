// FSB3 and FSB4 rebuilt: the headers keep their sizes; a replaced sub-sound's header gets
// its new length, data size and loop (and DSP coefficients), the data stays in header
// order, aligned as the bank's flags say, and the main header's data size follows.
#include <algorithm>

#include "bank/byte_order.h"
#include "bank/fsb3_4_modes.h"
#include "writer/rebuild.h"

namespace cve {
namespace {

using namespace fsb34;

// One sub-sound header as walked: `at` and `size` place it in the header area, `frames`,
// `dataSize` and `mode` are the values it holds, and `dataStart` is filled in later by
// rebuildFsb3Or4 from the data sizes, taken in header order.
struct Header {
    std::uint64_t at = 0; ///< in the header area
    std::uint64_t size = 0;
    // Set for every header after the first when the bank's basic-headers flag is on; such a header
    // holds only its frame count and data size and takes the first header's mode.
    bool basic = false;
    std::uint64_t frames = 0;
    std::uint64_t dataSize = 0;
    std::uint32_t mode = 0;
    std::uint64_t dataStart = 0; ///< from the bank's start
};

/// Walks the headers as the reader does; false when one runs past the area.
bool walkHeaders(const std::vector<std::uint8_t>& area, std::uint32_t count, bool basicHeaders,
    std::uint64_t fixedSize, std::vector<Header>& out)
{
    // Offset in `area` of the next header. Each accepted header keeps it at or below
    // `area.size()`, so `left` below cannot wrap.
    std::uint64_t pos = 0;
    std::uint16_t channels = 0;
    std::uint32_t firstMode = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        Header h;
        h.at = pos;
        const std::uint64_t left = area.size() - pos;
        const std::uint8_t* p = area.data() + pos;
        // A basic header is kBasicHeaderSize bytes plus extra room: one kDspBlockSize per channel
        // of the first header for DSP ADPCM, or, for XMA, 16 bytes plus the u32 at 0x14 when the
        // area still holds it.
        if (basicHeaders && i > 0) {
            if (left < kBasicHeaderSize)
                return false;
            h.basic = true;
            h.frames = readU32(p);
            h.dataSize = readU32(p + 4);
            h.mode = firstMode;
            h.size = kBasicHeaderSize;
            if (codecFromMode(h.mode, 4) == Codec::DspAdpcm)
                h.size += kDspBlockSize * channels;
            else if (codecFromMode(h.mode, 4) == Codec::Xma)
                h.size += left >= 0x18 ? 16 + std::uint64_t{readU32(p + 0x14)} : 16;
        } else {
            if (left < fixedSize)
                return false;
            h.size = readU16(p);
            // A stored size below the fixed part would put the fields read next inside the
            // following header, so the bank is refused.
            if (h.size < fixedSize)
                return false;
            h.frames = readU32(p + 0x20);
            h.dataSize = readU32(p + 0x24);
            h.mode = readU32(p + 0x30);
            // Only the first full header's mode and channel count are kept, because the basic
            // headers after it reuse them.
            if (i == 0) {
                firstMode = h.mode;
                channels = readU16(p + 0x3E);
            }
        }
        // Checked after both branches, so the extra DSP or XMA room of a basic header must fit as
        // well.
        if (h.size > left)
            return false;
        pos += h.size;
        out.push_back(h);
    }
    return true;
}

void patchHeader(
    std::uint8_t* h, const Header& header, std::uint64_t fixedSize, const EncodedSound& sound)
{
    // A basic header starts with frames at 0 and data size at 4; a full header keeps them at 0x20
    // and 0x24.
    const std::uint64_t frameField = header.basic ? 0 : 0x20;
    putU32(h + frameField, static_cast<std::uint32_t>(sound.frames));
    putU32(h + frameField + 4, static_cast<std::uint32_t>(sound.data.size()));
    const std::uint64_t dspAt = header.basic ? kBasicHeaderSize : fixedSize;
    // An empty `dspBlocks` copies nothing, so the old coefficients stay.
    std::copy(sound.dspBlocks.begin(), sound.dspBlocks.end(), h + dspAt); // room checked
    // A basic header has no rate or loop fields, so nothing more is written.
    if (header.basic)
        return;
    // A rate of 0 keeps the sub-sound's stored rate.
    if (sound.rate != 0)
        putU32(h + 0x34, sound.rate);
    std::uint64_t start = readU32(h + 0x28);
    std::uint64_t end = readU32(h + 0x2C);
    if (start == 0 && end == 0)
        return; // no loop stored
    // With old frames 1000, a loop of 0..999 and 500 new frames, the loop becomes 0..499. A loop
    // of 600..900 starts past the new end, so it is cleared to 0..0.
    if (!loopForNewLength(header.frames, sound.frames, start, end))
        start = end = 0;
    putU32(h + 0x28, static_cast<std::uint32_t>(start));
    putU32(h + 0x2C, static_cast<std::uint32_t>(end));
}

} // namespace

bool rebuildFsb3Or4(const ByteSource& source, std::uint64_t offset,
    const LocalReplacements& replacements, OutputPlan& out, RebuildError& error)
{
    std::uint8_t fixed[0x18];
    if (!source.read(offset, fixed, sizeof fixed))
        return cannotRebuild(error, offset, "its header cannot be read");
    // A fourth magic byte of '4' selects FSB4, with a 0x30-byte main header; any other value is
    // handled as FSB3, with 0x18 bytes.
    const bool fsb4 = fixed[3] == '4';
    const std::uint64_t base = fsb4 ? 0x30 : 0x18;
    const std::uint32_t count = readU32(fixed + 0x04);
    const std::uint64_t headerSize = readU32(fixed + 0x08);
    const std::uint64_t dataSize = readU32(fixed + 0x0C);
    const std::uint32_t flags = readU32(fixed + 0x14);
    // The size of a full header's fixed part comes from the u32 at 0x10; a header shorter than
    // this is refused by walkHeaders.
    const std::uint64_t fixedSize = fullHeaderFixedSize(readU32(fixed + 0x10));
    const bool align = (flags & kFsb4FlagAlign32) != 0;

    std::vector<std::uint8_t> main(static_cast<std::size_t>(base));
    std::vector<std::uint8_t> area(static_cast<std::size_t>(headerSize));
    if (!source.read(offset, main.data(), main.size())
        || !source.read(offset + base, area.data(), area.size()))
        return cannotRebuild(error, offset, "its headers cannot be read");
    std::vector<Header> headers;
    if (!walkHeaders(area, count, (flags & kFlagBasicHeaders) != 0, fixedSize, headers))
        return cannotRebuild(error, offset, "its sub-sound headers run past their area");

    // Where each sub-sound's data starts, as the reader finds it.
    const std::uint64_t dataBegin = base + headerSize;
    // `data`, `previous` and `dataEnd` count from the bank's first byte, like `dataStart`.
    const std::uint64_t dataEnd = dataBegin + dataSize;
    std::uint64_t data = dataBegin;
    std::uint64_t previous = data;
    std::vector<std::size_t> owners; // the sub-sounds that own a block, in order
    for (std::size_t i = 0; i < headers.size(); ++i) {
        Header& h = headers[i];
        // A duplicate takes the start of the last sub-sound that owns data and does not move
        // `data`.
        if (h.mode & kModeDuplicate) {
            h.dataStart = previous;
            continue;
        }
        h.dataStart = previous = data;
        data += h.dataSize;
        // Checked before padding is added, so the padding after the last block need not fit inside
        // the data area.
        if (data > dataEnd)
            return cannotRebuild(error, offset,
                "the data sizes of its sub-sounds add up to more than its data area holds");
        owners.push_back(i);
        // Alignment is to 32 bytes from the bank's start. For example, data at 0x80 with 50 bytes
        // ends at 0xB2, and the next block starts at 0xC0.
        if (align)
            data = (data + 31) / 32 * 32;
    }

    for (const auto& [index, sound] : replacements) {
        if (index >= headers.size())
            return cannotRebuild(error, offset, "a replaced sub-sound is not in it");
        for (std::size_t other = 0; other < headers.size(); ++other) {
            // Any other header with the same start, such as a duplicate pointing at this data,
            // would also read the new bytes, so the replacement is refused.
            if (other != index && headers[other].dataStart == headers[index].dataStart) {
                error = {ENGINE_ERR_INVALID_ARGUMENT,
                    "sub-sound " + std::to_string(index) + " shares its data with sub-sound "
                        + std::to_string(other)
                        + " of the same bank, so it cannot be replaced alone"};
                return false;
            }
        }
        // Frames and data size go into 32-bit fields in patchHeader.
        if (sound->frames > 0xFFFFFFFFu || sound->data.size() > 0xFFFFFFFFu)
            return cannotRebuild(
                error, offset, "the new sound is too long for a 32-bit header field");
        // patchHeader writes no rate into a basic header, so a new rate would be lost.
        if (headers[index].basic && sound->rate != 0) {
            error = {ENGINE_ERR_INVALID_ARGUMENT,
                "sub-sound " + std::to_string(index)
                    + " takes its rate from the first sub-sound and cannot change it"};
            return false;
        }
        const std::uint64_t dspAt = headers[index].basic ? kBasicHeaderSize : fixedSize;
        // The coefficients are written at the end of the header's fixed part and must end inside
        // the header's stored size.
        if (!sound->dspBlocks.empty() && dspAt + sound->dspBlocks.size() > headers[index].size) {
            // Without its own coefficients the new sound would decode as noise.
            error = {ENGINE_ERR_FORMAT,
                "the header of sub-sound " + std::to_string(index)
                    + " has no room for the DSP coefficients of its new sound"};
            return false;
        }
        // The patch is made in place, and header sizes never change, so `at`, the main header's
        // header size and the data starts stay valid.
        patchHeader(area.data() + headers[index].at, headers[index], fixedSize, *sound);
    }

    OutputPlan blocks;
    std::uint64_t cursor = dataBegin;
    for (std::size_t k = 0; k < owners.size(); ++k) {
        const Header& h = headers[owners[k]];
        // Each owner's old block runs to the next owner's start, so a copied block keeps its old
        // padding; the last block runs to the end of the data area.
        const std::uint64_t end
            = k + 1 < owners.size() ? headers[owners[k + 1]].dataStart : dataEnd;
        if (const auto it = replacements.find(static_cast<std::uint32_t>(owners[k]));
            it != replacements.end()) {
            std::vector<std::uint8_t> bytes = it->second->data;
            if (align)
                bytes.resize(
                    static_cast<std::size_t>((cursor + bytes.size() + 31) / 32 * 32 - cursor), 0);
            cursor += bytes.size();
            blocks.add(std::move(bytes));
        } else {
            blocks.copy(offset + h.dataStart, end - h.dataStart);
            cursor += end - h.dataStart;
        }
    }
    // When no header owns data, because the bank has none or all are duplicates, the data area is
    // copied as it was.
    if (owners.empty()) {
        blocks.copy(offset + dataBegin, dataSize);
        cursor += dataSize;
    }
    // The main header stores the data size in 32 bits.
    if (cursor - dataBegin > 0xFFFFFFFFu)
        return cannotRebuild(error, offset, "its data would grow past 4 GiB");

    // Only the data size changes in the main header; the header area keeps its length.
    putU32(main.data() + 0x0C, static_cast<std::uint32_t>(cursor - dataBegin));
    out.add(std::move(main));
    out.add(std::move(area));
    out.append(std::move(blocks));
    return true;
}

} // namespace cve
