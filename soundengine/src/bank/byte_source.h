// Random access to the bytes of a bank: a file read on demand, or a block in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

} // namespace cve
