/*
 * Serves a sub-sound's bytes either as subspans of memory already held or, for a byte source,
 * through one reusable buffer refilled from the asked offset on each miss. copy reads straight
 * past that buffer, and another gives a second reader with its own buffer over the same source.
 */
#include "codecs/sound_data.h"

#include <algorithm>
#include <cstring>

namespace cve {

SoundData::SoundData(std::span<const std::uint8_t> whole)
    : whole_(whole)
    , size_(whole.size())
{
}

// Members are set in declaration order, so offset_ and size_ read the moved-into source_. An
// offset past the end leaves size_ 0. The window is at least kLeastWindow but never above size_,
// so 1000 bytes of data get a 1000-byte window.
SoundData::SoundData(std::shared_ptr<const ByteSource> source, std::uint64_t offset,
    std::uint64_t size, std::size_t window)
    : source_(std::move(source))
    , offset_(std::min(offset, source_->size()))
    , size_(std::min(size, source_->size() - offset_))
    , windowCapacity_(
          static_cast<std::size_t>(std::min<std::uint64_t>(std::max(window, kLeastWindow), size_)))
{
}

std::span<const std::uint8_t> SoundData::view(std::uint64_t at, std::size_t length)
{
    if (at >= size_)
        return {};
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - at));
    if (!source_)
        return whole_.subspan(static_cast<std::size_t>(at), wanted);
    // On a miss the window is refilled starting at `at`. windowFilled_ is zeroed first, so a
    // failed read leaves no stale bytes counted as valid.
    if (at < windowStart_ || at + wanted > windowStart_ + windowFilled_) {
        windowFilled_ = 0;
        if (std::min(wanted, windowCapacity_) > windowMade_) {
            // Doubled, so that views that grow a little at a time cost few allocations.
            const std::size_t grown = std::max({wanted, windowMade_ * 2, kFirstWindow});
            const std::size_t made = std::min(grown, windowCapacity_);
            window_.reset(); // the old bytes are read again: free them first
            windowMade_ = 0;
            window_.reset(new std::uint8_t[made]);
            windowMade_ = made;
        }
        // Reads ahead as much as the buffer holds, not just `wanted`, so the next views along the
        // data are hits.
        const auto fill
            = static_cast<std::size_t>(std::min<std::uint64_t>(windowMade_, size_ - at));
        if (!source_->read(offset_ + at, window_.get(), fill))
            return {};
        windowStart_ = at;
        windowFilled_ = fill;
    }
    const auto begin = static_cast<std::size_t>(at - windowStart_);
    // Cut to the bytes filled: a 100000-byte view through a 64 KiB window gives 65536.
    return {window_.get() + begin, std::min(wanted, windowFilled_ - begin)};
}

std::size_t SoundData::copy(std::uint64_t at, std::uint8_t* out, std::size_t length)
{
    if (at >= size_)
        return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - at));
    if (!source_) {
        std::memcpy(out, whole_.data() + at, n);
        return n;
    }
    // A failed read reports 0 rather than a partial count.
    return source_->read(offset_ + at, out, n) ? n : 0;
}

SoundData SoundData::another(std::size_t window) const
{
    if (!source_)
        return SoundData(whole_);
    return SoundData(source_, offset_, size_, window);
}

} // namespace cve
