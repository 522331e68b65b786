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

} // namespace cve
