// Replaces the global allocation functions of the test program to serve AllocationProbe.
#include "support/allocation_probe.h"

#include <malloc.h>

#include <cstdlib>
#include <new>

namespace {

// Every tally and the countdown are thread_local, so a probe or a failure countdown started on one
// thread sees and affects only that thread's allocations.
thread_local bool probing = false;
thread_local std::size_t largestSeen = 0;
thread_local long long held = 0;
thread_local long long peakHeld = 0;
thread_local long long failCountdown = 0;

void* allocate(std::size_t size)
{
    // A countdown of n lets n-1 allocations through and throws on the nth; zero means off, and
    // after the throw it rests at zero, which is what happened() reads.
    if (failCountdown > 0 && --failCountdown == 0)
        throw std::bad_alloc();
    if (probing && size > largestSeen)
        largestSeen = size;
    // A zero-byte request takes one byte, so operator new still returns a distinct non-null
    // pointer.
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    if (probing) {
        // held adds malloc's usable size, not the requested size, so peak() reports the bytes
        // malloc actually reserved.
        held += static_cast<long long>(malloc_usable_size(p));
        peakHeld = held > peakHeld ? held : peakHeld;
    }
    return p;
}

void release(void* p)
{
    // A block allocated before the probe began but freed during it is subtracted as well, so held
    // can go below zero.
    if (probing && p)
        held -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    release(p);
}
void operator delete[](void* p) noexcept
{
    release(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    release(p);
}

namespace cvetest {

AllocationProbe::AllocationProbe()
{
    probing = true;
    largestSeen = 0;
    held = 0;
    peakHeld = 0;
}
AllocationProbe::~AllocationProbe()
{
    probing = false;
}
std::size_t AllocationProbe::largest() const
{
    return largestSeen;
}
std::size_t AllocationProbe::peak() const
{
    return static_cast<std::size_t>(peakHeld);
}

AllocationFailure::AllocationFailure(long long n)
{
    failCountdown = n;
}
AllocationFailure::~AllocationFailure()
{
    failCountdown = 0;
}
bool AllocationFailure::happened() const
{
    // Also true when the countdown was set to zero.
    return failCountdown == 0;
}

} // namespace cvetest
