// Setting a channel's position, pausing it and looping it, through the public interface on
// the hand-driven output: with the device at the sound's rate every frame heard can be told
// from the frame of the source it came from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "soundengine/soundengine.h"
#include "soundengine/testing.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"
#include "support/fsb5_ids.h"

using namespace cvetest;

namespace {

// The device runs at the sound's rate, so one mixed frame is one source frame and no resampling
// stands between them.
constexpr int kRate = 44100;

/// Sample `i` of the ramp sounds: distinct for 30 000 frames, never 0.
std::int16_t rampSample(std::uint64_t i)
{
    // The result runs from 1 to 30000, which fits an int16. Frame 0 gives 1, so silence (0.0f) is
    // never taken for a frame. Frame 30000 gives 1 again, which is why expectFrames compares
    // modulo 30000.
    return static_cast<std::int16_t>(1 + i % 30000);
}

/// A mono PCM16 sub-sound at 44 100 Hz whose frames tell their index; with a stored loop
/// [loopStart, loopEnd] (inclusive) when loopEnd > 0.
Fsb5Sub rampSub(std::uint64_t frames, std::uint32_t loopStart = 0, std::uint32_t loopEnd = 0)
{
    Fsb5Sub sub;
    sub.name = "ramp";
    sub.frames = frames;
    // Each frame's sample is written in turn, so byte offset 2*i holds frame i.
    for (std::uint64_t i = 0; i < frames; ++i)
        putU16(sub.data, static_cast<std::uint16_t>(rampSample(i)));
    // Only a positive loopEnd stores a loop chunk. Start and end go in as given, and the end
    // counts as inclusive.
    if (loopEnd > 0) {
        Fsb5Chunk loop{fsb5::kChunkLoop, {}};
        putU32(loop.payload, loopStart);
        putU32(loop.payload, loopEnd);
        sub.chunks.push_back(loop);
    }
    return sub;
}

/// The source frame a mixed sample came from (full volume, mono to both sides).
long long frameOf(float sample)
{
    // A frame i mixed at full volume is (1 + i % 30000) / 32768. Multiplying back and rounding
    // undoes the float error, and subtracting 1 gives i % 30000. For example, frame 22050 is heard
    // as 22051/32768 and maps back to 22050.
    return std::lround(sample * 32768.0f) - 1;
}

/// One bank of one sub-sound playing on a system of the hand-driven output.
class Player {
public:
    explicit Player(const Fsb5Sub& sub, int deviceRate = kRate, bool paused = false)
    {
        // The manual-output switch is set just for this Init with the chosen device rate, and
        // reset right after.
        EngineTesting_UseManualOutput(true, deviceRate);
        EXPECT_EQ(FMOD_System_Init(system.get(), 4, 0, nullptr), ENGINE_OK);
        EngineTesting_UseManualOutput(false);
        Fsb5Bank contents;
        contents.subs.push_back(sub);
        // The bank holds one sub-sound, so sub-sound 0 is the one passed in.
        EXPECT_EQ(system.open(buildFsb5(contents), bank), ENGINE_OK);
        EXPECT_EQ(FMOD_Sound_GetSubSound(bank, 0, &sound), ENGINE_OK);
        // The paused flag is passed to PlaySound, so a sound can start held; the ChannelPause test
        // relies on this.
        EXPECT_EQ(FMOD_System_PlaySound(system.get(), ENGINE_CHANNEL_FREE, sound, paused, &channel),
            ENGINE_OK);
    }

    /// The left side of `frames` mixed frames.
    std::vector<float> render(int frames)
    {
        // The output is interleaved stereo. Only the even entries are kept, because a mono source
        // reaches both sides and the left side alone tells the frame.
        std::vector<float> out(2 * static_cast<std::size_t>(frames));
        EXPECT_EQ(EngineTesting_Render(system.get(), out.data(), frames), ENGINE_OK);
        std::vector<float> left(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i)
            left[static_cast<std::size_t>(i)] = out[2 * static_cast<std::size_t>(i)];
        return left;
    }

    std::uint32_t position(std::uint32_t unit = ENGINE_UNIT_PCM)
    {
        // The preset value is one no case expects, so a call that writes nothing cannot pass as a
        // real position.
        std::uint32_t value = 0xFFFFFFFF;
        EXPECT_EQ(FMOD_Channel_GetPosition(channel, &value, unit), ENGINE_OK);
        return value;
    }

