// The path table of a strings bank ("STDT"): u32 table type (1), an element list of 8-byte
// nodes of a radix tree, an element list of 16-byte GUIDs, a blob of NUL-terminated path
// segments, then two arrays of 24-bit numbers: each GUID's leaf node and each node's parent.
// A GUID's path is the segments from the root down to its leaf.
#include <algorithm>
#include <cstring>

#include "bank/byte_order.h"
#include "bank/fev_project.h"

namespace cve {
namespace {

constexpr std::uint32_t kNone24 = 0xFFFFFF;
constexpr std::size_t kNodeSize = 8;
constexpr std::size_t kGuidBytes = 16;
/// No real path comes near this; a table whose paths would is damaged.
constexpr std::size_t kLongestPath = 4096;
/// The largest string table read: real ones are well below a megabyte.
constexpr std::uint64_t kLargestTable = std::uint64_t{256} << 20;

struct Cursor {
    const std::vector<std::uint8_t>& b;
    std::size_t at = 0;

    std::size_t left() const { return b.size() - at; }

    bool x16(std::uint32_t& value)
    {
        if (left() < 2)
            return false;
        const std::uint16_t first = readU16(b.data() + at);
        at += 2;
        if (!(first & 0x8000)) {
            value = first;
            return true;
        }
        if (left() < 2)
            return false;
        value = (first & 0x7FFFu) | (std::uint32_t{readU16(b.data() + at)} << 15);
        at += 2;
        return true;
    }

    /// An element list: x16 = 2 * count + 1, then (when count > 0) a u16 element size that
    /// must be `size`, then the elements, which must lie inside the chunk.
    bool elementList(std::size_t size, std::size_t& count, std::size_t& first, const char* what,
        std::string& reason)
    {
        std::uint32_t packed = 0;
        if (!x16(packed) || !(packed & 1)) {
            reason = std::string("the string table's ") + what + " list is damaged";
            return false;
        }
        count = packed / 2;
        if (count > 0) {
            if (left() < 2 || readU16(b.data() + at) != size) {
                reason = std::string("the string table's ") + what
                    + " list has entries of an unknown size";
                return false;
            }
            at += 2;
        }
        if (count > left() / size) {
            reason = std::string("the string table's ") + what
                + " list counts more entries than the table holds";
            return false;
        }
        first = at;
        at += count * size;
        return true;
    }

    /// A u24 array: x16 count, then count 3-byte numbers.
    bool u24Array(std::size_t& count, std::size_t& first, const char* what, std::string& reason)
    {
        std::uint32_t n = 0;
        if (!x16(n) || n > left() / 3) {
            reason = std::string("the string table's ") + what + " array runs past its end";
            return false;
        }
        count = n;
        first = at;
        at += count * 3;
        return true;
    }
};

} // namespace

std::uint32_t StringsTable::u24(std::uint64_t at) const
{
    return bytes_[at] | (bytes_[at + 1] << 8) | (bytes_[at + 2] << 16);
}

std::uint32_t StringsTable::u32(std::uint64_t at) const
{
    return readU32(bytes_.data() + at);
}

Guid StringsTable::guidAt(std::size_t index) const
{
    Guid g;
    std::memcpy(g.data(), bytes_.data() + guidsAt_ + index * kGuidBytes, kGuidBytes);
    return g;
}

bool StringsTable::read(
    const ByteSource& source, std::uint64_t begin, std::uint64_t end, std::string& reason)
{
    *this = StringsTable{};
    if (end <= begin) {
        reason = "the strings bank holds no string table";
        return false;
    }
    if (end - begin > kLargestTable) {
        reason = "the string table is larger than any real one (" + std::to_string(end - begin)
            + " bytes)";
        return false;
    }
    try {
        bytes_.resize(static_cast<std::size_t>(end - begin));
    } catch (const std::bad_alloc&) {
        reason = "the string table does not fit in memory";
        return false;
    }
    if (!source.read(begin, bytes_.data(), bytes_.size())) {
        reason = "the string table cannot be read";
        return false;
    }
    Cursor c{bytes_};
    if (c.left() < 4 || u32(0) != 1) {
        reason = "the string table is of an unknown type";
        return false;
    }
    c.at = 4;
    std::uint32_t blobSize = 0;
    std::size_t leafCount = 0;
    std::size_t parentCount = 0;
    if (!c.elementList(kNodeSize, nodeCount_, nodesAt_, "node", reason)
        || !c.elementList(kGuidBytes, guidCount_, guidsAt_, "GUID", reason))
        return false;
    if (!c.x16(blobSize) || blobSize > c.left()) {
        reason = "the string table's text runs past its end";
        return false;
    }
    blobAt_ = c.at;
    blobSize_ = blobSize;
    c.at += blobSize;
    if (!c.u24Array(leafCount, leavesAt_, "leaf", reason)
        || !c.u24Array(parentCount, parentsAt_, "parent", reason))
        return false;
    if (leafCount != guidCount_ || parentCount != nodeCount_) {
        reason = "the string table's arrays do not match its lists";
        return false;
    }
    for (std::size_t i = 0; i < guidCount_; ++i) {
        if (u24(leavesAt_ + 3 * i) >= nodeCount_) {
            reason = "the string table names a node it does not hold";
            return false;
        }
    }

    // Every parent chain must end at a root within as many steps as a path can have. Each
    // node's depth is settled once, so this takes one pass over the nodes.
    constexpr std::uint32_t kUnknown = 0xFFFFFFFF;
    constexpr std::uint32_t kOnPath = 0xFFFFFFFE;
    std::vector<std::uint32_t> depth(nodeCount_, kUnknown);
    std::vector<std::uint32_t> chain;
    for (std::size_t start = 0; start < nodeCount_; ++start) {
        std::uint32_t node = static_cast<std::uint32_t>(start);
        chain.clear();
        while (node != kNone24 && depth[node] == kUnknown) {
            depth[node] = kOnPath;
            chain.push_back(node);
            node = u24(parentsAt_ + 3 * std::size_t{node});
            if (node != kNone24 && node >= nodeCount_) {
                reason = "the string table names a parent node it does not hold";
                return false;
            }
        }
        if (node != kNone24 && depth[node] == kOnPath) {
            reason = "the string table's name tree loops";
            return false;
        }
        std::uint32_t d = node == kNone24 ? 0 : depth[node] + 1;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it, ++d) {
            if (d > kLongestPath) {
                reason = "the string table's name tree is deeper than any path";
                return false;
            }
            depth[*it] = d;
        }
    }

