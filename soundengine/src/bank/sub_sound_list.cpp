// How SubSoundList lays out an entry:
//   a mask, as a variable-length number: bit 0 a name follows, bit 1 DSP coefficients
//     follow, bit 2 + k field k of kFields differs from the first entry of the part;
//   the value of each field whose bit is set, in order, as a variable-length number;
//   the name: its length, then its bytes;
//   the DSP coefficients: their count, then each as two little-endian bytes.
// The first entry of a part is stored against a default SubSoundInfo. Variable-length
// numbers hold 7 bits a byte, the lowest first, the top bit set on all but the last byte.
#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "bank/bank.h"

namespace cve {
namespace {

// Blocks start small, so that a small bank costs little, and double up to the largest size
// whose offsets fit 16 bits.
constexpr std::size_t kFirstBlockSize = 256;
constexpr std::size_t kBlockSize = std::size_t{1} << 16;
constexpr std::uint64_t kHasName = 1;
constexpr std::uint64_t kHasDsp = 2;
constexpr int kFirstFieldBit = 2;
constexpr std::size_t kMostVarintBytes = 10;

struct Field {
    std::uint64_t (*get)(const SubSoundInfo&);
    void (*set)(SubSoundInfo&, std::uint64_t);
};

template <auto Member> constexpr Field field()
{
    using Value = std::remove_cvref_t<decltype(std::declval<SubSoundInfo&>().*Member)>;
    return {[](const SubSoundInfo& sub) { return static_cast<std::uint64_t>(sub.*Member); },
        [](SubSoundInfo& sub, std::uint64_t value) { sub.*Member = static_cast<Value>(value); }};
}

// The fields that differ most often between the sub-sounds of one bank come first, so that
// their bits fit in the mask's first byte. Container and bank offset belong to the part.
constexpr Field kFields[] = {
    field<&SubSoundInfo::dataOffset>(),
    field<&SubSoundInfo::frames>(),
    field<&SubSoundInfo::dataSize>(),
    field<&SubSoundInfo::loopStart>(),
    field<&SubSoundInfo::loopEnd>(),
    field<&SubSoundInfo::hasLoop>(),
    field<&SubSoundInfo::rate>(),
    field<&SubSoundInfo::channels>(),
    field<&SubSoundInfo::codec>(),
    field<&SubSoundInfo::mode>(),
    field<&SubSoundInfo::bankVersion>(),
    field<&SubSoundInfo::bankFlags>(),
    field<&SubSoundInfo::bigEndian>(),
    field<&SubSoundInfo::pcm8Signed>(),
    field<&SubSoundInfo::channelsStoredWhole>(),
    field<&SubSoundInfo::imaMultichannelLayout>(),
    field<&SubSoundInfo::mpegPadding>(),
    field<&SubSoundInfo::hasVorbisSetupCrc>(),
    field<&SubSoundInfo::vorbisSetupCrc>(),
};

std::uint8_t* putVarint(std::uint8_t* out, std::uint64_t value)
{
    while (value >= 0x80) {
        *out++ = static_cast<std::uint8_t>(value | 0x80);
        value >>= 7;
    }
    *out++ = static_cast<std::uint8_t>(value);
    return out;
}

std::size_t varintSize(std::uint64_t value)
{
    std::size_t size = 1;
    for (; value >= 0x80; value >>= 7)
        ++size;
    return size;
}

std::uint64_t takeVarint(const std::uint8_t*& in)
{
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const std::uint8_t byte = *in++;
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (byte < 0x80)
            return value;
    }
}

/// Reads an entry's mask and the fields it sets into `sub`; `in` is left at the name.
std::uint64_t takeFields(const std::uint8_t*& in, SubSoundInfo& sub)
{
    const std::uint64_t mask = takeVarint(in);
    for (std::uint64_t bits = mask >> kFirstFieldBit; bits != 0; bits &= bits - 1)
        kFields[std::countr_zero(bits)].set(sub, takeVarint(in));
    return mask;
}

} // namespace

SubSoundInfo SubSoundList::operator[](std::size_t index) const
{
    const auto part = std::upper_bound(parts_.begin(), parts_.end(), index,
                          [](std::size_t i, const Part& p) { return i < p.firstEntry; })
        - 1;
    SubSoundInfo sub;
    sub.container = part->container;
    sub.bankOffset = part->bankOffset;
    if (index != part->firstEntry) {
        const std::uint8_t* first = entryBytes(part->firstEntry);
        takeFields(first, sub);
    }
    const std::uint8_t* in = entryBytes(index);
    const std::uint64_t mask = takeFields(in, sub);
    if (mask & kHasName) {
        const auto length = static_cast<std::size_t>(takeVarint(in));
        sub.name.assign(reinterpret_cast<const char*>(in), length);
        in += length;
    }
    if (mask & kHasDsp) {
        sub.dspCoefficients.resize(static_cast<std::size_t>(takeVarint(in)));
        for (std::int16_t& c : sub.dspCoefficients) {
            c = static_cast<std::int16_t>(in[0] | (in[1] << 8));
            in += 2;
        }
    }
    return sub;
}

