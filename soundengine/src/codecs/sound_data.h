// A sub-sound's data as the decoders read it: the whole of it when it is in memory already,
// otherwise pieces of the bank read on demand through a window of fixed size, so that
// decoding a long sound never holds more than that window of its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bank/byte_source.h"

namespace cve {

class SoundData {
public:
    /// The window's size when none is given: room for any codec frame, block or packet (the
    /// largest has a 16-bit size). Reads from the page cache cost little more
    /// in pieces of this size than in larger ones, and each worker of the command line holds
    /// one such window.
    static constexpr std::size_t kDefaultWindow = 64 * 1024;
    /// The window is made this large at first and grows, up to its size, only when a view
    /// asks for more: frames and packets of compressed codecs are a few KiB at most, and their
    /// bytes go through the window slowly beside the PCM they decode to.
    static constexpr std::size_t kFirstWindow = 16 * 1024;

    /// Data already in memory; views point into it.
    explicit SoundData(std::span<const std::uint8_t> whole);
    /// The bytes [offset, offset + size) of `source`, read a window at a time. A range
    /// reaching past the source's end is cut to it.
    SoundData(std::shared_ptr<const ByteSource> source, std::uint64_t offset, std::uint64_t size,
        std::size_t window = kDefaultWindow);

    std::uint64_t size() const { return size_; }
    /// The most bytes one view gives (the whole data when it is in memory): the window's
    /// size, which it grows to when a view asks for that much.
    std::uint64_t windowSize() const { return source_ ? windowCapacity_ : size_; }
    /// The smallest window: larger than any frame of PCM.
    static constexpr std::size_t kLeastWindow = 4096;

    /// The bytes [at, at + length) cut to size(): shorter only at the end of the data (or
    /// when `length` exceeds the window), empty past it or when the read fails. Valid until
    /// the next call.
    std::span<const std::uint8_t> view(std::uint64_t at, std::size_t length);

    /// Copies the bytes [at, at + length) cut to size() straight to `out`, past the window;
    /// how many it copied (0 past the end or when the read fails).
    std::size_t copy(std::uint64_t at, std::uint8_t* out, std::size_t length);

    /// The same bytes seen through a window of their own (for codecs that read several
    /// places at once, such as one channel stored after another).
    SoundData another(std::size_t window) const;

private:
    std::span<const std::uint8_t> whole_;
    std::shared_ptr<const ByteSource> source_;
    std::uint64_t offset_ = 0;
    std::uint64_t size_ = 0;
    /// Made at the first view, so that data only ever copied (PCM as stored) needs none; not
    /// cleared: only bytes read are looked at.
    std::unique_ptr<std::uint8_t[]> window_;
    std::size_t windowCapacity_ = 0; ///< the most the window grows to
    std::size_t windowMade_ = 0; ///< how large window_ is
    std::uint64_t windowStart_ = 0;
    std::size_t windowFilled_ = 0;
};

} // namespace cve
