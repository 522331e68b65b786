// Playback through the public interface: on the hand-driven output for sample-exact checks,
// and on SDL's dummy driver (which runs in real time) for timing and closing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>

#include "soundengine/soundengine.h"
#include "soundengine/testing.h"
#include "support/allocation_probe.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"

using namespace cvetest;

namespace {

// The bank stores a rate as an index rather than in hertz, so each index is always paired with the
// matching rate in hertz wherever a sound is built.
constexpr std::uint32_t kRate44100 = 8; // FSB5 rate indexes
constexpr std::uint32_t kRate22050 = 5;

// Builds `frames` frames of a 16-bit sine at amplitude 12000, each frame holding `channels`
// samples. The first channel gets the wave and every other channel its negation, so the two sides
// of stereo data differ. For example, 44100 frames at 440 Hz and 44100 Hz hold exactly 440 cycles.
Bytes sineData(std::uint64_t frames, int rate, double hz, int channels = 1)
{
    Bytes b;
    for (std::uint64_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(
            std::lround(12000.0 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
        for (int c = 0; c < channels; ++c)
            putU16(b, static_cast<std::uint16_t>(c == 0 ? v : -v));
    }
    return b;
}

// Packs a sine into a bank entry whose frame count matches its data. Two channels set the third
// field to 1, and any other count sets it to 0.
Fsb5Sub sineSub(const char* name, std::uint32_t rateIndex, int rate, std::uint64_t frames,
    double hz = 440, int channels = 1)
{
    return {
        name, rateIndex, channels == 2 ? 1u : 0u, frames, sineData(frames, rate, hz, channels), {}};
}

/// A system on the hand-driven output at `deviceRate`, with one bank open.
class ManualPlayback {
public:
    // Switches the engine to the hand-driven output only around Init, so later Init calls in the
    // process are unaffected. The Init result is kept in `init`, and failures are recorded with
    // EXPECT, so construction always finishes.
    ManualPlayback(const Fsb5Bank& contents, int deviceRate, int channels = 256)
    {
        EngineTesting_UseManualOutput(true, deviceRate);
        init = FMOD_System_Init(system.get(), channels, 0, nullptr);
        EngineTesting_UseManualOutput(false);
        EXPECT_EQ(init, ENGINE_OK);
        EXPECT_EQ(system.open(buildFsb5(contents), bank), ENGINE_OK);
    }

    // Fetches sub-sound `index` of the open bank. On failure the zero handle comes back and the
    // failure is recorded.
    EngineSound sub(int index)
    {
        EngineSound s{};
        EXPECT_EQ(FMOD_Sound_GetSubSound(bank, index, &s), ENGINE_OK);
        return s;
    }

    // Starts sub-sound `index` unpaused, on the first free channel by default or on a chosen
    // index.
    EngineChannel play(int index, int channelIndex = ENGINE_CHANNEL_FREE)
    {
        EngineChannel channel{};
        EXPECT_EQ(FMOD_System_PlaySound(system.get(), channelIndex, sub(index), false, &channel),
            ENGINE_OK);
        return channel;
    }

    // Mixes `frames` device frames into an interleaved stereo float buffer of 2 × frames values,
    // which is why the tests read left at even and right at odd positions.
    std::vector<float> render(int frames)
    {
        std::vector<float> out(2 * static_cast<std::size_t>(frames));
        EXPECT_EQ(EngineTesting_Render(system.get(), out.data(), frames), ENGINE_OK);
        return out;
    }

    ScopedSystem system;
    EngineSound bank{};
    // -1 marks an Init that never ran.
    EngineResult init = -1;
};

// Starts from 12345678, so a call that leaves the value untouched cannot pass an equality check by
// chance. Use positionResult where the call is expected to fail.
std::uint32_t positionMs(EngineChannel channel)
{
    std::uint32_t ms = 12345678;
    EXPECT_EQ(FMOD_Channel_GetPosition(channel, &ms, ENGINE_UNIT_MS), ENGINE_OK);
    return ms;
}

// Returns only the result code, for handles expected to have become invalid.
EngineResult positionResult(EngineChannel channel)
{
    std::uint32_t ms = 0;
    return FMOD_Channel_GetPosition(channel, &ms, ENGINE_UNIT_MS);
}

} // namespace

TEST(Playback, ASoundEndsWithThePositionExactlyItsLength)
{
    // 2.5 s at 44 100 Hz, on a device at the same rate and on one that resamples.
    for (int deviceRate : {44100, 48000}) {
        SCOPED_TRACE(testing::Message() << "device at " << deviceRate << " Hz");
        Fsb5Bank bank;
        // 110250 frames at 44100 Hz are 2.5 s, hence a length of 2500 ms.
        bank.subs.push_back(sineSub("tone", kRate44100, 44100, 110250));
        ManualPlayback p(bank, deviceRate);
        const EngineChannel channel = p.play(0);

        EngineSound current{};
        ASSERT_EQ(FMOD_Channel_GetCurrentSound(channel, &current), ENGINE_OK);
        EXPECT_EQ(current, p.sub(0));
        std::uint32_t length = 0;
        ASSERT_EQ(FMOD_Sound_GetLength(current, &length, ENGINE_UNIT_MS), ENGINE_OK);
        EXPECT_EQ(length, 2500u);
        EXPECT_EQ(positionMs(channel), 0u) << "nothing played yet";

        // The position follows the frames handed to the device, not the clock.
        p.render(deviceRate);
        // After one second of device frames (44100 or 48000), the position reads 1000 ms even
        // where the sound is resampled.
        EXPECT_EQ(positionMs(channel), 1000u);
        std::uint32_t previous = 1000;
        int buffers = 0;
        // Renders 1000-frame buffers until the position reaches the length, checking that it never
        // moves backwards. The cap of 1000 buffers stops a position that never arrives. The 1.5 s
        // left is 66150 device frames at 44100 Hz, about 67 buffers, or 72000 at 48000 Hz, 72
        // buffers.
        for (; positionMs(channel) != length && buffers < 1000; ++buffers) {
            p.render(1000);
            const std::uint32_t now = positionMs(channel);
            ASSERT_GE(now, previous);
            previous = now;
        }
        // 1.5 s left: the end comes within the buffer that holds the last frame.
        EXPECT_NEAR(buffers * 1000.0, 1.5 * deviceRate, 1000.0);
        // Rendering 4096 more frames past the end must leave the position at the length.
        p.render(4096);
        EXPECT_EQ(positionMs(channel), 2500u) << "stays at the end";
        std::uint32_t bytes = 0;
        ASSERT_EQ(FMOD_Channel_GetPosition(channel, &bytes, ENGINE_UNIT_PCMBYTES), ENGINE_OK);
        // Mono 16-bit data takes two bytes a frame, so the end in PCM bytes is 110250 × 2 =
        // 220500.
        EXPECT_EQ(bytes, 110250u * 2);
        EXPECT_EQ(FMOD_Channel_GetCurrentSound(channel, &current), ENGINE_OK)
            << "the handle outlives the end of its sound";
    }
}

TEST(Playback, VolumeScalesTheOutputExactly)
{
    Fsb5Bank bank;
    bank.subs.push_back(sineSub("tone", kRate44100, 44100, 8192, 440, 2));
    std::vector<float> reference;
    {
        // The reference is rendered at the default volume in its own system, from a stereo source
        // resampled to 48000 Hz. Each case below therefore differs from it only by the volume set.
        ManualPlayback p(bank, 48000);
        p.play(0);
        reference = p.render(4096);
    }
    struct Case {
        float volume;
        float applied;
    };
    // Volumes above 1 are expected to clamp to 1 and negative ones to 0. The comparison is exact,
    // so each output sample must equal the reference sample multiplied by the applied gain.
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{1.0f, 1.0f}, Case{3.0f, 1.0f},
             Case{-1.0f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << "volume " << c.volume);
        ManualPlayback p(bank, 48000);
        const EngineChannel channel = p.play(0);
        ASSERT_EQ(FMOD_Channel_SetVolume(channel, c.volume), ENGINE_OK);
        const std::vector<float> out = p.render(4096);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], reference[i] * c.applied) << "sample " << i;
    }
}

