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
    const std::uint64_t first = claimedFsbSize(source, 0, source.size());
    if (first == 0 || first >= source.size())
        return;
    if (scanForBanks(source, first, source.size(), "345", Container::Embedded, out) == ENGINE_OK)
        out.subSounds.setContainer(Container::Embedded);
}

EngineResult readAny(const ByteSource& source, BankInfo& out)
{
    char magic[12];
    if (source.size() < 4 || !source.read(0, magic, 4))
        return ENGINE_ERR_FORMAT;
    if (isFsbMagic(magic)) {
        const EngineResult result = readFsb(source, BankPlace{}, out);
        if (result == ENGINE_OK)
            appendBanksAfter(source, out);
        return result;
    }
    if (source.read(0, magic, sizeof magic) && std::memcmp(magic, "RIFF", 4) == 0
        && std::memcmp(magic + 8, "FEV ", 4) == 0)
        return readFevBank(source, out);
    const EngineResult result
        = scanForBanks(source, 0, source.size(), "345", Container::Embedded, out);
    if (result != ENGINE_OK)
        out = BankInfo{};
    return result;
}

} // namespace

std::uint64_t claimedFsbSize(const ByteSource& source, std::uint64_t offset, std::uint64_t room)
{
    std::uint8_t h[0x18];
    if (room < sizeof h || !source.read(offset, h, sizeof h))
        return 0;
    const char* magic = reinterpret_cast<const char*>(h);
    if (!isFsbMagic(magic))
        return 0;
    const std::uint64_t count = readU32(h + 0x04);
    const std::uint64_t headerSize = readU32(h + 0x08);
    std::uint64_t total = 0;
    if (magic[3] == '5') {
        const std::uint32_t version = readU32(h + 0x04);
        if (version > 1 || readU32(h + 0x08) == 0)
            return 0;
        const std::uint64_t base = version == 1 ? 0x3C : 0x40;
        total = base + std::uint64_t{readU32(h + 0x0C)} + readU32(h + 0x10) + readU32(h + 0x14);
    } else {
        const std::uint32_t version = readU32(h + 0x10);
        const bool known = magic[3] == '4' ? version == 0x00040000
                                           : version == 0x00030000 || version == 0x00030001;
        if (!known || count == 0 || count > 0x7FFFFFFF)
            return 0;
        total = (magic[3] == '4' ? 0x30 : 0x18) + headerSize + readU32(h + 0x0C);
    }
    return total <= room ? total : 0;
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
    out.subSounds.shrink_to_fit();
    return result;
}

} // namespace cve