    sorted_.resize(guidCount_);
    for (std::size_t i = 0; i < guidCount_; ++i)
        sorted_[i] = static_cast<std::uint32_t>(i);
    const std::uint8_t* guids = bytes_.data() + guidsAt_;
    std::sort(sorted_.begin(), sorted_.end(), [guids](std::uint32_t a, std::uint32_t b) {
        return std::memcmp(guids + a * kGuidBytes, guids + b * kGuidBytes, kGuidBytes) < 0;
    });
    return true;
}

long StringsTable::find(const Guid& guid) const
{
    const std::uint8_t* guids = bytes_.data() + guidsAt_;
    const auto it = std::lower_bound(
        sorted_.begin(), sorted_.end(), guid, [guids](std::uint32_t a, const Guid& g) {
            return std::memcmp(guids + a * kGuidBytes, g.data(), kGuidBytes) < 0;
        });
    if (it == sorted_.end() || std::memcmp(guids + *it * kGuidBytes, guid.data(), kGuidBytes) != 0)
        return -1;
    return static_cast<long>(*it);
}

std::string StringsTable::pathOf(const Guid& guid) const
{
    const long index = find(guid);
    if (index < 0)
        return {};
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    std::size_t length = 0;
    // Chains were checked when the table was read: they end within kLongestPath steps.
    for (std::uint32_t node = u24(leavesAt_ + 3 * static_cast<std::size_t>(index)); node != kNone24;
         node = u24(parentsAt_ + 3 * std::size_t{node})) {
        const std::uint32_t offset = u32(nodesAt_ + kNodeSize * node) & kNone24;
        if (offset == kNone24 || offset >= blobSize_)
            continue;
        const std::uint8_t* text = bytes_.data() + blobAt_ + offset;
        const void* nul = std::memchr(text, 0, blobSize_ - offset);
        const std::size_t n
            = nul ? static_cast<const std::uint8_t*>(nul) - text : blobSize_ - offset;
        length += n;
        if (length > kLongestPath)
            return {};
        segments.emplace_back(blobAt_ + offset, n);
    }
    std::string path;
    path.reserve(length);
    for (auto it = segments.rbegin(); it != segments.rend(); ++it)
        path.append(reinterpret_cast<const char*>(bytes_.data() + it->first), it->second);
    return path;
}

bool readStringsBank(const ByteSource& source, StringsTable& out, std::string& reason)
{
    ProjectData project;
    if (!readFevProject(source, project, reason))
        return false;
    return out.read(source, project.stringsBegin, project.stringsEnd, reason);
}

} // namespace cve