TEST(Playback, A22050HzSoundOnA48000HzDeviceKeepsPitchAndLength)
{
    Fsb5Bank bank;
    bank.subs.push_back(sineSub("tone", kRate22050, 22050, 22050, 440));
    ManualPlayback p(bank, 48000);
    const EngineChannel channel = p.play(0);
    std::vector<float> all;
    // Renders 10 ms buffers (480 frames at 48 kHz) until the position reads 1000 ms, the length of
    // 22050 frames at 22050 Hz. The cap of 96000 frames, two seconds, stops a position that never
    // arrives.
    while (positionMs(channel) != 1000 && all.size() < 2 * 96000u) {
        const std::vector<float> part = p.render(480);
        all.insert(all.end(), part.begin(), part.end());
    }
    // One second at the device rate is 48000 frames. The allowance is one buffer, since the loop
    // checks only after each 480 frames.
    EXPECT_NEAR(double(all.size() / 2), 48000.0, 480.0) << "one second of device frames";
    int crossings = 0;
    // Counts rising zero crossings on the left side between device frames 4800 and 43200, skipping
    // 0.1 s at the start. That span is 38400 frames, 0.8 s at 48 kHz, so 352 crossings give 352 /
    // 0.8 = 440 Hz.
    for (std::size_t i = 4800; i < 43200; ++i) {
        if (all[2 * i] <= 0.0f && all[2 * (i + 1)] > 0.0f)
            ++crossings;
    }
    EXPECT_NEAR(crossings / 0.8, 440.0, 2.5);
    // Mono reaches both sides alike.
    for (std::size_t i = 0; i < all.size(); i += 2)
        ASSERT_EQ(all[i], all[i + 1]);
}