SubSoundInfo SubSoundList::at(std::size_t index) const
{
    if (index >= size())
        throw std::out_of_range("sub-sound index out of range");
    return (*this)[index];
}

void SubSoundList::push_back(const SubSoundInfo& sub)
{
    SubSoundInfo first;
    if (parts_.empty() || parts_.back().container != sub.container
        || parts_.back().bankOffset != sub.bankOffset) {
        parts_.push_back({size(), sub.container, sub.bankOffset});
    } else {
        const std::uint8_t* in = entryBytes(parts_.back().firstEntry);
        takeFields(in, first);
    }

    std::uint64_t mask
        = (sub.name.empty() ? 0 : kHasName) | (sub.dspCoefficients.empty() ? 0 : kHasDsp);
    std::uint8_t values[std::size(kFields) * kMostVarintBytes];
    std::uint8_t* end = values;
    for (std::size_t k = 0; k < std::size(kFields); ++k) {
        const std::uint64_t value = kFields[k].get(sub);
        if (value != kFields[k].get(first)) {
            mask |= std::uint64_t{1} << (kFirstFieldBit + k);
            end = putVarint(end, value);
        }
    }
    const auto valuesSize = static_cast<std::size_t>(end - values);
    std::size_t size = varintSize(mask) + valuesSize;
    if (mask & kHasName)
        size += varintSize(sub.name.size()) + sub.name.size();
    if (mask & kHasDsp)
        size += varintSize(sub.dspCoefficients.size()) + 2 * sub.dspCoefficients.size();

    std::uint8_t* out = putVarint(room(size), mask);
    std::memcpy(out, values, valuesSize);
    out += valuesSize;
    if (mask & kHasName) {
        out = putVarint(out, sub.name.size());
        std::memcpy(out, sub.name.data(), sub.name.size());
        out += sub.name.size();
    }
    if (mask & kHasDsp) {
        out = putVarint(out, sub.dspCoefficients.size());
        for (const std::int16_t c : sub.dspCoefficients) {
            *out++ = static_cast<std::uint8_t>(c);
            *out++ = static_cast<std::uint8_t>(static_cast<std::uint16_t>(c) >> 8);
        }
    }
}

void SubSoundList::reserve(std::size_t count)
{
    if (count > places_.capacity())
        places_.reserve(places_.capacity() == 0 ? count : std::max(count, 2 * places_.capacity()));
}

void SubSoundList::truncate(std::size_t count)
{
    if (count >= size())
        return;
    const std::size_t cut = places_[count];
    const bool cutInsideBlock = blockOf(count)->firstEntry < count;
    while (!blocks_.empty() && blocks_.back().firstEntry >= count)
        blocks_.pop_back();
    if (cutInsideBlock)
        blocks_.back().used = cut;
    while (!parts_.empty() && parts_.back().firstEntry >= count)
        parts_.pop_back();
    places_.resize(count);
}

void SubSoundList::shrink_to_fit()
{
    if (!blocks_.empty() && blocks_.back().used < blocks_.back().capacity) {
        Block& last = blocks_.back();
        std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[last.used]);
        std::memcpy(bytes.get(), last.bytes.get(), last.used);
        last.bytes = std::move(bytes);
        last.capacity = last.used;
    }
    blocks_.shrink_to_fit();
    parts_.shrink_to_fit();
    places_.shrink_to_fit();
}

void SubSoundList::setContainer(Container container)
{
    for (Part& part : parts_)
        part.container = container;
}

std::vector<SubSoundList::Block>::const_iterator SubSoundList::blockOf(std::size_t index) const
{
    return std::upper_bound(blocks_.begin(), blocks_.end(), index,
               [](std::size_t i, const Block& b) { return i < b.firstEntry; })
        - 1;
}

const std::uint8_t* SubSoundList::entryBytes(std::size_t index) const
{
    return blockOf(index)->bytes.get() + places_[index];
}

std::uint8_t* SubSoundList::room(std::size_t size)
{
    if (blocks_.empty() || blocks_.back().capacity - blocks_.back().used < size
        || blocks_.back().bytes.use_count() != 1) {
        const std::size_t grown
            = blocks_.empty() ? kFirstBlockSize : std::min(kBlockSize, 2 * blocks_.back().capacity);
        const std::size_t capacity = std::max(grown, size);
        blocks_.push_back({std::shared_ptr<std::uint8_t[]>(new std::uint8_t[capacity]), 0, capacity,
            this->size()});
    }
    Block& block = blocks_.back();
    places_.push_back(static_cast<std::uint16_t>(block.used));
    std::uint8_t* at = block.bytes.get() + block.used;
    block.used += size;
    return at;
}

} // namespace cve
