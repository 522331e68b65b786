/*
 * Tests the engine's public C calls against small FSB5 banks built in memory or written to
 * temporary files. They cover refusing dead handles, null outputs and bad arguments, sub-sound
 * indexing, format, length and lock queries, name copying and fallback naming, file errors, the
 * release of everything a system made, the version override, and codecs without a decoder. Each
 * test creates its own system and banks. The only setting kept between calls is the
 * reported-version override, which its test sets back to 0 before ending.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "soundengine/soundengine.h"
#include "soundengine/testing.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"

using namespace cvetest;

namespace {

// The tests below read the second sub-sound as 50 stereo PCM16 frames, which is 200 bytes that
// match the start of the ramp byte for byte.
Bytes twoSoundBank()
{
    Fsb5Bank bank;
    bank.subs.push_back({"first", 8, 0, 100, pcm16Ramp(100), {}});
    bank.subs.push_back({"second", 5, 1, 50, pcm16Ramp(100), {}});
    return buildFsb5(bank);
}

} // namespace

// Five handles that must all be refused: the zero handle, the released bank, its sub-sound (which
// went with the bank), an id never issued, and one that keeps the upper 32 bits of the bank's id
// but has a different lower half, so refusing it needs more than the upper half to match.
TEST(EngineApi, NullStaleAndNeverIssuedHandlesAreRefused)
{
    EngineSystem system{};
    ASSERT_EQ(FMOD_System_Create(&system), ENGINE_OK);
    EngineSound bank{};
    const Bytes bytes = twoSoundBank();
    ASSERT_EQ(Engine_System_CreateSoundFromMemory(system, bytes.data(), bytes.size(), "b", &bank),
        ENGINE_OK);
    EngineSound sub{};
    ASSERT_EQ(FMOD_Sound_GetSubSound(bank, 0, &sub), ENGINE_OK);
    ASSERT_EQ(FMOD_Sound_Release(bank), ENGINE_OK);

    const EngineSound dead[] = {EngineSound{}, bank, sub, EngineSound{0xDEAD00000001ull},
        EngineSound{(bank.id & 0xFFFFFFFF00000000ull) | 0x7FFF}};
    for (EngineSound s : dead) {
        int count = 0;
        char name[8];
        std::uint32_t length = 0;
        // Streaming the id names which of the five handles failed.
        EXPECT_EQ(FMOD_Sound_GetNumSubSounds(s, &count), ENGINE_ERR_INVALID_HANDLE) << s.id;
        EXPECT_EQ(FMOD_Sound_GetName(s, name, 8), ENGINE_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_Sound_GetLength(s, &length, ENGINE_UNIT_MS), ENGINE_ERR_INVALID_HANDLE);
        EXPECT_EQ(FMOD_Sound_Release(s), ENGINE_ERR_INVALID_HANDLE);
    }

    // Once the system is released, its own handle is refused too, including by a second release.
    ASSERT_EQ(FMOD_System_Release(system), ENGINE_OK);
    std::uint32_t version = 0;
    EXPECT_EQ(FMOD_System_GetVersion(system, &version), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_System_Release(system), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_System_GetVersion(EngineSystem{}, &version), ENGINE_ERR_INVALID_HANDLE);
}

TEST(EngineApi, NullOutPointersAndBadArgumentsAreInvalidArguments)
{
    EXPECT_EQ(FMOD_System_Create(nullptr), ENGINE_ERR_INVALID_ARGUMENT);
    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(system.open(twoSoundBank(), bank), ENGINE_OK);
    EngineSound sub{};
    ASSERT_EQ(FMOD_Sound_GetSubSound(bank, 0, &sub), ENGINE_OK);

    EXPECT_EQ(FMOD_System_GetVersion(system.get(), nullptr), ENGINE_ERR_INVALID_ARGUMENT);
    EngineSound out{};
    // A nonzero mode with no extra info is refused, while mode 0 with a null info pointer opens
    // files elsewhere in these tests.
    EXPECT_EQ(FMOD_System_CreateSound(system.get(), "x.fsb", 1, nullptr, &out),
        ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(FMOD_System_CreateSound(system.get(), nullptr, 0, nullptr, &out),
        ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(FMOD_System_CreateSound(system.get(), "x.fsb", 0, nullptr, nullptr),
        ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(FMOD_Sound_GetNumSubSounds(bank, nullptr), ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(FMOD_Sound_GetSubSound(bank, 0, nullptr), ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(Engine_Sound_GetSubSoundInfo(bank, 0, nullptr), ENGINE_ERR_INVALID_ARGUMENT);
    char name[4];
    EXPECT_EQ(FMOD_Sound_GetName(sub, nullptr, 4), ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(FMOD_Sound_GetName(sub, name, 0), ENGINE_ERR_INVALID_ARGUMENT);
    std::uint32_t length = 0;
    EXPECT_EQ(FMOD_Sound_GetLength(sub, nullptr, ENGINE_UNIT_MS), ENGINE_ERR_INVALID_ARGUMENT);
    // 3 is not a unit this call accepts, so a valid handle and output still give an argument
    // error.
    EXPECT_EQ(FMOD_Sound_GetLength(sub, &length, 3), ENGINE_ERR_INVALID_ARGUMENT);
    EngineSoundType type{};
    EngineSoundFormat format{};
    int channels = 0;
    // Each output pointer is required: leaving out only the bits, only the pan or only the first
    // lock pointer is enough to be refused.
    EXPECT_EQ(
        FMOD_Sound_GetFormat(sub, &type, &format, &channels, nullptr), ENGINE_ERR_INVALID_ARGUMENT);
    float f = 0;
    int priority = 0;
    EXPECT_EQ(FMOD_Sound_GetDefaults(sub, &f, &f, nullptr, &priority), ENGINE_ERR_INVALID_ARGUMENT);
    void* p = nullptr;
    std::uint32_t l = 0;
    EXPECT_EQ(FMOD_Sound_Lock(sub, 0, 4, nullptr, &p, &l, &l), ENGINE_ERR_INVALID_ARGUMENT);
    // A sub-sound goes with its bank, never on its own.
    EXPECT_EQ(FMOD_Sound_Release(sub), ENGINE_ERR_INVALID_ARGUMENT);
}

TEST(EngineApi, SubSoundIndexOutOfRangeIsAnError)
{
    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(system.open(twoSoundBank(), bank), ENGINE_OK);
    int count = 0;
    ASSERT_EQ(FMOD_Sound_GetNumSubSounds(bank, &count), ENGINE_OK);
    EXPECT_EQ(count, 2);
    EngineSound sub{};
    EngineSubSoundInfo info{};
    // -1 is below the range, 2 equals the count and so is one past the last index, and 1 << 30 is
    // far beyond it.
    for (int index : {-1, 2, 1 << 30}) {
        EXPECT_EQ(FMOD_Sound_GetSubSound(bank, index, &sub), ENGINE_ERR_SUBSOUND_INDEX);
        EXPECT_EQ(Engine_Sound_GetSubSoundInfo(bank, index, &info), ENGINE_ERR_SUBSOUND_INDEX);
    }
    // A sub-sound has no sub-sounds of its own.
    ASSERT_EQ(FMOD_Sound_GetSubSound(bank, 1, &sub), ENGINE_OK);
    // Asking a sub-sound for its count succeeds with 0 rather than failing, yet any index into it
    // is out of range.
    ASSERT_EQ(FMOD_Sound_GetNumSubSounds(sub, &count), ENGINE_OK);
    EXPECT_EQ(count, 0);
    EngineSound inner{};
    EXPECT_EQ(FMOD_Sound_GetSubSound(sub, 0, &inner), ENGINE_ERR_SUBSOUND_INDEX);
}

TEST(EngineApi, FetchingTwiceGivesTheSameDecodedSound)
{
    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(system.open(twoSoundBank(), bank), ENGINE_OK);
    EngineSound a{};
    EngineSound b{};
    ASSERT_EQ(FMOD_Sound_GetSubSound(bank, 1, &a), ENGINE_OK);
    ASSERT_EQ(FMOD_Sound_GetSubSound(bank, 1, &b), ENGINE_OK);
    // Equal handles show that a second fetch of the same index reuses the already decoded
    // sub-sound instead of making a new one.
    EXPECT_EQ(a, b);
}

TEST(EngineApi, FormatLengthDefaultsAndLockOfADecodedSubSound)
{
    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(system.open(twoSoundBank(), bank), ENGINE_OK);
    EngineSound sub{};
    ASSERT_EQ(FMOD_Sound_GetSubSound(bank, 1, &sub), ENGINE_OK); // stereo, 22050 Hz, 50 frames

    EngineSoundType type{};
    EngineSoundFormat format{};
    int channels = 0;
    int bits = 0;
    ASSERT_EQ(FMOD_Sound_GetFormat(sub, &type, &format, &channels, &bits), ENGINE_OK);
    EXPECT_EQ(type, ENGINE_SOUND_TYPE_PCM);
    EXPECT_EQ(format, ENGINE_SOUND_FORMAT_PCM16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    float frequency = 0;
    float volume = 0;
    float pan = 1;
    int priority = 0;
    ASSERT_EQ(FMOD_Sound_GetDefaults(sub, &frequency, &volume, &pan, &priority), ENGINE_OK);
    EXPECT_EQ(frequency, 22050.0f);
    std::uint32_t ms = 0;
    std::uint32_t bytes = 0;
    ASSERT_EQ(FMOD_Sound_GetLength(sub, &ms, ENGINE_UNIT_MS), ENGINE_OK);
    ASSERT_EQ(FMOD_Sound_GetLength(sub, &bytes, ENGINE_UNIT_PCMBYTES), ENGINE_OK);
    std::uint32_t frames = 0;
    ASSERT_EQ(FMOD_Sound_GetLength(sub, &frames, ENGINE_UNIT_PCM), ENGINE_OK);
    // 50 frames at 22050 Hz is 50000 / 22050, which truncates to 2 ms.
    EXPECT_EQ(ms, 50u * 1000 / 22050);
    // 50 frames × 2 channels × 2 bytes gives 200 bytes.
    EXPECT_EQ(bytes, 200u);
    EXPECT_EQ(frames, 50u);

    // The bank itself holds no PCM.
    ASSERT_EQ(FMOD_Sound_GetFormat(bank, &type, &format, &channels, &bits), ENGINE_OK);
    EXPECT_EQ(type, ENGINE_SOUND_TYPE_BANK);
    // The bank reports its type, but asking for its length fails because it holds no PCM of its
    // own.
    EXPECT_EQ(FMOD_Sound_GetLength(bank, &ms, ENGINE_UNIT_MS), ENGINE_ERR_NOT_PCM);

    void* p1 = nullptr;
    // The second pointer and length start with nonzero values, so the checks below show the lock
    // overwrote them.
    void* p2 = reinterpret_cast<void*>(1);
    std::uint32_t l1 = 0;
    std::uint32_t l2 = 9;
    // Only 200 − 150 = 50 bytes lie past offset 150, so the whole lock fits in the first part and
    // the second part comes back empty.
    ASSERT_EQ(FMOD_Sound_Lock(sub, 150, 1000, &p1, &p2, &l1, &l2), ENGINE_OK);
    EXPECT_EQ(l1, 50u); // clipped to what exists
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(l2, 0u);
    const Bytes expected = pcm16Ramp(100);
    EXPECT_EQ(std::memcmp(p1, expected.data() + 150, 50), 0);
    EXPECT_EQ(FMOD_Sound_Unlock(sub, p1, p2, l1, l2), ENGINE_OK);
    // A second unlock of the same range is refused because the sound is no longer locked.
    EXPECT_EQ(FMOD_Sound_Unlock(sub, p1, p2, l1, l2), ENGINE_ERR_NOT_LOCKED);
    // Offset 201 lies past the 200-byte end and is refused, while offset 200, exactly at the end,
    // is accepted and hands out 0 bytes.
    EXPECT_EQ(FMOD_Sound_Lock(sub, 201, 1, &p1, &p2, &l1, &l2), ENGINE_ERR_LOCK_RANGE);
    ASSERT_EQ(FMOD_Sound_Lock(sub, 200, 1, &p1, &p2, &l1, &l2), ENGINE_OK);
    EXPECT_EQ(l1, 0u);
    EXPECT_EQ(FMOD_Sound_Unlock(sub, p1, p2, l1, l2), ENGINE_OK);
}

TEST(EngineApi, NamesAreCopiedTruncatedAndTerminated)
{
    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(system.open(twoSoundBank(), bank), ENGINE_OK);
    EngineSound sub{};
    ASSERT_EQ(FMOD_Sound_GetSubSound(bank, 1, &sub), ENGINE_OK);
    char name[256];
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(FMOD_Sound_GetName(sub, name, 256), ENGINE_OK);
    EXPECT_STREQ(name, "second");
    std::memset(name, 'x', sizeof name);
    // With room for 4 bytes, 3 characters and the terminator are written, and name[4] keeping its
    // 'x' shows nothing was written past the given size.
    ASSERT_EQ(FMOD_Sound_GetName(sub, name, 4), ENGINE_OK);
    EXPECT_STREQ(name, "sec");
    EXPECT_EQ(name[4], 'x');
    // A size of 1 leaves room only for the terminator.
    ASSERT_EQ(FMOD_Sound_GetName(sub, name, 1), ENGINE_OK);
    EXPECT_STREQ(name, "");
}

TEST(EngineApi, BanksWithoutNamesAreNamedAfterTheFile)
{
    TempDir dir;
    Fsb5Bank one;
    // Without stored names, each sub-sound is named from the file name with only its last
    // extension removed.
    one.names = false;
    one.subs.push_back({"", 8, 0, 10, pcm16Ramp(10), {}});
    // The copy starts with one sub-sound and gains a second, so the two files differ only in their
    // count.
    Fsb5Bank two = one;
    two.subs.push_back(one.subs[0]);
    const std::string onePath = dir.write("pogo_walk.fsb", buildFsb5(one));
    const std::string twoPath = dir.write("two.sounds.fsb", buildFsb5(two));

    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(FMOD_System_CreateSound(system.get(), onePath.c_str(), 0, nullptr, &bank), ENGINE_OK);
    EngineSubSoundInfo info{};
    ASSERT_EQ(Engine_Sound_GetSubSoundInfo(bank, 0, &info), ENGINE_OK);
    // A bank with a single sub-sound gets the bare stem.
    EXPECT_STREQ(info.name, "pogo_walk");

    ASSERT_EQ(FMOD_System_CreateSound(system.get(), twoPath.c_str(), 0, nullptr, &bank), ENGINE_OK);
    EngineSound sub{};
    ASSERT_EQ(FMOD_Sound_GetSubSound(bank, 1, &sub), ENGINE_OK);
    char name[64];
    ASSERT_EQ(FMOD_Sound_GetName(sub, name, 64), ENGINE_OK);
    // With more than one sub-sound, each name gets an underscore and its index, and "two.sounds"
    // keeps its inner dot.
    EXPECT_STREQ(name, "two.sounds_1");
    ASSERT_EQ(Engine_Sound_GetSubSoundInfo(bank, 0, &info), ENGINE_OK);
    EXPECT_STREQ(info.name, "two.sounds_0");
}

TEST(EngineApi, OpeningWorksWithoutInitAndReportsMissingFiles)
{
    TempDir dir;
    const std::string path = dir.write("bank.fsb", twoSoundBank());
    ScopedSystem system;
    EngineSound bank{};
    // The system is used right after creation with no init call between.
    EXPECT_EQ(FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
    const std::string missing = (dir.path() / "missing.fsb").string();
    EXPECT_EQ(FMOD_System_CreateSound(system.get(), missing.c_str(), 0, nullptr, &bank),
        ENGINE_ERR_FILE_NOT_FOUND);
    // A directory is reported as a missing file, while an existing file that is not a bank gives a
    // format error.
    EXPECT_EQ(FMOD_System_CreateSound(system.get(), dir.path().c_str(), 0, nullptr, &bank),
        ENGINE_ERR_FILE_NOT_FOUND);
    const std::string text = dir.write("notes.txt", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(
        FMOD_System_CreateSound(system.get(), text.c_str(), 0, nullptr, &bank), ENGINE_ERR_FORMAT);
}

TEST(EngineApi, ReleasingFreesEverythingItMade)
{
    const EngineTestingCounts before = EngineTesting_LiveObjects();
    EngineSystem system{};
    ASSERT_EQ(FMOD_System_Create(&system), ENGINE_OK);
    const Bytes bytes = twoSoundBank();
    EngineSound kept{};
    EngineSound released{};
    EngineSound sub{};
    // The sub variable is overwritten on purpose, since only the live-object counts matter here.
    for (EngineSound* bank : {&kept, &released}) {
        ASSERT_EQ(
            Engine_System_CreateSoundFromMemory(system, bytes.data(), bytes.size(), "b", bank),
            ENGINE_OK);
        ASSERT_EQ(FMOD_Sound_GetSubSound(*bank, 0, &sub), ENGINE_OK);
        ASSERT_EQ(FMOD_Sound_GetSubSound(*bank, 1, &sub), ENGINE_OK);
    }
    // Each bank adds itself plus its two fetched sub-sounds: 2 × 3 = 6.
    EXPECT_EQ(EngineTesting_LiveObjects().sounds, before.sounds + 6);
    ASSERT_EQ(FMOD_Sound_Release(released), ENGINE_OK);
    // Releasing one bank frees its own 3 objects and leaves the other bank's 3.
    EXPECT_EQ(EngineTesting_LiveObjects().sounds, before.sounds + 3);
    // Releasing the system frees the bank that was never released, and its handle is refused
    // afterwards.
    ASSERT_EQ(FMOD_System_Release(system), ENGINE_OK);
    const EngineTestingCounts after = EngineTesting_LiveObjects();
    EXPECT_EQ(after.sounds, before.sounds);
    EXPECT_EQ(after.systems, before.systems);
    int count = 0;
    EXPECT_EQ(FMOD_Sound_GetNumSubSounds(kept, &count), ENGINE_ERR_INVALID_HANDLE);
}

TEST(EngineApi, VersionCanBeMadeOlderForTests)
{
    ScopedSystem system;
    std::uint32_t version = 0;
    ASSERT_EQ(FMOD_System_GetVersion(system.get(), &version), ENGINE_OK);
    // 0x40424 is only a lower bound on the real version.
    EXPECT_GE(version, 0x40424u);
    EngineTesting_SetReportedVersion(0x40300);
    ASSERT_EQ(FMOD_System_GetVersion(system.get(), &version), ENGINE_OK);
    EXPECT_EQ(version, 0x40300u);
    // The setter takes no system handle, so the test sets it back to 0, which returns to
    // ENGINE_VERSION.
    EngineTesting_SetReportedVersion(0);
    ASSERT_EQ(FMOD_System_GetVersion(system.get(), &version), ENGINE_OK);
    EXPECT_EQ(version, ENGINE_VERSION);
}

TEST(EngineApi, CodecsWithoutADecoderGiveUnsupportedFormat)
{
    ScopedSystem system;
    for (std::uint32_t codec : {10u, 12u, 13u, 14u, 17u}) { // XMA CELT ATRAC9 XWMA OPUS
        Fsb5Bank bank;
        bank.codec = codec;
        // The 64 bytes of 0x11 are filler that is never decoded, since the fetch below fails
        // first.
        bank.subs.push_back({"x", 8, 0, 100, Bytes(64, 0x11), {}});
        EngineSound sound{};
        ASSERT_EQ(system.open(buildFsb5(bank), sound), ENGINE_OK) << codec;
        EngineSubSoundInfo info{};
        ASSERT_EQ(Engine_Sound_GetSubSoundInfo(sound, 0, &info), ENGINE_OK);
        // The header still parses and reports its 100 frames even though the codec cannot be
        // decoded.
        EXPECT_EQ(info.frames, 100u);
        EngineSound sub{};
        // Only fetching the sub-sound, which needs decoding, fails, and it fails with a format
        // error.
        EXPECT_EQ(FMOD_Sound_GetSubSound(sound, 0, &sub), ENGINE_ERR_FORMAT) << info.codec;
    }
}
