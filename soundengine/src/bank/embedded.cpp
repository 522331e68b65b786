// Banks held inside other files (game engines' asset files, archives): the file is read in
// pieces and searched for FSB magics; a magic counts only when its header is plausible and
// its headers and names fit in what is left of the file. A bank whose data runs past the end
// (a file cut short) keeps what is there: its sub-sounds are listed, and the decoders' counts
// mark those that lack data as damaged.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bank/bank.h"

namespace cve {
namespace {

constexpr std::size_t kPieceSize = std::size_t{128} << 10; // stays in the cache while searched
constexpr std::size_t kMagicSize = 4;

} // namespace

EngineResult scanForBanks(const ByteSource& source, std::uint64_t begin, std::uint64_t end,
    const char* magicDigits, Container container, BankInfo& out)
{
    end = std::min(end, source.size());
    if (begin >= end)
        return ENGINE_ERR_FORMAT;
    std::vector<char> piece(
        static_cast<std::size_t>(std::min<std::uint64_t>(kPieceSize, end - begin)));
    std::uint64_t pos = begin;
    bool found = false;
    while (pos < end && end - pos >= kMagicSize) {
        const auto length
            = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - pos));
        if (!source.read(pos, piece.data(), length))
            return ENGINE_ERR_FILE_LOAD;
        std::uint64_t resume = 0; // where to go on after a bank, 0: the next piece
        const char* at = piece.data();
        const char* last = piece.data() + length - kMagicSize; // the last place a magic fits
        while (at <= last) {
            at = static_cast<const char*>(
                std::memchr(at, 'F', static_cast<std::size_t>(last - at) + 1));
            if (!at)
                break;
            if (at[1] == 'S' && at[2] == 'B' && at[3] != '\0' && std::strchr(magicDigits, at[3])) {
                const std::uint64_t offset = pos + static_cast<std::uint64_t>(at - piece.data());
                const std::uint64_t room = end - offset;
                const FsbClaim claim = probeFsb(source, offset);
                const bool whole = claim.total <= room;
                if (claim.total > 0 && claim.headers <= room
                    && appendFsbBank(source, offset, whole ? claim.total : room, container, out)
                        == ENGINE_OK) {
                    found = true;
                    // After a cut bank, the search goes on past its headers only: should they
                    // have been a chance match, the banks after them are still found.
                    resume = offset + (whole ? claim.total : claim.headers);
                    break;
                }
            }
            ++at;
        }
        if (resume != 0)
            pos = resume;
        else if (pos + length >= end)
            break;
        else
            pos += length - (kMagicSize - 1); // a magic may straddle two pieces
    }
    return found ? ENGINE_OK : ENGINE_ERR_FORMAT;
}

} // namespace cve
