// Authoring-tool banks: RIFF with form "FEV ". The audio is one FSB5 (a few console games
// have several) inside the "SND " chunk; a "SNDH" table in the project data gives where each
// one starts. Banks of events, buses or strings only have no audio at all.
#include <algorithm>
#include <vector>

#include "bank/bank.h"
#include "bank/byte_order.h"
#include "bank/encryption.h"
#include "bank/fev_chunks.h"

namespace cve {
namespace {

using riff::Range;
using FevLayout = FevChunks;

/// The FSB5 banks the table lists, in its order, or nothing when it is missing or names
/// places that cannot hold one: outside the "SND " chunk, or overlapping each other.
std::vector<Range> tableEntries(const ByteSource& source, const FevLayout& layout)
{
    std::vector<Range> entries;
    if (!layout.hasTable || !layout.hasSound)
        return entries;
    const std::uint64_t length = layout.table.end - layout.table.begin;
    if (length < 8)
        return entries;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(length));
    if (!source.read(layout.table.begin, table.data(), table.size()))
        return entries;
    const bool offsetsOnly = !layout.tableHasSizes();
    const std::size_t stride = offsetsOnly ? 4 : 8;
    for (std::size_t at = 4; at + stride <= table.size(); at += stride) {
        const std::uint64_t offset = readU32(table.data() + at);
        if (offset < layout.sound.begin || offset >= layout.sound.end)
            return {};
        std::uint64_t size = 0;
        if (offsetsOnly) {
            // What the bank's own header claims; an encrypted one claims nothing readable,
            // and runs to the end of the chunk.
            size = probeFsb(source, offset).total;
            if (size == 0)
                size = layout.sound.end - offset;
        } else {
            size = readU32(table.data() + at + 4);
        }
        if (size == 0)
            return {};
        // A bank cut short keeps what the file still holds of its last FSB5.
        entries.push_back({offset, std::min(offset + size, layout.sound.end)});
    }
    std::vector<Range> sorted = entries;
    std::sort(sorted.begin(), sorted.end(), [](Range a, Range b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].begin < sorted[i - 1].end)
            return {};
    }
    return entries;
}

bool allZero(const ByteSource& source, Range range)
{
    std::uint8_t buffer[4096];
    for (std::uint64_t pos = range.begin; pos < range.end;) {
        const auto n
            = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, range.end - pos));
        if (!source.read(pos, buffer, n))
            return false;
        if (std::any_of(buffer, buffer + n, [](std::uint8_t b) { return b != 0; }))
            return false;
        pos += n;
    }
    return true;
}

bool hasFsb5Magic(const ByteSource& source, std::uint64_t offset)
{
    char magic[4];
    return source.read(offset, magic, 4) && std::equal(magic, magic + 4, "FSB5");
}

/// Whether the table names any place at all.
bool tableListsBanks(const ByteSource& source, const FevLayout& layout)
{
    if (!layout.hasTable)
        return false;
    for (std::uint64_t at = layout.table.begin + 4; at + 4 <= layout.table.end; at += 4) {
        std::uint8_t entry[4];
        if (!source.read(at, entry, sizeof entry) || readU32(entry) != 0)
            return true;
    }
    return false;
}

/// The layout of the file's chunks.
FevLayout layoutOf(const ByteSource& source)
{
    return fevChunksOf(source);
}

/// The first byte of `range` that is not zero, or its end.
std::uint64_t firstNonZero(const ByteSource& source, Range range)
{
    std::uint8_t buffer[256];
    for (std::uint64_t pos = range.begin; pos < range.end;) {
        const auto n
            = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, range.end - pos));
        if (!source.read(pos, buffer, n))
            return range.end;
        const auto* hit = std::find_if(buffer, buffer + n, [](std::uint8_t b) { return b != 0; });
        if (hit != buffer + n)
            return pos + static_cast<std::uint64_t>(hit - buffer);
        pos += n;
    }
    return range.end;
}

} // namespace

std::vector<std::vector<CipheredRange>> fevCipheredLayouts(const ByteSource& source)
{
    const FevLayout layout = layoutOf(source);
    std::vector<std::vector<CipheredRange>> layouts;
    const std::vector<Range> entries = tableEntries(source, layout);
    if (!entries.empty()) {
        std::vector<CipheredRange> ranges;
        for (const Range& entry : entries)
            ranges.push_back({entry.begin, entry.end});
        layouts.push_back(std::move(ranges));
    }
    if (!layout.hasSound)
        return layouts;
    // The FSB5 starts 32-byte aligned after the zero padding. Its first stored byte may be
    // zero too (a key starting with the magic's letters), so the place before is a choice.
    constexpr std::uint64_t kAlign = 32;
    constexpr std::uint64_t kFsb5HeaderSize = 0x3C;
    const std::uint64_t first = firstNonZero(source, layout.sound);
    const std::uint64_t at = first / kAlign * kAlign;
    for (const std::uint64_t place : {at, at - kAlign}) {
        if (place <= at && place >= layout.sound.begin
            && layout.sound.end - place >= kFsb5HeaderSize)
            layouts.push_back({CipheredRange{place, layout.sound.end}});
    }
    return layouts;
}

EngineResult readFevBank(const ByteSource& source, BankInfo& out)
{
    std::uint8_t riff[8];
    if (!source.read(0, riff, sizeof riff))
        return ENGINE_ERR_FILE_LOAD;
    const FevLayout layout = layoutOf(source);

    const std::vector<Range> entries = tableEntries(source, layout);
    bool encrypted = false;
    bool tableUsable = !entries.empty();
    for (const Range& entry : entries) {
        if (!hasFsb5Magic(source, entry.begin)) {
            encrypted = true;
            tableUsable = false;
        }
    }
    if (tableUsable) {
        for (const Range& entry : entries) {
            const EngineResult result
                = appendFsbBank(source, entry.begin, entry.end - entry.begin, Container::Bank, out);
            if (result != ENGINE_OK) {
                out = BankInfo{};
                return result;
            }
        }
        return ENGINE_OK;
    }
    out = BankInfo{};

    // No usable table: the FSB5 banks are what the "SND " chunk holds after its padding.
    // Without a sound chunk a table that lists banks means the file was cut short; one that
    // lists none is a bank of events or strings.
    if (!layout.hasSound)
        return tableListsBanks(source, layout) ? ENGINE_ERR_FILE_LOAD : ENGINE_ERR_NO_BANK;
    const EngineResult scanned
        = scanForBanks(source, layout.sound.begin, layout.sound.end, "5", Container::Bank, out);
    if (scanned == ENGINE_OK)
        return ENGINE_OK;
    out = BankInfo{};
    if (encrypted)
        return ENGINE_ERR_ENCRYPTED;
    if (layout.soundCut)
        return ENGINE_ERR_FILE_LOAD;
    return allZero(source, layout.sound) ? ENGINE_ERR_NO_BANK : ENGINE_ERR_ENCRYPTED;
}

} // namespace cve
