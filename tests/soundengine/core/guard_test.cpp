// No exception leaves the engine: with any one allocation of a call failing, every call
// answers with a result code, and what it made is freed with its bank and system.
#include <gtest/gtest.h>

#include "soundengine/soundengine.h"
#include "soundengine/testing.h"
#include "support/allocation_probe.h"
#include "support/bank_builder.h"

using namespace cvetest;

namespace {

struct Step {
    const char* what;
    EngineResult result;
};

/// Opens a bank and reads its second sub-sound every way the programs do, stopping at the
/// first call that does not succeed; the steps it took go into `steps`, whose room is made
/// beforehand so that recording them allocates nothing.
void useABank(const Bytes& bytes, std::vector<Step>& steps)
{
    auto step = [&](const char* what, EngineResult result) {
        steps.push_back({what, result});
        return result == ENGINE_OK;
    };
    EngineSystem system{};
    EngineSound bank{};
    EngineSound sub{};
    EngineStream stream{};
    EngineSubSoundInfo info;
    std::uint8_t pcm[64];
    std::uint32_t read = 0;
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0;
    std::uint32_t l2 = 0;
    char name[32];
    const bool done = step("create a system", FMOD_System_Create(&system))
        && step("open a bank",
            Engine_System_CreateSoundFromMemory(system, bytes.data(), bytes.size(), "b", &bank))
        && step("read a header", Engine_Sound_GetSubSoundInfo(bank, 1, &info))
        && step("open a stream", Engine_Sound_OpenStream(bank, 1, &stream))
        && step("read the stream", Engine_Stream_Read(stream, pcm, sizeof pcm, &read))
        && step("seek the stream", Engine_Stream_Seek(stream, 3))
        && step("fetch a sub-sound", FMOD_Sound_GetSubSound(bank, 1, &sub))
        && step("name it", FMOD_Sound_GetName(sub, name, sizeof name))
        && step("lock it", FMOD_Sound_Lock(sub, 0, 64, &p1, &p2, &l1, &l2))
        && step("unlock it", FMOD_Sound_Unlock(sub, p1, p2, l1, l2));
    (void)done;
    Engine_Stream_Release(stream);
    FMOD_Sound_Release(bank);
    FMOD_System_Release(system);
}

} // namespace

TEST(EngineGuard, AFailedAllocationAnywhereIsAResultCode)
{
    Fsb5Bank made;
    made.subs.push_back({"first", 8, 0, 100, pcm16Ramp(100), {}});
    made.subs.push_back({"second", 5, 1, 50, pcm16Ramp(100), {}});
    const Bytes bytes = buildFsb5(made);
    const EngineTestingCounts before = EngineTesting_LiveObjects();

    int failedCalls = 0;
    for (long long n = 1;; ++n) {
        std::vector<Step> steps;
        steps.reserve(16);
        bool reached = false;
        {
            AllocationFailure failure(n);
            useABank(bytes, steps);
            reached = failure.happened();
        }
        if (!reached) {
            // Past the last allocation: the whole way succeeds.
            ASSERT_EQ(steps.size(), 10u);
            EXPECT_EQ(steps.back().result, ENGINE_OK);
            break;
        }
        ASSERT_LT(n, 100000) << "the calls never stop allocating";
        const Step& last = steps.back();
        if (last.result != ENGINE_OK) {
            ++failedCalls;
            EXPECT_EQ(last.result, ENGINE_ERR_MEMORY) << "allocation " << n << ": " << last.what;
        }
        const EngineTestingCounts after = EngineTesting_LiveObjects();
        EXPECT_EQ(after.systems, before.systems) << "allocation " << n;
        EXPECT_EQ(after.sounds, before.sounds) << "allocation " << n << ": " << last.what;
        EXPECT_EQ(after.streams, before.streams) << "allocation " << n;
    }
    EXPECT_GT(failedCalls, 5) << "the failures were not seen by the calls";
}
