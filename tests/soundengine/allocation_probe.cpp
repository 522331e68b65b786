// Replaces the global allocation functions of the test program to serve AllocationProbe.
#include "support/allocation_probe.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool probing = false;
thread_local std::size_t largestSeen = 0;

void* allocate(std::size_t size)
{
    if (probing && size > largestSeen)
        largestSeen = size;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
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
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace cvetest {

AllocationProbe::AllocationProbe()
{
    probing = true;
    largestSeen = 0;
}
AllocationProbe::~AllocationProbe()
{
    probing = false;
}
std::size_t AllocationProbe::largest() const
{
    return largestSeen;
}

} // namespace cvetest
