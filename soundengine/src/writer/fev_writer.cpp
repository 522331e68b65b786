// Authoring-tool .bank files rebuilt: each FSB5 stays where its table entry says; the
// RIFF size, the "SND " chunk's size (and the size of any list around it) and the table's
// sizes follow the new banks, and whatever comes after a grown or shrunk bank moves with it.
#include <algorithm>

#include "bank/byte_order.h"
#include "bank/fev_chunks.h"
#include "writer/rebuild.h"

namespace cve {
namespace {

std::int64_t roundUp(std::int64_t value, std::int64_t unit)
{
    const std::int64_t rest = ((value % unit) + unit) % unit;
    return rest == 0 ? value : value + (unit - rest);
}

} // namespace

bool rebuildFevBank(const ByteSource& source, std::vector<RebuiltFsb> fsbs,
    const std::vector<CipheredRange>& all, OutputPlan& out, RebuildError& error)
{
    std::uint8_t riff[8];
    if (!source.read(0, riff, sizeof riff)) {
        error = {ENGINE_ERR_FILE_LOAD, "the .bank file's header cannot be read"};
        return false;
    }
    const FevChunks fields = fevChunksOf(source);
    std::sort(fsbs.begin(), fsbs.end(),
        [](const RebuiltFsb& a, const RebuiltFsb& b) { return a.offset < b.offset; });
    for (const RebuiltFsb& fsb : fsbs) {
        if (!fields.hasSound || fsb.offset < fields.sound.begin
            || fsb.offset + fsb.oldSize > fields.sound.end) {
            error = {ENGINE_ERR_FILE_LOAD,
                "the sound bank at offset " + std::to_string(fsb.offset)
                    + " does not lie inside the .bank file's sound chunk"};
            return false;
        }
    }

    // The table's entries: an offset (and a size) per FSB5.
    std::vector<std::uint64_t> entryOffsets;
    std::vector<std::uint64_t> entryFields;
    const bool withSizes = fields.tableHasSizes();
    const std::uint64_t stride = withSizes ? 8 : 4;
    if (fields.hasTable) {
        for (std::uint64_t at = fields.table.begin + 4; at + stride <= fields.table.end;
             at += stride) {
            std::uint8_t entry[4];
            if (!source.read(at, entry, 4))
                break;
            entryFields.push_back(at);
            entryOffsets.push_back(readU32(entry));
        }
    }

    // Each bank's growth, made even (RIFF chunks keep their padding) or a multiple of 32
    // when another bank follows it in the chunk (each starts 32-aligned).
    std::vector<std::int64_t> shifts;
    std::int64_t total = 0;
    for (const RebuiltFsb& fsb : fsbs) {
        const bool followed = std::any_of(entryOffsets.begin(), entryOffsets.end(),
            [&](std::uint64_t o) { return o > fsb.offset && o < fields.sound.end; });
        const auto grown
            = static_cast<std::int64_t>(fsb.plan.size()) - static_cast<std::int64_t>(fsb.oldSize);
        shifts.push_back(roundUp(grown, followed ? 32 : 2));
        total += shifts.back();
    }
    auto movedBy = [&](std::uint64_t at) {
        std::int64_t by = 0;
        for (std::size_t i = 0; i < fsbs.size(); ++i)
            if (fsbs[i].offset < at)
                by += shifts[i];
        return by;
    };

    std::map<std::uint64_t, std::uint32_t> patches;
    auto patchSize = [&](std::uint64_t field) {
        std::uint8_t old[4];
        if (source.read(field, old, 4))
            patches[field] = static_cast<std::uint32_t>(readU32(old) + total);
    };
    patchSize(4);
    for (std::uint64_t field : fields.soundSizeFields)
        patchSize(field);
    for (std::size_t e = 0; e < entryOffsets.size(); ++e) {
        const std::uint64_t o = entryOffsets[e];
        patches[entryFields[e]] = static_cast<std::uint32_t>(o + movedBy(o));
        const auto fsb = std::find_if(
            fsbs.begin(), fsbs.end(), [o](const RebuiltFsb& f) { return f.offset == o; });
        if (withSizes && fsb != fsbs.end())
            patches[entryFields[e] + 4] = static_cast<std::uint32_t>(fsb->plan.size());
    }

    for (const CipheredRange& fsb : all) {
        const auto rebuilt = std::find_if(
            fsbs.begin(), fsbs.end(), [&](const RebuiltFsb& f) { return f.offset == fsb.begin; });
        const std::uint64_t begin = fsb.begin + static_cast<std::uint64_t>(movedBy(fsb.begin));
        out.markFsb(
            begin, begin + (rebuilt != fsbs.end() ? rebuilt->plan.size() : fsb.end - fsb.begin));
    }
    std::uint64_t at = 0;
    for (std::size_t i = 0; i < fsbs.size(); ++i) {
        RebuiltFsb& fsb = fsbs[i];
        const std::uint64_t size = fsb.plan.size();
        out.copyPatched(at, fsb.offset, patches);
        out.append(std::move(fsb.plan));
        out.zeros(static_cast<std::uint64_t>(
            static_cast<std::int64_t>(fsb.oldSize) + shifts[i] - static_cast<std::int64_t>(size)));
        at = fsb.offset + fsb.oldSize;
    }
    out.copyPatched(at, source.size(), patches);
    return true;
}

} // namespace cve
