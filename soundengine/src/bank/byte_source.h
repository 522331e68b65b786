// Random access to the bytes of a bank: a file read on demand, or a block in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "soundengine/soundengine.h"

namespace cve {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    /// Reads exactly `length` bytes at `offset`; false when the range is not wholly inside
    /// the source or the read fails. Never reads outside the range.
    virtual bool read(std::uint64_t offset, void* out, std::size_t length) const = 0;
};

/// Opens `path` (bytes as given). ENGINE_ERR_FILE_NOT_FOUND when it does not exist or is
/// not a regular file, ENGINE_ERR_FILE_LOAD when it cannot be read.
EngineResult openFileSource(const char* path, std::shared_ptr<ByteSource>& out);

std::shared_ptr<ByteSource> makeMemorySource(std::vector<std::uint8_t> bytes);

/// The bytes [offset, offset + size) of another source, clipped to its end, seen as a source
/// of their own: a bank held inside a larger file. Does not own `parent`.
class WindowSource final : public ByteSource {
public:
    WindowSource(const ByteSource& parent, std::uint64_t offset, std::uint64_t size);
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t length) const override;

private:
    const ByteSource& parent_;
    std::uint64_t offset_;
    std::uint64_t size_;
};

/// Reads a source through a buffer of its own, for readers that walk many small fields in
/// turn: a read inside what the buffer holds costs no call to the source, and the reader
/// holds no more than its buffer however large the region it walks.
class BufferedReader {
public:
    static constexpr std::size_t kDefaultBufferSize = std::size_t{32} << 10;

    /// Reads ahead no further than `end`: a bank's small header area costs a small read.
    BufferedReader(
        const ByteSource& source, std::uint64_t end, std::size_t bufferSize = kDefaultBufferSize)
        : source_(source)
        , end_(end)
        , bufferSize_(bufferSize)
    {
    }

    /// The `length` bytes at `offset` of the source, valid until the next call; null when
    /// they are not wholly inside it or cannot be read.
    const std::uint8_t* bytes(std::uint64_t offset, std::size_t length)
    {
        if (holds(offset) && length <= held_ - (offset - start_))
            return buffer_.data() + (offset - start_);
        return fill(offset, length) ? buffer_.data() : nullptr;
    }

    /// The first bytes of the `length` at `offset`: at least one, and as many as the buffer
    /// holds without another read. Empty when `length` is 0 or they cannot be read.
    std::span<const std::uint8_t> some(std::uint64_t offset, std::uint64_t length)
    {
        if (length == 0 || (!holds(offset) && !fill(offset, 1)))
            return {};
        const std::size_t in = held_ - static_cast<std::size_t>(offset - start_);
        return {buffer_.data() + (offset - start_),
            static_cast<std::size_t>(std::min<std::uint64_t>(in, length))};
    }

private:
    bool holds(std::uint64_t offset) const { return offset >= start_ && offset - start_ < held_; }
    /// Reads at least `length` bytes at `offset` into the buffer, and as many more as fit.
    bool fill(std::uint64_t offset, std::size_t length);

    const ByteSource& source_;
    std::uint64_t end_;
    std::size_t bufferSize_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t start_ = 0;
    std::size_t held_ = 0;
};

/// A source read through a BufferedReader, as a source: for walks of many small fields (the
/// chunk headers of a RIFF file) through code that reads a ByteSource. Reads larger than the
/// buffer go to `parent` as they are. Not for use by two threads at once.
class ReadAheadSource final : public ByteSource {
public:
    explicit ReadAheadSource(
        const ByteSource& parent, std::size_t bufferSize = BufferedReader::kDefaultBufferSize)
        : parent_(parent)
        , reader_(parent, parent.size(), bufferSize)
        , bufferSize_(bufferSize)
    {
    }
    std::uint64_t size() const override { return parent_.size(); }
    bool read(std::uint64_t offset, void* out, std::size_t length) const override;

private:
    const ByteSource& parent_;
    mutable BufferedReader reader_;
    std::size_t bufferSize_;
};

} // namespace cve
