// Small conveniences for tests that drive the engine through its public interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "soundengine/soundengine.h"
#include "support/temp_dir.h"

namespace cvetest {

/// A system created for one test and released at its end.
class ScopedSystem {
public:
    ScopedSystem() { EXPECT_EQ(FMOD_System_Create(&system_), ENGINE_OK); }
    ~ScopedSystem() { FMOD_System_Release(system_); }
    ScopedSystem(const ScopedSystem&) = delete;
    ScopedSystem& operator=(const ScopedSystem&) = delete;
    EngineSystem get() const { return system_; }

    /// Opens `bytes` as a bank named `name`; the result code of the open.
    EngineResult open(const std::vector<std::uint8_t>& bytes, EngineSound& bank,
        const char* name = "test.fsb") const
    {
        return Engine_System_CreateSoundFromMemory(
            system_, bytes.data(), bytes.size(), name, &bank);
    }

private:
    EngineSystem system_{};
};

/// The PCM bytes of a fetched sub-sound, through Lock/Unlock.
inline std::vector<std::uint8_t> lockedBytes(EngineSound sub)
{
    std::uint32_t length = 0;
    EXPECT_EQ(FMOD_Sound_GetLength(sub, &length, ENGINE_UNIT_PCMBYTES), ENGINE_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0;
    std::uint32_t l2 = 0;
    EXPECT_EQ(FMOD_Sound_Lock(sub, 0, length, &p1, &p2, &l1, &l2), ENGINE_OK);
    std::vector<std::uint8_t> out;
    if (p1)
        out.assign(static_cast<std::uint8_t*>(p1), static_cast<std::uint8_t*>(p1) + l1);
    EXPECT_EQ(FMOD_Sound_Unlock(sub, p1, p2, l1, l2), ENGINE_OK);
    return out;
}

} // namespace cvetest
