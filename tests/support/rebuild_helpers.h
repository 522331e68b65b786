// Rebuilding banks in memory through the public interface, for the writer's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/bank.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"

namespace cvetest {

inline int appendTo(void* user, const void* bytes, std::uint64_t size)
{
    auto* out = static_cast<Bytes*>(user);
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    out->insert(out->end(), b, b + size);
    return 0;
}

struct Rebuilt {
    EngineResult result = ENGINE_OK;
    std::string reason;
    Bytes bytes;
};

inline Rebuilt rebuild(const Bytes& bank, const std::vector<EngineReplacement>& replacements,
    const char* name = "test.fsb")
{
    ScopedSystem system;
    EngineSound sound{};
    Rebuilt out;
    EXPECT_EQ(system.open(bank, sound, name), ENGINE_OK);
    char reason[256] = "unchanged";
    out.result = Engine_Sound_Rebuild(sound, replacements.data(),
        static_cast<int>(replacements.size()), appendTo, &out.bytes, reason, sizeof reason);
    out.reason = reason;
    FMOD_Sound_Release(sound);
    return out;
}

inline EngineReplacement pcmReplacement(int index, const std::vector<float>& pcm, int channels = 1)
{
    return {index, ENGINE_REPLACE_PCM_FLOAT, pcm.data(), pcm.size() * sizeof(float),
        pcm.size() / static_cast<std::size_t>(channels)};
}

/// Every sub-sound's decoded PCM, through the public interface.
inline std::vector<Bytes> decodeAll(const Bytes& bank, const char* name = "test.fsb")
{
    ScopedSystem system;
    EngineSound sound{};
    std::vector<Bytes> pcm;
    EXPECT_EQ(system.open(bank, sound, name), ENGINE_OK);
    int count = 0;
    FMOD_Sound_GetNumSubSounds(sound, &count);
    for (int i = 0; i < count; ++i) {
        EngineSound sub{};
        EXPECT_EQ(FMOD_Sound_GetSubSound(sound, i, &sub), ENGINE_OK);
        pcm.push_back(lockedBytes(sub));
    }
    FMOD_Sound_Release(sound);
    return pcm;
}

inline Bytes storedBytes(const Bytes& file, const cve::SubSoundInfo& sub)
{
    return {file.begin() + static_cast<std::ptrdiff_t>(sub.dataOffset),
        file.begin() + static_cast<std::ptrdiff_t>(sub.dataOffset + sub.dataSize)};
}

} // namespace cvetest
