// Records the largest single heap allocation made on this thread while a probe is alive,
// and the peak of what was allocated and not yet freed, so that tests can show that
// hostile headers do not make the engine allocate what the file cannot justify; and makes
// one chosen allocation fail, so that tests can show what a full heap does.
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
    /// Highest total of bytes allocated through operator new and still held, counted from
    /// the probe's start (memory freed that was allocated before it does not lower it).
    std::size_t peak() const;
};

/// While alive, the `n`th heap allocation made on this thread through operator new from now
/// on throws std::bad_alloc (once), as a full heap would.
class AllocationFailure {
public:
    explicit AllocationFailure(long long n);
    ~AllocationFailure();
    AllocationFailure(const AllocationFailure&) = delete;
    AllocationFailure& operator=(const AllocationFailure&) = delete;
    /// Whether the failing allocation has been reached.
    bool happened() const;
};

} // namespace cvetest
