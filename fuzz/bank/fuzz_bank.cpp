// Opens the input as a bank from memory and fetches every sub-sound. Each sub-sound is
// fetched from a freshly opened bank, so that decoded sounds do not pile up in memory
// across one input.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "codecs/vorbis_setup.h"
#include "soundengine/soundengine.h"

namespace {

EngineSystem fuzzSystem()
{
    static const EngineSystem system = [] {
        EngineSystem s{};
        FMOD_System_Create(&s);
        return s;
    }();
    return system;
}

void readFetched(EngineSound sub)
{
    std::uint32_t bytes = 0;
    std::uint32_t ms = 0;
    char name[256];
    FMOD_Sound_GetName(sub, name, sizeof name);
    FMOD_Sound_GetLength(sub, &ms, ENGINE_UNIT_MS);
    if (FMOD_Sound_GetLength(sub, &bytes, ENGINE_UNIT_PCMBYTES) != ENGINE_OK)
        return;
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0;
    std::uint32_t l2 = 0;
    if (FMOD_Sound_Lock(sub, 0, bytes, &p1, &p2, &l1, &l2) != ENGINE_OK)
        return;
    // Touch the first and last bytes handed out, so that a wrong length shows.
    volatile std::uint8_t sink = 0;
    if (l1 > 0)
        sink = static_cast<std::uint8_t>(
            static_cast<std::uint8_t*>(p1)[0] ^ static_cast<std::uint8_t*>(p1)[l1 - 1]);
    (void)sink;
    FMOD_Sound_Unlock(sub, p1, p2, l1, l2);
}

} // namespace

// A Vorbis setup CRC that is not in the table starts a run-time search; in a fuzzing run
// almost every CRC is random, so keep each search short enough for the per-input timeout.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    cve::setVorbisSearchBudget(std::chrono::milliseconds(50));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const EngineSystem system = fuzzSystem();
    EngineSound bank{};
    if (Engine_System_CreateSoundFromMemory(system, data, size, "fuzz.fsb", &bank) != ENGINE_OK)
        return 0;
    int count = 0;
    FMOD_Sound_GetNumSubSounds(bank, &count);
    for (int i = 0; i < count; ++i) {
        EngineSubSoundInfo info{};
        Engine_Sound_GetSubSoundInfo(bank, i, &info);
    }
    FMOD_Sound_Release(bank);

    for (int i = 0; i < count; ++i) {
        if (Engine_System_CreateSoundFromMemory(system, data, size, "fuzz.fsb", &bank) != ENGINE_OK)
            __builtin_trap(); // the same bytes opened a moment ago
        EngineSound sub{};
        if (FMOD_Sound_GetSubSound(bank, i, &sub) == ENGINE_OK)
            readFetched(sub);
        FMOD_Sound_Release(bank);
    }
    return 0;
}
