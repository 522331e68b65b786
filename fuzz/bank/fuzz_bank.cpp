// Opens the input as a bank from memory once, reads every sub-sound's header facts, fetches
// the first sub-sounds and reads their streams as stored. Decode work per input is capped, so that
// the fuzzer spends its time on many inputs rather than on long decodes of header-claimed lengths.
#include <cstddef>
#include <cstdint>

#include "soundengine/soundengine.h"
#include "soundengine/testing.h"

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

// A stored stream's packets: none empty, and a Vorbis block size one the format allows.
int takeStoredPacket(void* context, const EngineStoredPacket* packet)
{
    const std::uint32_t block = packet->blockSize;
    if (packet->data == nullptr || packet->size == 0
        || (block != 0 && (block < 64 || block > 8192 || (block & (block - 1)) != 0)))
        __builtin_trap();
    // Float PCM is padded with silence to its header's length: a little of it shows the way.
    auto& bytes = *static_cast<std::uint64_t*>(context);
    bytes += packet->size;
    return bytes > (std::uint64_t{1} << 20) ? 1 : 0;
}

void readStored(EngineSound bank, int index)
{
    EngineStoredFormat format{};
    if (Engine_Sound_GetStoredFormat(bank, index, &format) != ENGINE_OK
        || format.kind == ENGINE_STORED_DECODED || format.kind == ENGINE_STORED_PCM)
        return;
    std::uint64_t bytes = 0;
    Engine_Sound_ReadStored(bank, index, takeStoredPacket, &bytes);
}

// Every decoder path is reached within its first frames; the fetched sounds stay alive
// until the bank is released, so both limits together bound an input's memory.
constexpr std::uint64_t kFramesPerSubSound = 4096;
constexpr int kFetchedSubSounds = 64;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EngineTesting_SetDecodeFrameLimit(kFramesPerSubSound);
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
        EngineSound sub{};
        if (i < kFetchedSubSounds && FMOD_Sound_GetSubSound(bank, i, &sub) == ENGINE_OK) {
            // What a fetched sound holds never exceeds what the data holds.
            std::uint32_t bytes = 0;
            FMOD_Sound_GetLength(sub, &bytes, ENGINE_UNIT_PCMBYTES);
            if (info.dataFrames > info.frames || bytes > info.dataFrames * 4 * 255)
                __builtin_trap();
            readFetched(sub);
            readStored(bank, i);
        }
    }
    FMOD_Sound_Release(bank);
    return 0;
}
