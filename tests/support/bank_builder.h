// Writers of small FSB3, FSB4 and FSB5 banks for tests. Every field has a plain default;
// a test sets what it is about and may overwrite the bytes afterwards to damage them.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/fsb5_ids.h"

namespace cvetest {

using Bytes = std::vector<std::uint8_t>;

// Writes small FSB3/FSB4 and FSB5 banks, and a RIFF "FEV " container holding FSB5 banks, into byte
// vectors for tests. The put helpers append little-endian values and the set helpers overwrite
// them in place, so a builder can write a size field first and patch it later. getU32 reads a
// value back. buildFsb4 and buildFsb5 each build their headers, names and data in separate
// vectors, then write the main header from those sizes and concatenate everything. buildFev embeds
// FSB5 banks that were built earlier. Through FevLayout it reports where the banks and the table
// landed, so tests can damage them.
inline void putU16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void putU32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
inline void putU64(Bytes& b, std::uint64_t v)
{
    putU32(b, static_cast<std::uint32_t>(v));
    putU32(b, static_cast<std::uint32_t>(v >> 32));
}
// The bytes at at..at+3 must already exist; operator[] does not grow the vector.
inline void setU32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void setU16(Bytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Reads with operator[], so at+3 must be inside b.
inline std::uint32_t getU32(const Bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} | (std::uint32_t{b[at + 1]} << 8) | (std::uint32_t{b[at + 2]} << 16)
        | (std::uint32_t{b[at + 3]} << 24);
}

/// `count` little-endian s16 values, a simple ramp unless given.
inline Bytes pcm16Ramp(std::size_t count, int start = -1000, int step = 37)
{
    Bytes b;
    for (std::size_t i = 0; i < count; ++i)
        putU16(b, static_cast<std::uint16_t>(static_cast<std::int16_t>(start + step * int(i))));
    return b;
}

/// 16 big-endian s16 coefficients then 14 state bytes: one channel's 0x2E-byte DSP block.
inline Bytes dspBlock(std::int16_t first = 1)
{
    Bytes b;
    for (int i = 0; i < 16; ++i) {
        // With first = 1 the block starts 00 01 00 02. The 16 coefficients fill 32 bytes, and the
        // resize adds the 14 zero state bytes.
        const auto v = static_cast<std::uint16_t>(first + i);
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v));
    }
    b.resize(0x2E, 0);
    return b;
}

// ---- FSB3 / FSB4 ----

constexpr std::uint32_t kFsb30 = 0x00030000;
// Mode bits written at 0x30 of a full header. Of these, buildFsb4 itself only looks at
// kModeDuplicate.
constexpr std::uint32_t kFsb31 = 0x00030001;
constexpr std::uint32_t kFsb40 = 0x00040000;

constexpr std::uint32_t kModeLoopOff = 0x01;
constexpr std::uint32_t kModeBits8 = 0x08;
constexpr std::uint32_t kModeBits16 = 0x10;
constexpr std::uint32_t kModeMono = 0x20;
constexpr std::uint32_t kModeStereo = 0x40;
constexpr std::uint32_t kModeUnsigned = 0x80;
constexpr std::uint32_t kModeSigned = 0x100;
constexpr std::uint32_t kModeMpeg = 0x200;
constexpr std::uint32_t kModeDuplicate = 0x8000;
constexpr std::uint32_t kModeBits32 = 0x00200000;
constexpr std::uint32_t kModeIma = 0x00400000;
constexpr std::uint32_t kModeVag = 0x00800000;
constexpr std::uint32_t kModeXma = 0x01000000;
constexpr std::uint32_t kModeGcAdpcm = 0x02000000;
constexpr std::uint32_t kModeMultichannel = 0x04000000;
constexpr std::uint32_t kModeCelt = 0x08000000;

struct Fsb4Sub {
    std::string name; ///< up to 30 bytes are written; 30 leaves no NUL
    std::uint32_t frames = 0;
    std::uint32_t mode = kModeBits16 | kModeSigned | kModeMono;
    std::int32_t rate = 44100;
    std::uint16_t channels = 1;
    Bytes data; ///< written to the data area (nothing for a DUPLICATE entry)
    Bytes extra; ///< after the fixed header (full) or after the 8 bytes (basic)
    std::optional<std::uint32_t> dataSizeField; ///< default: data.size()
    std::optional<std::uint16_t> headerSizeField; ///< default: fixed size + extra
};

