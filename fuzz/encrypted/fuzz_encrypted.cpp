// Input: one byte of flags (bit 0: the alternative mode; bit 1: the bank is taken as it
// stands, already encrypted, rather than encrypted here; bit 2: a wrong key is given first),
// one byte of key length minus one, the key, then the bank. The bank is opened from memory
// on a system that has the key, and every sub-sound's facts read and the first few decoded,
// all through the deciphering source.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bank/encryption.h"
#include "soundengine/soundengine.h"
#include "soundengine/testing.h"

namespace {

constexpr std::uint64_t kFramesPerSubSound = 4096;
constexpr int kFetchedSubSounds = 16;

void readSubSounds(EngineSound bank)
{
    int count = 0;
    FMOD_Sound_GetNumSubSounds(bank, &count);
    for (int i = 0; i < count; ++i) {
        EngineSubSoundInfo info{};
        Engine_Sound_GetSubSoundInfo(bank, i, &info);
        EngineSound sub{};
        if (i >= kFetchedSubSounds || FMOD_Sound_GetSubSound(bank, i, &sub) != ENGINE_OK)
            continue;
        std::uint32_t bytes = 0;
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t l1 = 0;
        std::uint32_t l2 = 0;
        if (FMOD_Sound_GetLength(sub, &bytes, ENGINE_UNIT_PCMBYTES) == ENGINE_OK
            && FMOD_Sound_Lock(sub, 0, bytes, &p1, &p2, &l1, &l2) == ENGINE_OK)
            FMOD_Sound_Unlock(sub, p1, p2, l1, l2);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    EngineTesting_SetDecodeFrameLimit(kFramesPerSubSound);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint8_t flags = data[0];
    const std::size_t keyLength = std::size_t{data[1]} + 1;
    if (size < 2 + keyLength)
        return 0;
    const cve::BankCipher cipher{
        (flags & 1) ? cve::CipherMode::Alternative : cve::CipherMode::Standard,
        std::string(reinterpret_cast<const char*>(data + 2), keyLength)};
    std::vector<std::uint8_t> bank(data + 2 + keyLength, data + size);
    if (!(flags & 2))
        cve::encipher(cipher, 0, bank.data(), bank.size());

    EngineSystem system{};
    if (FMOD_System_Create(&system) != ENGINE_OK)
        return 0;
    if (flags & 4)
        Engine_System_AddKey(system, "not the key", 11);
    Engine_System_AddKey(system, cipher.key.data(), static_cast<std::uint32_t>(keyLength));
    EngineSound sound{};
    if (Engine_System_CreateSoundFromMemory(system, bank.data(), bank.size(), "fuzz.fsb", &sound)
        == ENGINE_OK) {
        readSubSounds(sound);
        FMOD_Sound_Release(sound);
    }
    FMOD_System_Release(system);
    return 0;
}
