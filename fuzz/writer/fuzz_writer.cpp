// Opens the input as a bank, replaces its first sub-sound by a short tone in the format the
// engine asks for, and opens what the rebuild wrote: a rebuilt bank must open with the same
// number of sub-sounds, the new one as long as the tone (MPEG: at least as long). A refusal is
// fine; a crash, a read outside the input or a rebuilt bank that does not open is not.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

int appendTo(void* user, const void* bytes, std::uint64_t size)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    out->insert(out->end(), b, b + size);
    return 0;
}

constexpr std::uint64_t kToneFrames = 300;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    EngineSound bank{};
    if (Engine_System_CreateSoundFromMemory(fuzzSystem(), data, size, "fuzz.fsb", &bank)
        != ENGINE_OK)
        return 0;
    int count = 0;
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    if (FMOD_Sound_GetNumSubSounds(bank, &count) != ENGINE_OK || count < 1
        || Engine_Sound_GetReplaceFormat(bank, 0, &rate, &channels, nullptr, 0) != ENGINE_OK
        || channels > 16) {
        FMOD_Sound_Release(bank);
        return 0;
    }
    std::vector<float> tone(kToneFrames * channels);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<float>(0.5 * std::sin(0.05 * static_cast<double>(i)));
    const EngineReplacement replacement{
        0, ENGINE_REPLACE_PCM_FLOAT, tone.data(), tone.size() * sizeof(float), kToneFrames};
    std::vector<std::uint8_t> rebuilt;
    const EngineResult result
        = Engine_Sound_Rebuild(bank, &replacement, 1, appendTo, &rebuilt, nullptr, 0);
    FMOD_Sound_Release(bank);
    if (result != ENGINE_OK)
        return 0;

    EngineSound again{};
    if (Engine_System_CreateSoundFromMemory(
            fuzzSystem(), rebuilt.data(), rebuilt.size(), "fuzz.fsb", &again)
        != ENGINE_OK)
        std::abort();
    int countAgain = 0;
    EngineSubSoundInfo info{};
    FMOD_Sound_GetNumSubSounds(again, &countAgain);
    Engine_Sound_GetSubSoundInfo(again, 0, &info);
    // MPEG keeps its encoder's delay in front of the sound, so it may be longer; the others
    // are as long as the tone, every frame of it in their data.
    const bool lossy
        = std::strcmp(info.codec, "MPEG") == 0 || std::strcmp(info.codec, "VORBIS") == 0;
    if (countAgain != count || info.frames < kToneFrames
        || (!lossy && (info.frames != kToneFrames || info.dataFrames != kToneFrames)))
        std::abort();
    FMOD_Sound_Release(again);
    return 0;
}
