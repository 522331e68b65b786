// Rebuilding banks in memory through the public interface, and what a rebuilt bank must
// keep of the one it came from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/bank.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"
#include "support/read_bank.h"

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

/// A bank's bytes, what its reader makes of them and every sub-sound's PCM.
struct BankSnapshot {
    Bytes bytes;
    cve::BankInfo info;
    std::vector<Bytes> pcm;
};

inline BankSnapshot snapshotOf(Bytes bytes, const char* name = "test.fsb")
{
    BankSnapshot s;
    s.info = readBankBytes(bytes);
    s.pcm = decodeAll(bytes, name);
    s.bytes = std::move(bytes);
    return s;
}

/// Sub-sound `i` of `after` is the one of `before` with its name, format and length; with
/// `unchanged`, also its stored bytes, coefficients and PCM.
inline void expectKept(
    const BankSnapshot& before, const BankSnapshot& after, std::size_t i, bool unchanged)
{
    const cve::SubSoundInfo a = before.info.subSounds.at(i);
    const cve::SubSoundInfo b = after.info.subSounds.at(i);
    EXPECT_EQ(b.name, a.name) << i;
    EXPECT_EQ(b.codec, a.codec) << i;
    EXPECT_EQ(b.rate, a.rate) << i;
    EXPECT_EQ(b.channels, a.channels) << i;
    if (!unchanged)
        return;
    EXPECT_EQ(b.frames, a.frames) << i;
    EXPECT_EQ(b.dspCoefficients, a.dspCoefficients) << i;
    EXPECT_EQ(storedBytes(after.bytes, b), storedBytes(before.bytes, a)) << i;
    ASSERT_LT(i, after.pcm.size());
    EXPECT_EQ(after.pcm[i], before.pcm.at(i)) << i;
}

} // namespace cvetest
