/*
 * Test hooks that set process-wide values the engine reads (the version to report and
 * decodeFrameLimit()) and count live systems, sounds, channels and streams.
 */
#include "soundengine/testing.h"
#include "core/objects.h"

using namespace cve;

std::atomic<std::uint32_t>& cve::reportedVersionOverride()
{
    static std::atomic<std::uint32_t> version{0};
    return version;
}

void EngineTesting_SetReportedVersion(std::uint32_t version)
{
    reportedVersionOverride() = version;
}

void EngineTesting_SetDecodeFrameLimit(std::uint64_t frames)
{
    decodeFrameLimit() = frames;
}

EngineTestingCounts EngineTesting_LiveObjects()
{
    return {systemTable().live(), soundTable().live(), liveChannelCounter().load(),
        streamTable().live()};
}
