// The file around the rebuilt FSB banks: a plain FSB file, an authoring-tool .bank, or a
// bank inside another file, which is written back into the room the old one took.
#include "writer/rebuild.h"

#include <algorithm>

#include "bank/byte_order.h"

namespace cve {
namespace {

constexpr std::size_t kCopyBufferSize = std::size_t{1} << 20;

/// Sub-sounds of one FSB bank of the file: the first index in the list and the count.
struct FsbPart {
    std::uint64_t offset = 0;
    Container container = Container::Fsb;
    std::size_t first = 0;
    std::size_t count = 0;
};

// Joins runs of consecutive sub-sounds that share a bankOffset into one part. `first` is the index
// of the run's first sub-sound in bank.subSounds.
std::vector<FsbPart> partsOf(const BankInfo& bank)
{
    std::vector<FsbPart> parts;
    std::size_t index = 0;
    for (const SubSoundInfo& sub : bank.subSounds) {
        if (parts.empty() || parts.back().offset != sub.bankOffset)
            parts.push_back({sub.bankOffset, sub.container, index, 0});
        ++parts.back().count;
        ++index;
    }
    return parts;
}

bool rebuildFsb(const ByteSource& source, const FsbPart& part, const LocalReplacements& local,
    RebuiltFsb& out, RebuildError& error)
{
    out.offset = part.offset;
    // A total of 0, or one that runs past the end of the file, refuses the bank before any header
    // is parsed.
    out.oldSize = probeFsb(source, part.offset).total;
    if (out.oldSize == 0 || out.oldSize > source.size() - part.offset) {
        error = {ENGINE_ERR_FILE_LOAD,
            "the sizes in the header of the bank at offset " + std::to_string(part.offset)
                + " do not add up to what the file holds"};
        return false;
    }
    char magic[4] = {};
    source.read(part.offset, magic, sizeof magic);
    // A fourth magic byte of '5' selects the FSB5 writer; anything else goes to the FSB3/FSB4
    // writer.
    return magic[3] == '5' ? rebuildFsb5(source, part.offset, local, out.plan, error)
                           : rebuildFsb3Or4(source, part.offset, local, out.plan, error);
}

} // namespace

bool cannotRebuild(RebuildError& error, std::uint64_t offset, const std::string& what)
{
    error = {ENGINE_ERR_FILE_LOAD,
        "the FSB bank at offset " + std::to_string(offset) + " cannot be rebuilt: " + what};
    return false;
}

void OutputPlan::copy(std::uint64_t offset, std::uint64_t size)
{
    if (size == 0)
        return;
    size_ += size;
    // Contiguous source ranges merge: copy(0, 16) followed by copy(16, 8) leaves one piece
    // covering 0..24. `size_` counts every byte either way.
    if (!pieces_.empty() && pieces_.back().fromSource
        && pieces_.back().offset + pieces_.back().size == offset) {
        pieces_.back().size += size;
        return;
    }
    pieces_.push_back({true, offset, size, {}});
}

void OutputPlan::add(std::vector<std::uint8_t> bytes)
{
    if (bytes.empty())
        return;
    size_ += bytes.size();
    const std::uint64_t size = bytes.size();
    // The piece's size is captured before `bytes` is moved into it.
    pieces_.push_back({false, 0, size, std::move(bytes)});
}

void OutputPlan::zeros(std::uint64_t count)
{
    if (count != 0)
        add(std::vector<std::uint8_t>(static_cast<std::size_t>(count), 0));
}

void OutputPlan::copyPatched(
    std::uint64_t begin, std::uint64_t end, const std::map<std::uint64_t, std::uint32_t>& patches)
{
    std::uint64_t at = begin;
    // Only patches whose four bytes end by `end` are applied, in ascending order. With begin 0,
    // end 100 and one patch at 8, the result is copy(0, 8), 4 new bytes, then copy(12, 88).
    for (auto it = patches.lower_bound(begin); it != patches.end() && it->first + 4 <= end; ++it) {
        copy(at, it->first - at);
        std::vector<std::uint8_t> field(4);
        putU32(field.data(), it->second);
        add(std::move(field));
        at = it->first + 4;
    }
    copy(at, end - at);
}

void OutputPlan::append(OutputPlan other)
{
    // Pieces go through copy and add, so a source range merges with one already at the end of this
    // plan. The FSB ranges marked in `other` are not carried over.
    for (Piece& piece : other.pieces_) {
        if (piece.fromSource)
            copy(piece.offset, piece.size);
        else
            add(std::move(piece.bytes));
    }
}

bool emitPlan(const ByteSource& source, const OutputPlan& plan, const BankCipher& cipher,
    const std::function<bool(const std::uint8_t*, std::size_t)>& plainWrite)
{
    std::uint64_t position = 0;
    std::vector<std::uint8_t> scratch;
    // Every byte of an enciphered bank's FSB goes out enciphered as it was read, counted
    // from the FSB's first byte.
    const auto write = [&](const std::uint8_t* bytes, std::size_t size) {
        // `position` counts output bytes, matching the ranges given to markFsb.
        const std::uint64_t begin = position;
        position += size;
        if (cipher.mode == CipherMode::None)
            return plainWrite(bytes, size);
        scratch.assign(bytes, bytes + size);
        for (const CipheredRange& fsb : plan.fsbs()) {
            const std::uint64_t from = std::max(fsb.begin, begin);
            const std::uint64_t to = std::min(fsb.end, position);
            // The keystream offset counts from the FSB's first byte. For a range of 100..200 and a
            // write covering 150..250, bytes 0..49 of the write are enciphered from FSB offset 50.
            if (from < to)
                encipher(cipher, from - fsb.begin, scratch.data() + (from - begin),
                    static_cast<std::size_t>(to - from));
        }
        return plainWrite(scratch.data(), size);
    };
    std::vector<std::uint8_t> buffer;
    for (const OutputPlan::Piece& piece : plan.pieces()) {
        if (!piece.fromSource) {
            if (!write(piece.bytes.data(), piece.bytes.size()))
                return false;
            continue;
        }
        // The 1 MiB buffer is made only when a source piece appears, and each source piece is read
        // and written in chunks no larger than it.
        if (buffer.empty())
            buffer.resize(kCopyBufferSize);
        for (std::uint64_t done = 0; done < piece.size;) {
            const auto n = static_cast<std::size_t>(
                std::min<std::uint64_t>(buffer.size(), piece.size - done));
            if (!source.read(piece.offset + done, buffer.data(), n) || !write(buffer.data(), n))
                return false;
            done += n;
        }
    }
    return true;
}

bool loopForNewLength(
    std::uint64_t oldFrames, std::uint64_t newFrames, std::uint64_t& start, std::uint64_t& end)
{
    if (newFrames == 0)
        return false;
    // A loop that starts at 0 and ends on or after the old last frame is treated as whole and is
    // stretched or cut to the new length: with 1000 old frames, 0..999 and 500 new frames, it
    // becomes 0..499.
    if (start == 0 && oldFrames != 0 && end + 1 >= oldFrames) {
        end = newFrames - 1;
        return true;
    }
    if (end < newFrames)
        return true;
    // A loop of 100..800 with 500 new frames is cut to 100..499. One starting at 499 or later is
    // dropped.
    if (start + 1 < newFrames) {
        end = newFrames - 1;
        return true;
    }
    return false;
}

bool rebuildBank(const ByteSource& source, const BankInfo& bank,
    const std::map<std::size_t, EncodedSound>& replacements, OutputPlan& out, RebuildError& error)
{
    out = OutputPlan{};
    const std::size_t count = bank.subSounds.size();
    // Both checks happen before anything is built, so a refused call leaves `out` empty.
    for (const auto& [index, sound] : replacements) {
        if (index >= count) {
            error = {ENGINE_ERR_SUBSOUND_INDEX,
                "there is no sub-sound " + std::to_string(index) + ": the bank holds "
                    + std::to_string(count)};
            return false;
        }
        if (sound.frames == 0) {
            error = {ENGINE_ERR_INVALID_ARGUMENT,
                "the new sound for sub-sound " + std::to_string(index) + " is empty"};
            return false;
        }
    }

    std::vector<RebuiltFsb> rebuilt;
    std::vector<CipheredRange> all; // every FSB bank of the file, where it was
    // Set from each part in turn, so the last part's container decides the layout.
    Container container = Container::Fsb;
    for (const FsbPart& part : partsOf(bank)) {
        container = part.container;
        // Every bank's old range is recorded, changed or not, so each one is still marked for
        // enciphering.
        all.push_back({part.offset, part.offset + probeFsb(source, part.offset).total});
        LocalReplacements local;
        for (auto it = replacements.lower_bound(part.first);
             it != replacements.end() && it->first < part.first + part.count; ++it)
            local.emplace(static_cast<std::uint32_t>(it->first - part.first), &it->second);
        if (local.empty())
            continue;
        RebuiltFsb fsb;
        if (!rebuildFsb(source, part, local, fsb, error))
            return false;
        rebuilt.push_back(std::move(fsb));
    }
    if (rebuilt.empty()) {
        // With nothing replaced, the file is copied whole, and each bank stays where it was.
        out.copy(0, source.size());
        for (const CipheredRange& fsb : all)
            out.markFsb(fsb.begin, fsb.end);
        return true;
    }

    if (container == Container::Bank)
        return rebuildFevBank(source, std::move(rebuilt), all, out, error);
    if (container == Container::Fsb) {
        // The file is the bank; whatever follows its claimed size is kept after it.
        RebuiltFsb& fsb = rebuilt.front();
        // A plain FSB file holds one bank at offset 0, so only the first rebuilt bank is used.
        out.markFsb(0, fsb.plan.size());
        out.append(std::move(fsb.plan));
        out.copy(fsb.oldSize, source.size() - fsb.oldSize);
        return true;
    }
    // Inside a file of unknown layout nothing may move: each bank goes where it was.
    for (const CipheredRange& fsb : all) {
        const auto it = std::find_if(rebuilt.begin(), rebuilt.end(),
            [&](const RebuiltFsb& f) { return f.offset == fsb.begin; });
        // A rebuilt bank is marked with its new length, and any other bank with its old one.
        out.markFsb(
            fsb.begin, fsb.begin + (it != rebuilt.end() ? it->plan.size() : fsb.end - fsb.begin));
    }
    std::uint64_t at = 0;
    for (RebuiltFsb& fsb : rebuilt) {
        if (fsb.plan.size() > fsb.oldSize) {
            error = {ENGINE_ERR_INVALID_ARGUMENT,
                "the rebuilt bank at offset " + std::to_string(fsb.offset) + " needs "
                    + std::to_string(fsb.plan.size() - fsb.oldSize)
                    + " bytes more than the room of the old one, and a bank inside another file "
                      "cannot grow"};
            return false;
        }
        // The bytes between banks are copied unchanged. The rest of the old room is filled with
        // zeros, so everything after the bank keeps its offset.
        out.copy(at, fsb.offset - at);
        const std::uint64_t size = fsb.plan.size();
        out.append(std::move(fsb.plan));
        out.zeros(fsb.oldSize - size);
        at = fsb.offset + fsb.oldSize;
    }
    out.copy(at, source.size() - at);
    return true;
}

} // namespace cve