TEST(Playback, TwoChannelsMix)
{
    Fsb5Bank bank;
    // The 4410 mono frames are 100 ms and the 2205 stereo frames 50 ms, so a 4410-frame render at
    // 44100 Hz covers all of both.
    bank.subs.push_back(sineSub("low", kRate44100, 44100, 4410, 300));
    bank.subs.push_back(sineSub("high", kRate44100, 44100, 2205, 1000, 2));
    // Each sound is first rendered alone, in a fresh system at the same rate, as the reference for
    // the mix.
    std::vector<float> alone[2];
    for (int i = 0; i < 2; ++i) {
        ManualPlayback p(bank, 44100);
        p.play(i);
        alone[i] = p.render(4410);
    }
    ManualPlayback p(bank, 44100);
    const EngineChannel low = p.play(0);
    const EngineChannel high = p.play(1);
    EXPECT_NE(low, high);
    const std::vector<float> both = p.render(4410);
    // The mix must equal the sum of the two solo renders exactly, including the frames after the
    // 50 ms sound has ended.
    for (std::size_t i = 0; i < both.size(); ++i)
        ASSERT_EQ(both[i], alone[0][i] + alone[1][i]) << "sample " << i;
    // Positions stop at each sound's length, 100 ms and 50 ms, not at the amount rendered.
    EXPECT_EQ(positionMs(low), 100u);
    EXPECT_EQ(positionMs(high), 50u);
}

