/*
 * Works out what a byte source holds and sends it to the matching header reader: an FSB3, FSB4 or
 * FSB5 bank by its magic, an authoring-tool .bank by its RIFF "FEV " tag, and otherwise a scan for
 * banks embedded anywhere in the file. readBank clears the output, runs that dispatch and trims
 * the list. probeFsb and appendFsbBank reach the per-version code at a file offset through a
 * window, so the bank is read as if it began at zero.
 */
#include "bank/bank.h"
#include "bank/byte_order.h"

#include <cstring>

namespace cve {

const char* containerName(Container container)
{
    switch (container) {
    case Container::Bank:
        return "bank";
    case Container::Embedded:
        return "embedded";
    case Container::Fsb:
        break;
    }
    return "fsb";
}

namespace {

bool isFsbMagic(const char* magic)
{
    // Only "FSB3", "FSB4" and "FSB5" pass, and the caller must have four bytes read.
    return std::memcmp(magic, "FSB", 3) == 0
        && (magic[3] == '3' || magic[3] == '4' || magic[3] == '5');
}

EngineResult readFsb(const ByteSource& source, const BankPlace& place, BankInfo& out)
{
    char magic[4];
    if (!source.read(0, magic, sizeof magic) || !isFsbMagic(magic))
        return ENGINE_ERR_FORMAT;
    return magic[3] == '5' ? readFsb5(source, place, out) : readFsb3Or4(source, place, out);
}

/// A file that starts with a bank may hold more of them after it (game asset files store
/// their clips back to back): those are added, and then every sub-sound counts as found
/// inside the file.
void appendBanksAfter(const ByteSource& source, BankInfo& out)
{
    const std::uint64_t first = probeFsb(source, 0).total;
    // A claim of zero is an implausible header, and one reaching the end leaves nothing after it
    // to scan.
    if (first == 0 || first >= source.size())
        return;
    if (scanForBanks(source, first, source.size(), "345", Container::Embedded, out) == ENGINE_OK)
        out.subSounds.setContainer(Container::Embedded);
}

EngineResult readAny(const ByteSource& source, BankInfo& out)
{
    // Twelve bytes hold "RIFF" at 0 and "FEV " at 8, but only four are read first.
    char magic[12];
    if (source.size() < 4 || !source.read(0, magic, 4))
        return ENGINE_ERR_FORMAT;
    if (isFsbMagic(magic)) {
        const EngineResult result = readFsb(source, BankPlace{}, out);
        if (result == ENGINE_OK)
            appendBanksAfter(source, out);
        return result;
    }
    if (std::memcmp(magic, "FEV1", 4) == 0)
        return ENGINE_ERR_EVENT_FILE; // the older tool keeps its audio in .fsb files
    if (source.read(0, magic, sizeof magic) && std::memcmp(magic, "RIFF", 4) == 0
        && std::memcmp(magic + 8, "FEV ", 4) == 0)
        return readFevBank(source, out);
    const EngineResult result
        = scanForBanks(source, 0, source.size(), "345", Container::Embedded, out);
    // A failed scan may have left partial entries, so the output goes back to empty.
    if (result != ENGINE_OK)
        out = BankInfo{};
    return result;
}

} // namespace

FsbClaim probeFsb(const ByteSource& source, std::uint64_t offset)
{
    char magic[4];
    if (offset >= source.size() || !source.read(offset, magic, sizeof magic) || !isFsbMagic(magic))
        return {};
    const WindowSource bank(source, offset, source.size() - offset);
    return magic[3] == '5' ? probeFsb5(bank) : probeFsb3Or4(bank);
}

EngineResult appendFsbBank(const ByteSource& source, std::uint64_t offset, std::uint64_t size,
    Container container, BankInfo& out)
{
    const WindowSource window(source, offset, size);
    return readFsb(window, BankPlace{offset, container}, out);
}

EngineResult readBank(const ByteSource& source, BankInfo& out)
{
    out = BankInfo{};
    const EngineResult result = readAny(source, out);
    // Readers append and reserve as they go, so spare room is given back here.
    out.subSounds.shrink_to_fit();
    return result;
}

} // namespace cve
