/*
 * Rebuilds Vorbis setup headers and picks encoder settings from tables keyed by CRC. A setup entry
 * names a list of book pieces and a final piece. vorbisSetupPacket bit-packs these after an
 * eight-byte header, and findVorbisSetup pairs the packet with the entry's block sizes. Encoder
 * runs give quality ranges in thousandths, which become a float quality at their middle or are
 * clamped into the closest run's range.
 */
#include "codecs/vorbis_setup.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cve {

namespace {

float gridQuality(int thousandths)
{
    // Thousandths to quality: 450 gives 0.45f.
    return static_cast<float>(thousandths / 1000.0);
}

VorbisEncoderSetting settingOf(const VorbisEncoderRun& run, int thousandths)
{
    return {run.crc, run.channels, run.rate, gridQuality(thousandths)};
}

int middleOf(const VorbisEncoderRun& run)
{
    // Integer division truncates: a run of 400 to 601 gives 500.
    return (run.firstThousandths + run.lastThousandths) / 2;
}

/// The first run of `runs` that makes `crc`, one at `rate` when there is one; null if none.
const VorbisEncoderRun* runOf(
    std::span<const VorbisEncoderRun> runs, std::uint32_t crc, std::uint32_t rate)
{
    const VorbisEncoderRun* found = nullptr;
    for (const VorbisEncoderRun& run : runs) {
        // A later run replaces the first match only when it has the asked rate and the kept one
        // does not. With runs of the same crc at 44100 and then 48000, asking for 48000 picks the
        // second.
        if (run.crc == crc && (found == nullptr || (run.rate == rate && found->rate != rate)))
            found = &run;
    }
    return found;
}

} // namespace

const VorbisSetupEntry* findVorbisSetupEntry(std::uint32_t crc)
{
    const auto table = vorbisSetupTable();
    // lower_bound needs the table sorted by ascending crc; with duplicate crcs the first is found.
    const auto it = std::lower_bound(table.begin(), table.end(), crc,
        [](const VorbisSetupEntry& e, std::uint32_t c) { return e.crc < c; });
    return it != table.end() && it->crc == crc ? &*it : nullptr;
}

std::vector<std::uint8_t> vorbisSetupPacket(const VorbisSetupEntry& entry)
{
    const auto bits = vorbisSetupBits();
    const auto books = vorbisSetupBooks();
    const auto lists = vorbisSetupBookLists().subspan(entry.firstBook, entry.books);
    // The 64 counts the header bytes pushed below: type 5, the six signature letters and the book
    // count minus one.
    std::size_t total = 64 + entry.rest.bits;
    for (const std::uint16_t book : lists)
        total += books[book].bits;
    std::vector<std::uint8_t> out
        = {5, 'v', 'o', 'r', 'b', 'i', 's', static_cast<std::uint8_t>(entry.books - 1)};
    // The extra byte is room for the one append pushes past the end before trimming.
    out.reserve((total + 7) / 8 + 1);
    std::size_t at = 64; // bits written
    // Pieces start at a byte's first bit and are 0 past their end, so each byte is laid over
    // the free bits of the last one written and the next.
    const auto append = [&](const VorbisSetupPiece& piece) {
        const std::uint8_t* from = bits.data() + piece.offset;
        const std::size_t bytes = (piece.bits + 7) / 8;
        // At at = 70, shift is 6: each source byte ORs its low two bits into the last output byte
        // and pushes its upper six. A 10-bit piece pushes two bytes, taking out from 9 to 11; at
        // becomes 80, and the resize trims out back to 10, dropping a byte that holds only the
        // piece's zero tail.
        const unsigned shift = at & 7;
        for (std::size_t i = 0; i < bytes; ++i) {
            if (shift == 0) {
                out.push_back(from[i]);
            } else {
                out.back() = static_cast<std::uint8_t>(out.back() | (from[i] << shift));
                out.push_back(static_cast<std::uint8_t>(from[i] >> (8 - shift)));
            }
        }
        at += piece.bits;
        out.resize((at + 7) / 8);
    };
    for (const std::uint16_t book : lists)
        append(books[book]);
    append(entry.rest);
    return out;
}

std::optional<VorbisSetupPacket> findVorbisSetup(std::uint32_t crc)
{
    const VorbisSetupEntry* entry = findVorbisSetupEntry(crc);
    if (entry == nullptr)
        return std::nullopt;
    return VorbisSetupPacket{vorbisSetupPacket(*entry), entry->blocksizes};
}

std::optional<VorbisEncoderSetting> vorbisEncoderSettingFor(std::uint32_t crc, std::uint32_t rate)
{
    const VorbisEncoderRun* found = runOf(vorbisEncoderRuns(), crc, rate);
    if (found == nullptr)
        return std::nullopt;
    return settingOf(*found, middleOf(*found));
}

std::optional<float> vorbisSetupQuality(std::uint32_t crc, std::uint32_t rate)
{
    const VorbisEncoderRun* found = runOf(vorbisRuleRuns(), crc, rate);
    if (found == nullptr)
        return std::nullopt;
    return gridQuality(middleOf(*found));
}

std::optional<VorbisEncoderSetting> pickVorbisEncoderSetting(
    int channels, std::uint32_t rate, float quality)
{
    if (channels < 1 || channels > 2)
        return std::nullopt;
    constexpr std::uint32_t kRates[] = {32000, 44100, 48000};
    std::uint32_t target = kRates[0];
    // Strict < keeps the earlier rate on a tie: for 38050, 32000 and 44100 are both 6050 away, and
    // 32000 stays.
    for (const std::uint32_t r : kRates) {
        if (std::labs(static_cast<long>(r) - static_cast<long>(rate))
            < std::labs(static_cast<long>(target) - static_cast<long>(rate)))
            target = r;
    }
    // A NaN or infinite quality falls back to 500; otherwise 0.7 gives 700.
    const int wanted = std::isfinite(quality)
        ? static_cast<int>(std::lround(std::clamp(quality, 0.0f, 1.0f) * 1000.0f))
        : 500;
    const VorbisEncoderRun* best = nullptr;
    int bestDistance = 0;
    for (const VorbisEncoderRun& run : vorbisEncoderRuns()) {
        if (!run.inEngineTable || run.channels != channels || run.rate != target)
            continue;
        // The distance is zero inside a run's range: 700 against 400 to 600 is 100. Among equal
        // distances the first run stays.
        const int distance = wanted < run.firstThousandths ? run.firstThousandths - wanted
            : wanted > run.lastThousandths                 ? wanted - run.lastThousandths
                                                           : 0;
        if (best == nullptr || distance < bestDistance) {
            best = &run;
            bestDistance = distance;
        }
    }
    if (best == nullptr)
        return std::nullopt;
    // The wanted quality is pulled into the chosen run's range: 700 in 400 to 600 becomes 600.
    return settingOf(
        *best, std::clamp(wanted, int{best->firstThousandths}, int{best->lastThousandths}));
}

} // namespace cve
