// A sub-sound written from a stream, a piece at a time, is the very file the locked whole
// sound gives: the window saves many sub-sounds one way and a single one the other.
#include "export/SubSoundWav.h"
#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"
#include "support/fsb5_ids.h"
#include "support/mpeg_frames.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace cvetest;

namespace {

// Mono and stereo 16-bit sub-sounds. The stereo one has 6000 samples for 3000 frames, two per
// frame.
Bytes Pcm16Bank()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecPcm16;
    bank.subs.push_back({"mono", 8, 0, 700, pcm16Ramp(700), {}});
    bank.subs.push_back({"stereo", 9, 1, 3000, pcm16Ramp(6000, -20000, 7), {}});
    // The header claims more frames than the data holds: written as far as it goes.
    bank.subs.push_back({"short", 8, 0, 5000, pcm16Ramp(1200), {}});
    return buildFsb5(bank);
}

// 999 one-byte samples of i * 3 that wrap past 255: i = 86 gives 258, stored as 2.
Bytes Pcm8Bank()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecPcm8;
    Bytes ramp;
    for (int i = 0; i < 999; ++i)
        ramp.push_back(static_cast<std::uint8_t>(i * 3));
    bank.subs.push_back({"eight", 4, 0, 999, ramp, {}});
    return buildFsb5(bank);
}

// Two stereo Vorbis tones of 3000 and 70000 frames, so the comparison covers both a short and a
// much longer decode.
Bytes VorbisBank()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecVorbis;
    for (const std::uint64_t frames : {3000u, 70000u}) {
        const EncodedVorbis tone = encodeTone(2, 44100, 0.4f, frames);
        bank.subs.push_back({"tone", 8, 1, frames, tone.data,
            {fsb5U32Chunk(fsb5::kChunkVorbis, tone.info.vorbisSetupCrc)}});
    }
    return buildFsb5(bank);
}

Bytes MpegBank()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecMpeg;
    // Forty silent frames of 1152 samples each: 46080 frames.
    bank.subs.push_back({"shot", 8, 1, 40 * 1152, silentMpegFrames(40), {}});
    return buildFsb5(bank);
}

TEST(SubSoundWavTest, TheStreamWritesTheBytesOfTheLockedSound)
{
    const struct {
        const char* what;
        Bytes bank;
    } cases[] = {
        {"PCM16", Pcm16Bank()},
        {"PCM8", Pcm8Bank()},
        {"Vorbis", VorbisBank()},
        {"MPEG", MpegBank()},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSystem system;
        // The system is initialised with 4 channels before the bank is opened, once per case.
        ASSERT_EQ(FMOD_System_Init(system.get(), 4, 0, nullptr), ENGINE_OK);
        EngineSound bank{};
        ASSERT_EQ(system.open(c.bank, bank), ENGINE_OK);
        int count = 0;
        ASSERT_EQ(FMOD_Sound_GetNumSubSounds(bank, &count), ENGINE_OK);
        for (int i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            EngineSound sub{};
            ASSERT_EQ(FMOD_Sound_GetSubSound(bank, i, &sub), ENGINE_OK);
            const std::string locked = dir / "locked.wav";
            // The locked route writes from the sub-sound handle. The streamed route below opens a
            // stream on the bank by index i, so the two routes share nothing but the bank.
            ASSERT_EQ(corvane::WriteSubSoundWav(sub, locked), ENGINE_OK);
            EngineStream stream{};
            ASSERT_EQ(Engine_Sound_OpenStream(bank, i, &stream), ENGINE_OK);
            const std::string streamed = dir / "streamed.wav";
            ASSERT_EQ(corvane::WriteStreamWav(stream, streamed), ENGINE_OK);
            EXPECT_EQ(Engine_Stream_Release(stream), ENGINE_OK);
            const std::vector<unsigned char> whole = ReadFileBytes(locked);
            // More than the 44-byte header plus 500 bytes means audio was written, so two files
            // that are both empty or both header-only cannot pass as equal.
            EXPECT_GT(whole.size(), 44u + 500u) << "the sound is in the file";
            // Both files must match byte for byte, header included.
            EXPECT_TRUE(ReadFileBytes(streamed) == whole) << "the files differ";
        }
        // Each case's bank is released before that iteration's ScopedSystem goes out of scope.
        EXPECT_EQ(FMOD_Sound_Release(bank), ENGINE_OK);
    }
}

} // namespace