struct Fsb4Bank {
    std::uint32_t version = kFsb40; ///< kFsb30 / kFsb31 write the magic FSB3
    std::uint32_t flags = 0; ///< 0x02: sub-sounds after the first get basic headers
    std::uint16_t fullHeaderSize = 0; ///< 0: 0x40 for 3.0, else 0x50
    std::vector<Fsb4Sub> subs;
};

inline std::size_t fsb4MainHeaderSize(const Fsb4Bank& bank)
{
    // Versions below kFsb40 (FSB3) get the 0x18-byte main header, FSB4 the 0x30-byte one.
    return bank.version >= kFsb40 ? 0x30 : 0x18;
}

inline Bytes buildFsb4(const Fsb4Bank& bank)
{
    // 3.1 also gets 0x50. An explicit size below 0x40 is not allowed, because the fields written
    // below reach 0x40.
    const std::uint16_t fixed = bank.fullHeaderSize
        ? bank.fullHeaderSize
        : static_cast<std::uint16_t>(bank.version == kFsb30 ? 0x40 : 0x50);
    Bytes headers;
    for (std::size_t i = 0; i < bank.subs.size(); ++i) {
        const Fsb4Sub& s = bank.subs[i];
        const std::uint32_t size = s.dataSizeField.value_or(std::uint32_t(s.data.size()));
        // Flag 0x02 gives every sub after the first an 8-byte basic header (frames, size); its
        // extra still follows.
        if ((bank.flags & 0x02) && i > 0) {
            putU32(headers, s.frames);
            putU32(headers, size);
        } else {
            const std::size_t at = headers.size();
            // Zero-filled, so a name shorter than 30 bytes is NUL-ended, and bytes from 0x40 up to
            // a larger fixed size stay zero.
            headers.resize(at + fixed, 0);
            setU16(headers, at,
                s.headerSizeField.value_or(static_cast<std::uint16_t>(fixed + s.extra.size())));
            std::memcpy(&headers[at + 2], s.name.data(), std::min<std::size_t>(s.name.size(), 30));
            setU32(headers, at + 0x20, s.frames);
            setU32(headers, at + 0x24, size);
            setU32(headers, at + 0x28, 0);
            // Loop start 0 and loop end frames-1; zero frames gives loop end 0 rather than
            // wrapping.
            setU32(headers, at + 0x2C, s.frames ? s.frames - 1 : 0);
            setU32(headers, at + 0x30, s.mode);
            setU32(headers, at + 0x34, static_cast<std::uint32_t>(s.rate));
            setU16(headers, at + 0x38, 255);
            setU16(headers, at + 0x3A, 128);
            setU16(headers, at + 0x3C, 128);
            setU16(headers, at + 0x3E, s.channels);
        }
        headers.insert(headers.end(), s.extra.begin(), s.extra.end());
    }

    Bytes data;
    // The file offset where the data area begins, needed to align on file offsets for flag 0x40.
    const std::size_t dataBase = fsb4MainHeaderSize(bank) + headers.size();
    for (std::size_t i = 0; i < bank.subs.size(); ++i) {
        const Fsb4Sub& s = bank.subs[i];
        // A basic header has no mode, so the first sub's mode decides whether later ones are
        // duplicates.
        const std::uint32_t mode = (bank.flags & 0x02) && i > 0 ? bank.subs[0].mode : s.mode;
        if (mode & kModeDuplicate)
            continue; // shares the previous entry's data
        data.insert(data.end(), s.data.begin(), s.data.end());
        // Example: FSB4 with one full header gives dataBase 0x30+0x50 = 0x80; 10 data bytes are
        // padded to reach offset 0xA0.
        if (bank.flags & 0x40)
            while ((dataBase + data.size()) % 32 != 0)
                data.push_back(0);
    }

    // 3.0 and 3.1 write the magic FSB3.
    Bytes out{'F', 'S', 'B', static_cast<std::uint8_t>(bank.version >= kFsb40 ? '4' : '3')};
    putU32(out, static_cast<std::uint32_t>(bank.subs.size()));
    putU32(out, static_cast<std::uint32_t>(headers.size()));
    putU32(out, static_cast<std::uint32_t>(data.size()));
    putU32(out, bank.version);
    putU32(out, bank.flags);
    // Magic plus five fields is exactly 0x18 bytes, so FSB3 gets no padding and FSB4 gets zeros up
    // to 0x30.
    out.resize(fsb4MainHeaderSize(bank), 0);
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// ---- FSB5 ----

struct Fsb5Chunk {
    std::uint32_t type = 0;
    Bytes payload;
};

struct Fsb5Sub {
    std::string name;
    std::uint32_t rateIndex = 8; ///< 44100 Hz
    std::uint32_t channelCode = 0; ///< 0 → 1, 1 → 2, 2 → 6, 3 → 8 channels
    std::uint64_t frames = 0;
    Bytes data; ///< padded to 32 bytes in the data area
    std::vector<Fsb5Chunk> chunks;
};

struct Fsb5Bank {
    std::uint32_t version = 1; ///< 0: 0x40-byte main header
    std::uint32_t codec = fsb5::kCodecPcm16;
    std::uint32_t flags = 0;
    bool names = true;
    std::vector<Fsb5Sub> subs;
};

inline Fsb5Chunk fsb5U32Chunk(std::uint32_t type, std::uint32_t value)
{
    // Payload is the four little-endian bytes of value.
    Fsb5Chunk c{type, {}};
    putU32(c.payload, value);
    return c;
}

inline Bytes buildFsb5(const Fsb5Bank& bank)
{
    // Version 1 writes a flags field and ends the main header at 0x3C; other versions leave zeros
    // to 0x40.
    const std::size_t base = bank.version == 1 ? 0x3C : 0x40;
    Bytes headers;
    std::uint64_t offset = 0;
    for (const Fsb5Sub& s : bank.subs) {
        // Example: rate index 8, channel code 1, offset 64, 10 frames gives 0x130 | (10<<34). Bit
        // 0 is set only when chunks follow. Frame counts above 30 bits are lost in the shift.
        std::uint64_t packed = (s.chunks.empty() ? 0 : 1) | (std::uint64_t{s.rateIndex & 0xF} << 1)
            | (std::uint64_t{s.channelCode & 3} << 5) | ((offset / 32) << 7) | (s.frames << 34);
        putU64(headers, packed);
        for (std::size_t c = 0; c < s.chunks.size(); ++c) {
            const Fsb5Chunk& chunk = s.chunks[c];
            const std::uint32_t more = c + 1 < s.chunks.size() ? 1 : 0;
            // Bit 0 is set on every chunk but the last. Example: a 4-byte payload of type 2 as the
            // last chunk gives 8 | (2<<25) = 0x04000008.
            putU32(headers, more | (std::uint32_t(chunk.payload.size()) << 1) | (chunk.type << 25));
            headers.insert(headers.end(), chunk.payload.begin(), chunk.payload.end());
        }
        // Uses the same rounding as the data loop below. Example: 33 bytes advance the offset by
        // 64, and empty data does not advance it.
        offset += (s.data.size() + 31) / 32 * 32;
    }

    Bytes names;
    if (bank.names && !bank.subs.empty()) {
        Bytes strings;
        for (const Fsb5Sub& s : bank.subs) {
            // Offsets count from the start of the names table, past the 4-byte-per-sub offset
            // array. When names are off or there are no subs, the table is empty.
            putU32(names, static_cast<std::uint32_t>(4 * bank.subs.size() + strings.size()));
            strings.insert(strings.end(), s.name.begin(), s.name.end());
            strings.push_back(0);
        }
        names.insert(names.end(), strings.begin(), strings.end());
    }
    // The data area starts 32-aligned, as in banks the tool writes.
    while ((base + headers.size() + names.size()) % 32 != 0)
        (bank.names ? names : headers).push_back(0);

    Bytes data;
    for (const Fsb5Sub& s : bank.subs) {
        data.insert(data.end(), s.data.begin(), s.data.end());
        // Each sub is padded separately, matching the offsets packed above. A sub with no data
        // takes no space and shares the next sub's offset.
        data.resize((data.size() + 31) / 32 * 32, 0);
    }

    Bytes out{'F', 'S', 'B', '5'};
    putU32(out, bank.version);
    putU32(out, static_cast<std::uint32_t>(bank.subs.size()));
    putU32(out, static_cast<std::uint32_t>(headers.size()));
    putU32(out, static_cast<std::uint32_t>(names.size()));
    putU32(out, static_cast<std::uint32_t>(data.size()));
    putU32(out, bank.codec);
    putU32(out, 0);
    // The flags field is written only for version 1; other versions get zeros there from the
    // resize.
    if (bank.version == 1)
        putU32(out, bank.flags);
    out.resize(base, 0);
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), names.begin(), names.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// ---- Authoring-tool .bank (RIFF "FEV ") ----

struct FevBank {
    // At 0x28 or below, table entries hold only an offset (4 bytes); above, they hold offset and
    // size (8 bytes).
    std::uint32_t formatVersion = 0x8C;
    std::vector<Bytes> fsb5s; ///< each placed 32-aligned in the "SND " chunk
    bool table = true; ///< write the "SNDH" table inside the project list
    bool soundChunk = true;
};

/// Offsets of the FSB5 banks in what buildFev writes, for tests that edit the table.
struct FevLayout {
    std::size_t tableEntries = 0; ///< file offset of the first table entry
    std::vector<std::size_t> fsb5Offsets;
    // Where "SND " starts, or would start when it is not written.
    std::size_t soundChunk = 0;
};

inline void putTag(Bytes& b, const char* tag)
{
    // Copies exactly four characters, so tag needs at least four.
    b.insert(b.end(), tag, tag + 4);
}

inline Bytes buildFev(const FevBank& bank, FevLayout* layout = nullptr)
{
    const bool offsetsOnly = bank.formatVersion <= 0x28;
    const std::size_t entry = offsetsOnly ? 4 : 8;
    Bytes out;
    out.reserve(256); // also keeps GCC 12 from a false -Wstringop-overflow on the first insert
    putTag(out, "RIFF");
    // Patched at the end to the total size minus 8.
    putU32(out, 0); // set below
    putTag(out, "FEV ");
    putTag(out, "FMT ");
    // The FMT chunk body is 8 bytes: the format version twice.
    putU32(out, 8);
    putU32(out, bank.formatVersion);
    putU32(out, bank.formatVersion);
    // The project list: one unrelated chunk, then the table.
    const std::size_t tableSize = 4 + entry * bank.fsb5s.size();
    putTag(out, "LIST");
    // The size counts "PROJ", the 12-byte EVNT chunk and, with a table, the SNDH header plus its
    // body. Example: two banks at 0x8C give a tableSize of 20 and a LIST size of 44.
    putU32(out, static_cast<std::uint32_t>(4 + 8 + 4 + (bank.table ? 8 + tableSize : 0)));
    putTag(out, "PROJ");
    putTag(out, "EVNT");
    putU32(out, 4);
    putU32(out, 0x12345678);
    std::size_t tableAt = 0;
    if (bank.table) {
        putTag(out, "SNDH");
        putU32(out, static_cast<std::uint32_t>(tableSize));
        // A 4-byte word comes before the entries, and tableSize counts it.
        putU32(out, 0x00080003);
        tableAt = out.size();
        // Entries are zeroed here and filled once the bank offsets are known.
        out.resize(out.size() + entry * bank.fsb5s.size(), 0);
    }
    const std::size_t soundAt = out.size();
    std::vector<std::size_t> offsets;
    if (bank.soundChunk) {
        putTag(out, "SND ");
        putU32(out, 0);
        // Aligns on file offsets, so padding may also come after the SND header before the first
        // bank.
        for (const Bytes& fsb : bank.fsb5s) {
            while (out.size() % 32 != 0)
                out.push_back(0);
            offsets.push_back(out.size());
            out.insert(out.end(), fsb.begin(), fsb.end());
        }
        // The SND size leaves out its 8-byte header and the RIFF pad byte added after it.
        setU32(out, soundAt + 4, static_cast<std::uint32_t>(out.size() - soundAt - 8));
        if (out.size() % 2)
            out.push_back(0);
    }
    // Without a SND chunk there are no offsets, so the table's entries stay zero.
    for (std::size_t i = 0; i < offsets.size() && bank.table; ++i) {
        setU32(out, tableAt + i * entry, static_cast<std::uint32_t>(offsets[i]));
        if (!offsetsOnly)
            setU32(out, tableAt + i * entry + 4, static_cast<std::uint32_t>(bank.fsb5s[i].size()));
    }
    setU32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    if (layout)
        *layout = {tableAt, offsets, soundAt};
    return out;
}

} // namespace cvetest
