// Small appends to an AtomicFile gathered into few writes: the pages of an Ogg file and the
// frames of an MPEG one are a few hundred bytes to a few KiB each, a system call apiece
// otherwise. No Qt in here.
#pragma once

#include "export/AtomicFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane {

class AppendBuffer {
public:
    explicit AppendBuffer(AtomicFile& file)
        : file_(file)
    {
    }

    /// Appends bytes; they reach the file when the buffer fills or at Flush. Throws
    /// FileWriteError.
    void Append(const void* data, std::size_t size)
    {
        if (bytes_.size() + size > kBytes) {
            Flush();
        }
        if (size >= kBytes) {
            file_.Write(data, size);
            return;
        }
        if (bytes_.capacity() == 0) {
            bytes_.reserve(kBytes); // made at the first append: pages only as they fill
        }
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }

    /// Writes what is gathered. Throws FileWriteError.
    void Flush()
    {
        if (!bytes_.empty()) {
            file_.Write(bytes_.data(), bytes_.size());
            bytes_.clear();
        }
    }

private:
    static constexpr std::size_t kBytes = 64 * 1024;
    AtomicFile& file_;
    std::vector<std::uint8_t> bytes_;
};

} // namespace corvane