TEST(Playback, ChannelHandlesStayValidUntilTheirChannelIsReused)
{
    Fsb5Bank bank;
    bank.subs.push_back(sineSub("short", kRate44100, 44100, 441));
    bank.subs.push_back(sineSub("long", kRate44100, 44100, 44100));
    // Only two channels, so the third play must find none free.
    ManualPlayback p(bank, 44100, 2);

    const EngineChannel first = p.play(0);
    const EngineChannel second = p.play(1);
    EngineChannel third{};
    EXPECT_EQ(FMOD_System_PlaySound(p.system.get(), ENGINE_CHANNEL_FREE, p.sub(1), false, &third),
        ENGINE_ERR_NO_FREE_CHANNEL);
    // The refused play creates no channel object, so the live count stays at the two started.
    EXPECT_EQ(EngineTesting_LiveObjects().channels, 2);

    // 1000 frames exceed the short sound's 441 frames (10 ms at 44100 Hz), so its channel frees
    // and the next play reuses it.
    p.render(1000); // the short one ends
    EXPECT_EQ(positionMs(first), 10u);
    third = p.play(1);
    // A handle to a reused channel reports an invalid handle rather than the new sound's state.
    EXPECT_EQ(positionResult(first), ENGINE_ERR_INVALID_HANDLE) << "its channel was reused";
    EXPECT_EQ(positionMs(third), 0u);

    // A chosen channel index replaces what plays there.
    const EngineChannel replaced = p.play(0, 1);
    EXPECT_EQ(positionResult(second), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(positionMs(replaced), 0u);
    EXPECT_EQ(EngineTesting_LiveObjects().channels, 2);

    // Releasing the bank stops its channels.
    ASSERT_EQ(FMOD_Sound_Release(p.bank), ENGINE_OK);
    EXPECT_EQ(positionResult(third), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_Channel_SetVolume(replaced, 1.0f), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(EngineTesting_LiveObjects().channels, 0);
    EXPECT_EQ(p.render(16)[0], 0.0f);
}

TEST(Playback, RefusesWhatItCannotPlay)
{
    Fsb5Bank bank;
    bank.subs.push_back(sineSub("tone", kRate44100, 44100, 100));
    // A system that was created but never initialised can still open a bank, but cannot play or
    // update. Its CPU figures come back as zeros.
    ScopedSystem idle;
    EngineSound idleBank{};
    ASSERT_EQ(idle.open(buildFsb5(bank), idleBank), ENGINE_OK);
    EngineSound idleSub{};
    ASSERT_EQ(FMOD_Sound_GetSubSound(idleBank, 0, &idleSub), ENGINE_OK);
    EngineChannel channel{};
    EXPECT_EQ(FMOD_System_PlaySound(idle.get(), ENGINE_CHANNEL_FREE, idleSub, false, &channel),
        ENGINE_ERR_NOT_INITIALISED);
    EXPECT_EQ(FMOD_System_Update(idle.get()), ENGINE_ERR_NOT_INITIALISED);
    float cpu[4] = {1, 1, 1, 1};
    EXPECT_EQ(FMOD_System_GetCPUUsage(idle.get(), &cpu[0], &cpu[1], &cpu[2], &cpu[3]), ENGINE_OK);
    EXPECT_EQ(cpu[0] + cpu[1] + cpu[2] + cpu[3], 0.0f);

    // Only four channels, so index 4 is just past the last valid one.
    ManualPlayback p(bank, 48000, 4);
    const EngineSystem s = p.system.get();
    // A second Init on a running system is refused; the manual output is switched off again right
    // after, as in the constructor.
    EngineTesting_UseManualOutput(true);
    EXPECT_EQ(FMOD_System_Init(s, 4, 0, nullptr), ENGINE_ERR_ALREADY_INITIALISED);
    EngineTesting_UseManualOutput(false);
    const EngineSound sub = p.sub(0);
    struct Case {
        int index;
        EngineSound sound;
        bool paused;
        EngineChannel* out;
        EngineResult expected;
    };
    // Each row changes one argument of an otherwise valid call: the bank itself rather than a
    // sub-sound, a sub-sound of the other system, a null out pointer, an index past the channel
    // count, the index -2, and a null sound handle.
    const Case cases[] = {
        {ENGINE_CHANNEL_FREE, p.bank, false, &channel, ENGINE_ERR_NOT_PCM},
        {ENGINE_CHANNEL_FREE, idleSub, false, &channel, ENGINE_ERR_INVALID_ARGUMENT},
        {ENGINE_CHANNEL_FREE, sub, false, nullptr, ENGINE_ERR_INVALID_ARGUMENT},
        {4, sub, false, &channel, ENGINE_ERR_INVALID_ARGUMENT},
        {-2, sub, false, &channel, ENGINE_ERR_INVALID_ARGUMENT},
        {ENGINE_CHANNEL_FREE, EngineSound{}, false, &channel, ENGINE_ERR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << ", expected " << c.expected);
        EXPECT_EQ(FMOD_System_PlaySound(s, c.index, c.sound, c.paused, c.out), c.expected);
    }
    EXPECT_EQ(FMOD_System_PlaySound(EngineSystem{}, ENGINE_CHANNEL_FREE, sub, false, &channel),
        ENGINE_ERR_INVALID_HANDLE);
    // None of the refused calls leaves a channel behind.
    EXPECT_EQ(EngineTesting_LiveObjects().channels, 0);

    channel = p.play(0);
    std::uint32_t value = 0;
    // A unit value of 3 is refused, as are null output pointers and a null channel handle.
    EXPECT_EQ(FMOD_Channel_GetPosition(channel, &value, 3), ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(
        FMOD_Channel_GetPosition(channel, nullptr, ENGINE_UNIT_MS), ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(FMOD_Channel_GetCurrentSound(channel, nullptr), ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(FMOD_Channel_GetPosition(EngineChannel{}, &value, ENGINE_UNIT_MS),
        ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(EngineTesting_Render(s, nullptr, 16), ENGINE_ERR_INVALID_ARGUMENT);
}

TEST(Playback, CpuFiguresAreMeasured)
{
    Fsb5Bank bank;
    bank.subs.push_back(sineSub("tone", kRate22050, 22050, 22050));
    // A 22050 Hz sound on a 48000 Hz device has to be converted, which the stream figure is
    // expected to show.
    ManualPlayback p(bank, 48000);
    p.play(0);
    EXPECT_EQ(FMOD_System_Update(p.system.get()), ENGINE_OK);
    // 24000 frames are half a second at the device rate.
    p.render(24000);
    float dsp = -1, stream = -1, update = -1, total = -1;
    ASSERT_EQ(FMOD_System_GetCPUUsage(p.system.get(), &dsp, &stream, &update, &total), ENGINE_OK);
    EXPECT_GT(dsp, 0.0f);
    EXPECT_GT(stream, 0.0f) << "converting the sound took time";
    EXPECT_GE(update, 0.0f);
    // The total is the sum of the three parts, compared within float tolerance.
    EXPECT_FLOAT_EQ(total, dsp + stream + update);
}

TEST(Playback, CloseStopsEverythingAndInitWorksAgain)
{
    Fsb5Bank bank;
    bank.subs.push_back(sineSub("tone", kRate44100, 44100, 44100));
    ManualPlayback p(bank, 48000);
    const EngineChannel channel = p.play(0);
    p.render(100);
    // Close ends the channels and the output, so both the old handle and a render fail.
    ASSERT_EQ(FMOD_System_Close(p.system.get()), ENGINE_OK);
    EXPECT_EQ(positionResult(channel), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(EngineTesting_LiveObjects().channels, 0);
    std::vector<float> out(32);
    EXPECT_EQ(EngineTesting_Render(p.system.get(), out.data(), 16), ENGINE_ERR_NOT_INITIALISED);

    // The system initialises again on the hand-driven output, now at 44100 Hz with eight channels,
    // and hands out a handle distinct from the one before the close.
    EngineTesting_UseManualOutput(true, 44100);
    ASSERT_EQ(FMOD_System_Init(p.system.get(), 8, 0, nullptr), ENGINE_OK);
    EngineTesting_UseManualOutput(false);
    const EngineChannel again = p.play(0);
    EXPECT_NE(again, channel);
    p.render(441);
    // 441 frames at 44100 Hz are 10 ms, and the old handle stays invalid after the new Init.
    EXPECT_EQ(positionMs(again), 10u);
    EXPECT_EQ(positionResult(channel), ENGINE_ERR_INVALID_HANDLE);
}

// ---- SDL's dummy driver: real time ----

namespace {

// Uses the real output path with SDL's dummy driver, which consumes audio in real time. Without
// that driver set, the tests are skipped rather than run against a real device.
class DummyDevice : public testing::Test {
protected:
    void SetUp() override
    {
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        if (!driver || std::string(driver) != "dummy")
            GTEST_SKIP() << "needs SDL_AUDIODRIVER=dummy (set by the test runner)";
    }

    /// Opens the device and a bank holding `sound`, and fetches the sub-sound.
    void open(Fsb5Sub sound)
    {
        Fsb5Bank bank;
        bank.subs.push_back(std::move(sound));
        // Init runs here without the hand-driven output. The fatal assertions only leave this
        // helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(FMOD_System_Init(system.get(), 256, 0, nullptr), ENGINE_OK);
        ASSERT_EQ(system.open(buildFsb5(bank), bankSound), ENGINE_OK);
        ASSERT_EQ(FMOD_Sound_GetSubSound(bankSound, 0, &sub), ENGINE_OK);
    }
    // Plays the sub-sound on the first free channel and keeps its handle in `channel`.
    EngineResult play()
    {
        return FMOD_System_PlaySound(system.get(), ENGINE_CHANNEL_FREE, sub, false, &channel);
    }

    ScopedSystem system;
    EngineSound bankSound{}, sub{};
    EngineChannel channel{};
};

} // namespace

TEST_F(DummyDevice, PositionAdvancesInRealTimeAndReachesTheLength)
{
    ASSERT_NO_FATAL_FAILURE(open(sineSub("tone", kRate22050, 22050, 22050))); // 1 s
    // The clock starts before play, so elapsed time bounds how much the device can have consumed.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(play(), ENGINE_OK);
    EXPECT_EQ(FMOD_System_Update(system.get()), ENGINE_OK);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double elapsed
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    // After about 500 ms the position lies between 100 and 1000 ms, and no more than 100 ms ahead
    // of the elapsed time.
    const std::uint32_t mid = positionMs(channel);
    EXPECT_GT(mid, 100u);
    EXPECT_LT(mid, 1000u);
    EXPECT_LT(double(mid), elapsed + 100) << "cannot run far ahead of the clock";

    std::uint32_t position = mid;
    // Polls every 50 ms until the 1000 ms end or a 10 s limit, checking that the position never
    // goes back.
    while (
        position != 1000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::uint32_t now = positionMs(channel);
        ASSERT_GE(now, position);
        position = now;
    }
    const double total
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    EXPECT_EQ(position, 1000u);
    // Reaching the end of a 1 s sound takes over 800 ms but under 4 s.
    EXPECT_GT(total, 800.0) << "the dummy driver plays in real time";
    EXPECT_LT(total, 4000.0);
}

TEST_F(DummyDevice, ClosingWhilePlayingStopsCleanly)
{
    ASSERT_NO_FATAL_FAILURE(open(sineSub("tone", kRate22050, 22050, 22050 * 20, 440, 2))); // 20 s
    ASSERT_EQ(play(), ENGINE_OK);
    // The 20 s stereo sound keeps playing throughout, and the short sleep lets the device start
    // consuming it.
    ASSERT_EQ(FMOD_Channel_SetVolume(channel, 0.3f), ENGINE_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_GT(positionMs(channel), 0u);

    // Close invalidates the channel for every call and leaves no channel objects, and a second
    // Close still succeeds.
    ASSERT_EQ(FMOD_System_Close(system.get()), ENGINE_OK);
    EXPECT_EQ(positionResult(channel), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_Channel_SetVolume(channel, 1.0f), ENGINE_ERR_INVALID_HANDLE);
    EngineSound current{};
    EXPECT_EQ(FMOD_Channel_GetCurrentSound(channel, &current), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(EngineTesting_LiveObjects().channels, 0);
    EXPECT_EQ(FMOD_System_Close(system.get()), ENGINE_OK) << "closing twice is harmless";

    // Released while playing, with the bank still open.
    ASSERT_EQ(FMOD_System_Init(system.get(), 256, 0, nullptr), ENGINE_OK);
    // After the new Init, the bank opened before Close still plays. Releasing the system while the
    // sound plays invalidates the channel, and the released system handle itself is then refused.
    ASSERT_EQ(play(), ENGINE_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(FMOD_System_Release(system.get()), ENGINE_OK);
    EXPECT_EQ(positionResult(channel), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(FMOD_System_Release(system.get()), ENGINE_ERR_INVALID_HANDLE);
}

// A long sound is decoded as it plays into a ring of a few seconds: starting it allocates
// no more than that ring, the preparing thread's decoding shows in the CPU figure, and
// releasing its bank, replacing it or closing the system while that thread decodes is safe.
TEST_F(DummyDevice, ALongSoundPlaysFromABoundedRingAndStopsCleanly)
{
    // Three minutes at 22 050 Hz: 69 MB at the device's rate if it were converted whole.
    ASSERT_NO_FATAL_FAILURE(open(sineSub("long", kRate22050, 22050, 22050 * 180)));
    {
        // The probe sees only allocations made while starting the sound, and its bound is 4 << 20,
        // 4194304 bytes.
        AllocationProbe probe;
        ASSERT_EQ(play(), ENGINE_OK);
        EXPECT_LT(probe.largest(), 4u << 20) << "a ring of seconds, not the whole sound";
    }
    // After 300 ms the position must have moved, and the CPU figure read now includes the
    // preparing thread's decoding under dsp.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(positionMs(channel), 0u);
    float dsp = 0, stream = 0, update = 0, total = 0;
    ASSERT_EQ(FMOD_System_GetCPUUsage(system.get(), &dsp, &stream, &update, &total), ENGINE_OK);
    EXPECT_GT(dsp, 0.0f) << "the decoding ahead counts as the output's work";

    // Replaced on its channel while the ring is being filled, then released with its bank.
    ASSERT_EQ(FMOD_System_PlaySound(system.get(), 0, sub, false, &channel), ENGINE_OK);
    // 20 ms after the replacement starts, the bank is released while its new voice is still being
    // prepared. Its handle fails and no channel remains.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(FMOD_Sound_Release(bankSound), ENGINE_OK);
    EXPECT_EQ(positionResult(channel), ENGINE_ERR_INVALID_HANDLE);
    EXPECT_EQ(EngineTesting_LiveObjects().channels, 0);

    // A second bank of 60 s is opened on the same system and closed 20 ms into playback, again
    // while its ring is filling.
    ASSERT_EQ(system.open(buildFsb5([] {
        Fsb5Bank bank;
        bank.subs.push_back(sineSub("again", kRate22050, 22050, 22050 * 60));
        return bank;
    }()),
                  bankSound),
        ENGINE_OK);
    ASSERT_EQ(FMOD_Sound_GetSubSound(bankSound, 0, &sub), ENGINE_OK);
    ASSERT_EQ(play(), ENGINE_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(FMOD_System_Close(system.get()), ENGINE_OK);
    EXPECT_EQ(positionResult(channel), ENGINE_ERR_INVALID_HANDLE);
}

TEST_F(DummyDevice, TheOutputOpensAtTheFirstSoundPlayedAndAFailureIsToldThere)
{
    // Init opens nothing: a system that only reads banks never reaches the sound server.
    const int opens = EngineTesting_OutputOpens();
    // The driver name is broken before open, so an Init that opened the device would fail there.
    // The unchanged count of opens shows that it does not.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    open(sineSub("tone", kRate44100, 4410, 100));
    EXPECT_EQ(EngineTesting_OutputOpens(), opens);
    EXPECT_EQ(FMOD_System_Update(system.get()), ENGINE_OK);
    const EngineResult result = play();
    // The driver is restored before any check, so a failed expectation cannot leave the bad name
    // for later tests.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(result, ENGINE_ERR_OUTPUT);
    EXPECT_STREQ(EngineResultText(result), "No audio output device could be opened.");
    EXPECT_EQ(play(), ENGINE_OK) << "a later attempt with a device works";
    // The failed attempt counts as an open as well as the one that succeeded, hence two. A further
    // play reuses that output.
    EXPECT_EQ(EngineTesting_OutputOpens(), opens + 2);
    EXPECT_EQ(play(), ENGINE_OK);
    EXPECT_EQ(EngineTesting_OutputOpens(), opens + 2) << "one output for the system";
}

TEST_F(DummyDevice, SeeksPausesAndLoopsWhileTheDevicePlays)
{
    // A real device's threads: the audio callback mixes while the preparing thread seeks and
    // fills the new voices and this thread replaces them.
    ASSERT_NO_FATAL_FAILURE(open(sineSub("long", kRate22050, 22050, 22050 * 30)));
    ASSERT_EQ(play(), ENGINE_OK);
    // Twenty rounds seek to 0, 1400, up to 26600 ms, 10 ms apart. They pause on rounds 1, 4, 7 and
    // on and loop on rounds 2, 6, 10 and on. Right after each seek the position reads at least the
    // target.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Engine_Channel_SetPosition(
                      channel, static_cast<std::uint32_t>(i * 1400), ENGINE_UNIT_MS),
            ENGINE_OK);
        EXPECT_GE(positionMs(channel), static_cast<std::uint32_t>(i * 1400));
        ASSERT_EQ(Engine_Channel_SetPaused(channel, i % 3 == 1), ENGINE_OK);
        ASSERT_EQ(Engine_Channel_SetLoop(channel, i % 4 == 2), ENGINE_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Unpaused and without the loop, the sound runs from 29900 ms to its length of 22050 × 30
    // frames, 30000 ms. The wait allows up to 200 polls of 10 ms.
    ASSERT_EQ(Engine_Channel_SetPaused(channel, 0), ENGINE_OK);
    ASSERT_EQ(Engine_Channel_SetLoop(channel, 0), ENGINE_OK);
    ASSERT_EQ(Engine_Channel_SetPosition(channel, 29900, ENGINE_UNIT_MS), ENGINE_OK);
    // The last 100 ms play out and the sound ends as it does by itself.
    for (int i = 0; i < 200 && positionMs(channel) != 30000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(positionMs(channel), 30000u);
    ASSERT_EQ(FMOD_System_Close(system.get()), ENGINE_OK);
}