    ScopedSystem system;
    EngineSound bank{};
    EngineSound sound{};
    EngineChannel channel{};
};

/// Expects `heard` to be the source frames first, first + 1, ... with frames past `end`
/// wrapping to `loopStart` (no wrap when end is 0).
void expectFrames(
    const std::vector<float>& heard, long long first, long long end = 0, long long loopStart = 0)
{
    long long expected = first;
    for (std::size_t i = 0; i < heard.size(); ++i) {
        // The wrap happens before the comparison, so `end` itself is never heard: it is exclusive.
        // With end 4000, loopStart 2000 and first 2500, the 1501st frame compared is 2000.
        if (end > 0 && expected == end)
            expected = loopStart;
        // ASSERT_EQ leaves only this function at the first mismatch; the caller's later checks
        // still run.
        ASSERT_EQ(frameOf(heard[i]), expected % 30000) << "mixed frame " << i;
        ++expected;
    }
}

TEST(ChannelPosition, PlaysOnFromWhereItIsSet)
{
    // A mono PCM16 frame is 2 bytes, so 44100 frames are 88200 bytes.
    constexpr std::uint64_t kFrames = 44100; // one second: 1000 ms, 88 200 bytes
    struct Case {
        const char* what;
        std::uint32_t position;
        std::uint32_t unit;
        std::uint64_t frame; ///< where it plays on
    };
    // 333 ms is 333 * 44.1 = 14685.3 frames, which lands on frame 14685. 44101 bytes are 22050.5
    // frames, which lands on frame 22050.
    const Case cases[] = {
        {"start in frames", 0, ENGINE_UNIT_PCM, 0},
        {"middle in frames", 22050, ENGINE_UNIT_PCM, 22050},
        {"middle in ms", 500, ENGINE_UNIT_MS, 22050},
        {"an odd ms", 333, ENGINE_UNIT_MS, 14685},
        {"middle in bytes", 44100, ENGINE_UNIT_PCMBYTES, 22050},
        {"half a frame of bytes rounds down", 44101, ENGINE_UNIT_PCMBYTES, 22050},
        {"the last frame", 44099, ENGINE_UNIT_PCM, 44099},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p(rampSub(kFrames));
        // The channel has already played 1000 frames, so the seek moves it from somewhere other
        // than the start.
        p.render(1000); // already playing elsewhere
        ASSERT_EQ(Engine_Channel_SetPosition(p.channel, c.position, c.unit), ENGINE_OK);
        EXPECT_EQ(p.position(), c.frame) << "the new position at once";
        // Rendering stops at the sound's end. For the last frame, 44099, only 1 frame is rendered.
        const int frames = static_cast<int>(std::min<std::uint64_t>(500, kFrames - c.frame));
        expectFrames(p.render(frames), static_cast<long long>(c.frame));
        // The position stops at the length. For the last-frame case that is 44100, one frame after
        // 44099.
        EXPECT_EQ(p.position(), c.frame + 500 < kFrames ? c.frame + 500 : kFrames)
            << "the last frame played ends the sound";
    }
}

TEST(ChannelPosition, TheLengthEndsTheSoundAndBeyondItIsRefused)
{
    struct Case {
        const char* what;
        std::uint32_t position;
        std::uint32_t unit;
        EngineResult result;
    };
    // 44 110 frames: 1000 ms rounded down, 88 220 bytes.
    const Case cases[] = {
        {"the length in frames", 44110, ENGINE_UNIT_PCM, ENGINE_OK},
        {"the length in ms", 1000, ENGINE_UNIT_MS, ENGINE_OK},
        {"the length in bytes", 88220, ENGINE_UNIT_PCMBYTES, ENGINE_OK},
        {"a frame beyond", 44111, ENGINE_UNIT_PCM, ENGINE_ERR_POSITION},
        {"a ms beyond", 1001, ENGINE_UNIT_MS, ENGINE_ERR_POSITION},
        {"a frame of bytes beyond", 88222, ENGINE_UNIT_PCMBYTES, ENGINE_ERR_POSITION},
        {"far beyond", 0xFFFFFFFF, ENGINE_UNIT_MS, ENGINE_ERR_POSITION},
        {"an unknown unit", 0, 3, ENGINE_ERR_INVALID_ARGUMENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p(rampSub(44110));
        p.render(100);
        ASSERT_EQ(Engine_Channel_SetPosition(p.channel, c.position, c.unit), c.result);
        if (c.result == ENGINE_OK) {
            p.render(64);
            EXPECT_EQ(p.position(), 44110u) << "ended";
            EXPECT_EQ(p.position(ENGINE_UNIT_MS), 1000u);
            // Once the sound has ended, further buffers are exact silence.
            for (const float v : p.render(64))
                ASSERT_EQ(v, 0.0f);
        } else {
            // A refused seek leaves both the position and the playback where they were.
            EXPECT_EQ(p.position(), 100u) << "nothing changed";
            expectFrames(p.render(100), 100);
        }
    }
    EXPECT_STREQ(
        EngineResultText(ENGINE_ERR_POSITION), "The position lies beyond the end of the sound.");
}

TEST(ChannelPosition, RefusesBadHandlesAndKeepsVolumeAndPause)
{
    Player p(rampSub(8000));
    EXPECT_EQ(
        Engine_Channel_SetPosition(EngineChannel{}, 0, ENGINE_UNIT_MS), ENGINE_ERR_INVALID_HANDLE);
    // Only one channel was played on this system, so the id one above it names none.
    EXPECT_EQ(Engine_Channel_SetPosition(EngineChannel{p.channel.id + 1}, 0, ENGINE_UNIT_MS),
        ENGINE_ERR_INVALID_HANDLE);

    ASSERT_EQ(FMOD_Channel_SetVolume(p.channel, 0.5f), ENGINE_OK);
    ASSERT_EQ(Engine_Channel_SetPosition(p.channel, 4000, ENGINE_UNIT_PCM), ENGINE_OK);
    const std::vector<float> half = p.render(1);
    // Halving is exact in float, so an exact equality holds: the volume set before the seek is
    // still applied after it.
    EXPECT_EQ(half[0], static_cast<float>(rampSample(4000)) / 32768.0f * 0.5f) << "volume kept";

    // Paused, it moves but stays silent and still until resumed.
    ASSERT_EQ(Engine_Channel_SetPaused(p.channel, 1), ENGINE_OK);
    // The volume is restored while paused, so the frames heard after resuming are at full scale
    // and frameOf applies.
    ASSERT_EQ(FMOD_Channel_SetVolume(p.channel, 1.0f), ENGINE_OK);
    // While paused, the seek moves the position at once, but 300 rendered frames neither play nor
    // advance it.
    ASSERT_EQ(Engine_Channel_SetPosition(p.channel, 6000, ENGINE_UNIT_PCM), ENGINE_OK);
    EXPECT_EQ(p.position(), 6000u);
    for (const float v : p.render(300))
        ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(p.position(), 6000u);
    int paused = 0;
    ASSERT_EQ(Engine_Channel_GetPaused(p.channel, &paused), ENGINE_OK);
    EXPECT_EQ(paused, 1) << "the pause stays";
    ASSERT_EQ(Engine_Channel_SetPaused(p.channel, 0), ENGINE_OK);
    // Resuming plays from the seeked frame, not from 4000 + 1.
    expectFrames(p.render(200), 6000);
}

TEST(ChannelPosition, AChannelWhoseSoundEndedPlaysAgain)
{
    Player p(rampSub(1000));
    // Rendering 200 frames past the 1000-frame sound leaves the position at the length.
    p.render(1200);
    ASSERT_EQ(p.position(), 1000u);
    // A seek on an ended channel makes it play again from the new frame.
    ASSERT_EQ(Engine_Channel_SetPosition(p.channel, 250, ENGINE_UNIT_PCM), ENGINE_OK);
    expectFrames(p.render(750), 250);
    p.render(10);
    // The 750 frames play 250 to 999; 10 more frames stay at 1000.
    EXPECT_EQ(p.position(), 1000u) << "and ends again";
}

TEST(ChannelPosition, OnAResamplingDeviceThePositionFollowsWithinATick)
{
    // 44 100 Hz on 48 000 Hz: the position comes back in source time.
    Player p(rampSub(88200), 48000);
    p.render(4800);
    ASSERT_EQ(Engine_Channel_SetPosition(p.channel, 1500, ENGINE_UNIT_MS), ENGINE_OK);
    EXPECT_EQ(p.position(ENGINE_UNIT_MS), 1500u);
    // 4800 frames at 48000 Hz are 100 ms. The position, kept in source time, should move by about
    // the same amount, give or take 1 ms.
    p.render(4800); // 100 ms
    EXPECT_NEAR(p.position(ENGINE_UNIT_MS), 1600.0, 1.0);
}

TEST(ChannelPause, SilencesAndHoldsThePositionUntilResumed)
{
    Player p(rampSub(20000));
    // 1000 frames play from frame 0 before the pause.
    expectFrames(p.render(1000), 0);
    ASSERT_EQ(Engine_Channel_SetPaused(p.channel, 1), ENGINE_OK);
    for (const float v : p.render(2000))
        ASSERT_EQ(v, 0.0f);
    // 2000 paused frames leave the position where the pause found it.
    EXPECT_EQ(p.position(), 1000u);
    ASSERT_EQ(Engine_Channel_SetPaused(p.channel, 0), ENGINE_OK);
    expectFrames(p.render(1000), 1000);

    // The -1 shows whether a refused call wrote to the output.
    int paused = -1;
    EXPECT_EQ(Engine_Channel_GetPaused(EngineChannel{}, &paused), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(Engine_Channel_SetPaused(EngineChannel{}, 1), ENGINE_ERR_INVALID_HANDLE);
    // A null output pointer is refused as an argument even on a live channel.
    EXPECT_EQ(Engine_Channel_GetPaused(p.channel, nullptr), ENGINE_ERR_INVALID_ARGUMENT);
}

TEST(ChannelPause, ASoundStartedPausedWaitsForItsResume)
{
    Player p(rampSub(5000), kRate, true);
    for (const float v : p.render(1000))
        ASSERT_EQ(v, 0.0f);
    // A channel started paused has not advanced at all.
    EXPECT_EQ(p.position(), 0u);
    ASSERT_EQ(Engine_Channel_SetPaused(p.channel, 0), ENGINE_OK);
    expectFrames(p.render(1000), 0);
}

TEST(ChannelLoop, ThePositionWrapsAtTheLoopEnd)
{
    struct Case {
        const char* what;
        Fsb5Sub sub;
        // Stored loops end inclusively: 7999 is played as an exclusive end of 8000. GetLoop
        // reports the inclusive form, hence the -1 in the check below.
        long long loopStart, loopEnd; ///< as played, the end exclusive
    };
    const Case cases[] = {
        {"a stored loop", rampSub(20000, 3000, 7999), 3000, 8000},
        {"no stored loop: the whole sound", rampSub(6000), 0, 6000},
        // 3 M frames of PCM16 (6 MB) are more than the voice keeps: each pass reads again.
        {"a loop longer than the voice keeps", rampSub(3'100'000, 1000, 3'009'999), 1000,
            3'010'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Player p(c.sub);
        // Looping is switched on after PlaySound, but before anything is rendered.
        ASSERT_EQ(Engine_Channel_SetLoop(p.channel, 1), ENGINE_OK);
        int loop = 0;
        std::uint64_t start = 0, end = 0;
        ASSERT_EQ(Engine_Channel_GetLoop(p.channel, &loop, &start, &end), ENGINE_OK);
        EXPECT_EQ(loop, 1);
        EXPECT_EQ(start, static_cast<std::uint64_t>(c.loopStart));
        EXPECT_EQ(end, static_cast<std::uint64_t>(c.loopEnd - 1));
        // Three passes through the loop, in buffers that straddle its end.
        const long long length = c.loopEnd - c.loopStart;
        // The first stretch runs to the loop end, then two whole passes follow, then 777 more
        // frames. Playback therefore ends at loopStart + 777. For the stored loop that is 8000 + 2
        // * 5000 + 777 = 18777 frames, ending at 3777.
        const long long total = c.loopEnd + 2 * length + 777;
        long long heard = 0;
        while (heard < total) {
            // Buffers hold at most 48000 frames, so the long case crosses its loop end inside a
            // buffer.
            const int n = static_cast<int>(std::min<long long>(48000, total - heard));
            const std::vector<float> out = p.render(n);
            const long long first
                = heard < c.loopEnd ? heard : c.loopStart + (heard - c.loopEnd) % length;
            expectFrames(out, first, c.loopEnd, c.loopStart);
            heard += n;
        }
        EXPECT_EQ(p.position(), static_cast<std::uint32_t>(c.loopStart + 777));
        // Milliseconds come out truncated: (3000 + 777) * 1000 / 44100 = 85.6, which is reported
        // as 85.
        EXPECT_EQ(p.position(ENGINE_UNIT_MS),
            static_cast<std::uint32_t>((c.loopStart + 777) * 1000 / kRate));
    }
}

TEST(ChannelLoop, TakenUpAndLeftWhereItPlays)
{
    // The stored loop covers 2000 to 3999, so it is played as [2000, 4000).
    Player p(rampSub(10000, 2000, 3999));
    expectFrames(p.render(2500), 0);
    ASSERT_EQ(Engine_Channel_SetLoop(p.channel, 1), ENGINE_OK);
    EXPECT_EQ(p.position(), 2500u) << "on from where it was";
    // From 2500, 1500 frames reach 3999. The loop then restarts at 2000 and another 1500 frames
    // end at 3499, which leaves the position at 3500.
    expectFrames(p.render(3000), 2500, 4000, 2000);
    EXPECT_EQ(p.position(), 3500u);

    // Left inside the loop: on to the end, and the end is the length again.
    ASSERT_EQ(Engine_Channel_SetLoop(p.channel, 0), ENGINE_OK);
    // With the loop off, the frames from 3500 run straight to 9999, which is 6500 frames.
    expectFrames(p.render(6500), 3500);
    p.render(10);
    EXPECT_EQ(p.position(), 10000u);

    // A seek keeps the loop; past the loop's end a pass runs to the sound's end first.
    ASSERT_EQ(Engine_Channel_SetLoop(p.channel, 1), ENGINE_OK);
    // A seek beyond the loop end, with looping on, is accepted and plays on to the sound's end.
    ASSERT_EQ(Engine_Channel_SetPosition(p.channel, 9000, ENGINE_UNIT_PCM), ENGINE_OK);
    expectFrames(p.render(1000), 9000);
    // At the sound's end the channel wraps to the loop start: 2000 to 3999, then 2000 to 2499.
    expectFrames(p.render(2500), 2000, 4000, 2000);
    int loop = 0;
    std::uint64_t start = 0, end = 0;
    ASSERT_EQ(Engine_Channel_GetLoop(p.channel, &loop, &start, &end), ENGINE_OK);
    EXPECT_EQ(loop, 1);

    EXPECT_EQ(Engine_Channel_SetLoop(EngineChannel{}, 1), ENGINE_ERR_INVALID_HANDLE);
    // A null start pointer is refused even though the other two outputs are valid.
    EXPECT_EQ(Engine_Channel_GetLoop(p.channel, &loop, nullptr, &end), ENGINE_ERR_INVALID_ARGUMENT);
}

TEST(ChannelLoop, ALoopOnAResamplingDeviceNeverEnds)
{
    // 4410 frames at 44100 Hz are a 100 ms loop played on a 48000 Hz device.
    Player p(rampSub(4410), 48000);
    ASSERT_EQ(Engine_Channel_SetLoop(p.channel, 1), ENGINE_OK);
    std::uint32_t previous = 0;
    int wraps = 0;
    for (int i = 0; i < 60; ++i) {
        // 960 frames at 48000 Hz are 20 ms, so the loop restarts once every five buffers.
        p.render(960); // 20 ms; the sound is 100 ms
        const std::uint32_t now = p.position(ENGINE_UNIT_MS);
        ASSERT_LT(now, 100u) << "never the length";
        // A position lower than the last one means the loop has started over.
        if (now < previous)
            ++wraps;
        previous = now;
    }
    // 60 buffers of 20 ms are 1.2 s, which holds 12 passes of the 100 ms loop.
    EXPECT_EQ(wraps, 12) << "1.2 s of a 100 ms loop";
}

} // namespace
