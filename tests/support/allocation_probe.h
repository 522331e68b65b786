// Records the largest single heap allocation made on this thread while a probe is alive,
// so that tests can show that hostile headers do not make the engine allocate what the
// file cannot justify.
#pragma once

#include <cstddef>

namespace cvetest {

class AllocationProbe {
public:
    AllocationProbe();
    ~AllocationProbe();
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;
    std::size_t largest() const;
};

} // namespace cvetest
