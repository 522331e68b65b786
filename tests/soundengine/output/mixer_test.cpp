// The mixer fed with PCM directly: conversion, channel mapping, volume, mixing, the end of
// a sound and resampling, checked sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "output/mixer.h"

using namespace cve;

namespace {

// Voices made at this rate play one source frame per device frame.
constexpr int kRate = 48000;

std::shared_ptr<const PcmData> pcmOf(
    std::uint32_t channels, std::uint32_t bits, std::uint32_t rate, std::vector<std::uint8_t> bytes)
{
    auto pcm = std::make_shared<PcmData>();
    pcm->channels = channels;
    pcm->bits = bits;
    pcm->rate = rate;
    // The frame count is the byte count divided by the frame size, rounded down. One 6-channel
    // 16-bit frame is 12 bytes, which gives 1 frame.
    pcm->frames = bytes.size() / (channels * bits / 8);
    pcm->bytes = std::move(bytes);
    return pcm;
}

std::shared_ptr<const PcmData> pcm16(
    std::uint32_t channels, std::uint32_t rate, const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    // memcpy is not given the pointer of an empty vector.
    if (!samples.empty())
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    return pcmOf(channels, 16, rate, std::move(bytes));
}

std::shared_ptr<const PcmData> sine16(double hz, std::uint32_t rate, std::uint64_t frames)
{
    std::vector<std::int16_t> samples(frames);
    for (std::uint64_t i = 0; i < frames; ++i)
        samples[i] = static_cast<std::int16_t>(
            std::lround(16000.0 * std::sin(2 * std::numbers::pi * hz * double(i) / rate)));
    return pcm16(1, rate, samples);
}

std::shared_ptr<Voice> voiceOf(std::shared_ptr<const PcmData> pcm, int deviceRate = kRate)
{
    std::shared_ptr<Voice> voice;
    // A refusal is reported, and the test goes on with the voice as prepareVoice left it.
    EXPECT_EQ(prepareVoice(std::move(pcm), deviceRate, voice), ENGINE_OK);
    return voice;
}

std::vector<float> render(Mixer& mixer, int frames)
{
    // Each float starts at 99, so any sample the mixer left unwritten shows up in the checks
    // instead of passing as 0.
    std::vector<float> out(2 * static_cast<std::size_t>(frames), 99.0f);
    mixer.mix(out.data(), frames, 0);
    return out;
}

// Plays slot 0 to its end in buffers of `buffer` frames and returns all of it.
std::vector<float> renderToEnd(Mixer& mixer, int buffer = 512)
{
    std::vector<float> all;
    // Slot 0 plays until it reports finished. The size guard stops after 10 million stereo frames
    // if it never does.
    while (!mixer.finished(0)) {
        const std::vector<float> part = render(mixer, buffer);
        all.insert(all.end(), part.begin(), part.end());
        if (all.size() > 2 * 10'000'000u)
            break;
    }
    return all;
}

// Power of `hz` in the left channel of `samples` (Goertzel), relative to a full-scale sine.
double powerAt(const std::vector<float>& samples, double hz, int rate)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    double s1 = 0, s2 = 0;
    const std::size_t n = samples.size() / 2;
    for (std::size_t i = 0; i < n; ++i) {
        // This is the Goertzel recurrence, run over the left side only, which is every even entry.
        const double s = samples[2 * i] + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
    // A unit-amplitude sine on the bin gives a power of n²/4, so dividing by that gives 1. An
    // amplitude a gives a².
    return power / (double(n) * double(n) / 4);
}

} // namespace

TEST(MixerTest, ConvertsEverySampleFormatToFloat)
{
    struct Case {
        std::uint32_t bits;
        std::vector<std::uint8_t> bytes; // one mono frame
        float expected;
    };
    // 8-bit samples are unsigned with 0x80 as zero. Wider ones are signed little-endian divided by
    // 2^(bits-1). For example, 0x4000 gives 16384/32768 = 0.5, and 0xC00000 gives -4194304/8388608
    // = -0.5.
    const Case cases[] = {
        {8, {0x80}, 0.0f},
        {8, {0x00}, -1.0f},
        {8, {0xFF}, 127.0f / 128.0f},
        {16, {0x00, 0x80}, -1.0f},
        {16, {0x00, 0x40}, 0.5f},
        {16, {0xFF, 0xFF}, -1.0f / 32768.0f},
        {24, {0x00, 0x00, 0xC0}, -0.5f},
        {24, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
        {32, {0x00, 0x00, 0x00, 0x40}, 0.5f},
        {32, {0x00, 0x00, 0x00, 0x80}, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, first byte " << int(c.bytes[0]));
        Mixer mixer(1, kRate);
        mixer.install(0, voiceOf(pcmOf(1, c.bits, kRate, c.bytes)));
        // Two frames are rendered from a one-frame sound, so the second frame must be silent.
        const std::vector<float> out = render(mixer, 2);
        EXPECT_EQ(out[0], c.expected);
        EXPECT_EQ(out[1], c.expected) << "mono goes to both sides";
        EXPECT_EQ(out[2], 0.0f);
        EXPECT_EQ(out[3], 0.0f);
    }
}

TEST(MixerTest, MixesMoreChannelsDownToStereo)
{
    // h is 1/√2.
    constexpr float h = 0.70710678f;
    struct Case {
        std::uint32_t channels;
        std::uint32_t loud; // the one channel at 0.5
        float left, right;
    };
    // The left side sums L at gain 1 and C and Ls at gain h. Dividing by 1 + 2h keeps that sum
    // within full scale. The cases expect 1 + h as the divisor for 4 channels and 1 + 3h for 8.
    const float six = 1 + 2 * h; // L, C and Ls into the left side
    const Case cases[] = {
        {2, 0, 0.5f, 0.0f},
        {2, 1, 0.0f, 0.5f},
        {6, 0, 0.5f / six, 0.0f},
        {6, 2, 0.5f * h / six, 0.5f * h / six},
        {6, 3, 0.0f, 0.0f}, // LFE
        {6, 5, 0.0f, 0.5f * h / six},
        {4, 2, 0.5f * h / (1 + h), 0.0f},
        {8, 7, 0.0f, 0.5f * h / (1 + 3 * h)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, channel " << c.loud);
        std::vector<std::int16_t> frame(c.channels, 0);
        // 16384 is 0.5 of full scale, and every other channel of the single frame is zero.
        frame[c.loud] = 16384;
        Mixer mixer(1, kRate);
        mixer.install(0, voiceOf(pcm16(c.channels, kRate, frame)));
        const std::vector<float> out = render(mixer, 1);
        EXPECT_NEAR(out[0], c.left, 1e-6);
        EXPECT_NEAR(out[1], c.right, 1e-6);
    }
}

TEST(MixerTest, VolumeScalesExactlyFromTheNextBuffer)
{
    std::vector<std::int16_t> samples(2 * 256);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((int(i) * 977) % 60000 - 30000);
    const auto pcm = pcm16(2, kRate, samples);

    Mixer reference(1, kRate);
    reference.install(0, voiceOf(pcm));
    // The unchanged 256 frames are kept as a reference. Floats 256 and on are the second 128
    // frames.
    const std::vector<float> full = render(reference, 256);

    struct Case {
        float set;
        float applied;
    };
    // Volumes are clamped to [0, 1], and NaN is applied as 0.
    const Case cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {1.7f, 1.0f}, {-0.2f, 0.0f},
        {std::nanf(""), 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "volume " << c.set);
        Mixer mixer(1, kRate);
        mixer.install(0, voiceOf(pcm));
        const std::vector<float> first = render(mixer, 128);
        mixer.setVolume(0, c.set);
        const std::vector<float> second = render(mixer, 128);
        for (std::size_t i = 0; i < 256; ++i) {
            ASSERT_EQ(first[i], full[i]) << "sample " << i << " of the buffer before the change";
            // The check is exact: from the very next buffer each sample is the reference times the
            // applied volume, with no ramp.
            ASSERT_EQ(second[i], full[256 + i] * c.applied) << "sample " << i;
        }
    }
}

TEST(MixerTest, TwoChannelsAddUp)
{
    Mixer mixer(4, kRate);
    mixer.install(1, voiceOf(pcm16(1, kRate, {1000, 2000, 3000})));
    mixer.install(3, voiceOf(pcm16(2, kRate, {100, -200, 300, -400})));
    mixer.setVolume(3, 0.5f);
    const std::vector<float> out = render(mixer, 4);
    const float u = 1.0f / 32768.0f;
    // Slot 3 at half volume adds 50 and -100, then 150 and -200. Frame 2 holds only slot 1's last
    // sample. Frame 3 is silent because both sounds have ended.
    const std::vector<float> expected = {1000 * u + 50 * u, 1000 * u - 100 * u, 2000 * u + 150 * u,
        2000 * u - 200 * u, 3000 * u, 3000 * u, 0, 0};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << "sample " << i;
    EXPECT_TRUE(mixer.finished(1));
    EXPECT_TRUE(mixer.finished(3));
}

TEST(MixerTest, ClipsTheSumToFullScale)
{
    Mixer mixer(2, kRate);
    mixer.install(0, voiceOf(pcm16(1, kRate, {30000, -30000})));
    mixer.install(1, voiceOf(pcm16(1, kRate, {30000, -30000})));
    const std::vector<float> out = render(mixer, 2);
    // 30000 + 30000 = 60000/32768 ≈ 1.83, which is clipped to 1. out[3] is the right side of frame
    // 1, where -60000 gives -1.
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[3], -1.0f);
}

TEST(MixerTest, EndsExactlyAtTheLastFrameAndStaysEnded)
{
    Mixer mixer(1, kRate);
    // 8192/32768 = 0.25. Three buffers of 300 play 900 frames, leaving 100 for the fourth buffer.
    mixer.install(0, voiceOf(pcm16(1, kRate, std::vector<std::int16_t>(1000, 8192))));
    for (int buffer = 0; buffer < 3; ++buffer) {
        render(mixer, 300);
        EXPECT_FALSE(mixer.finished(0));
        EXPECT_EQ(mixer.played(0), 300u * (buffer + 1));
    }
    const std::vector<float> last = render(mixer, 300);
    EXPECT_TRUE(mixer.finished(0));
    EXPECT_EQ(mixer.played(0), 1000u);
    EXPECT_EQ(last[2 * 99], 0.25f);
    // Index 2 * 100 is the first frame after frame 999.
    EXPECT_EQ(last[2 * 100], 0.0f) << "silence after the end";
    render(mixer, 300);
    EXPECT_EQ(mixer.played(0), 1000u);

    // Reinstalling starts over.
    mixer.install(0, voiceOf(pcm16(1, kRate, {1})));
    EXPECT_FALSE(mixer.finished(0));
    EXPECT_EQ(mixer.played(0), 0u);
    // remove hands back the voice and leaves the slot empty.
    EXPECT_EQ(mixer.remove(0)->ready(), 1u);
    EXPECT_EQ(mixer.voice(0), nullptr);
}

TEST(MixerTest, ResamplingKeepsPitchAndLength)
{
    // One second of 440 Hz at 22 050 Hz on a 48 000 Hz device.
    Mixer mixer(1, 48000);
    mixer.install(0, voiceOf(sine16(440, 22050, 22050), 48000));
    // ready() counts device frames. 22050 frames at 22050 Hz come to about 48000 at 48000 Hz, and
    // the tolerance is 0.1%.
    const std::uint64_t frames = mixer.voice(0)->ready();
    EXPECT_NEAR(double(frames), 48000.0, 48.0);
    const std::vector<float> out = renderToEnd(mixer);
    EXPECT_EQ(mixer.played(0), frames);

    // Pitch: rising zero crossings of the left side over the steady middle part.
    int crossings = 0;
    // The range skips 0.1 s at each end and keeps 0.8 s, so rising crossings per 0.8 s give the
    // frequency.
    const std::size_t from = 4800, to = 43200; // 0.8 s
    for (std::size_t i = from; i < to; ++i) {
        if (out[2 * i] <= 0.0f && out[2 * (i + 1)] > 0.0f)
            ++crossings;
    }
    EXPECT_NEAR(crossings / 0.8, 440.0, 2.5);
    // The expected power is (16000/32768)², about 0.238, the square of the sine's amplitude.
    EXPECT_NEAR(powerAt({out.begin() + 2 * from, out.begin() + 2 * to}, 440, 48000),
        std::pow(16000.0 / 32768.0, 2), 0.02);
}

TEST(MixerTest, ResamplerIsBandLimited)
{
    // Upsampling 5 kHz from 22 050 Hz: nearest-sample or linear interpolation leave an image
    // at 22 050 - 5 000 Hz that is louder than -25 dB; a band-limited resampler removes it.
    Mixer mixer(1, 48000);
    mixer.install(0, voiceOf(sine16(5000, 22050, 22050), 48000));
    const std::vector<float> out = renderToEnd(mixer);
    const std::vector<float> middle(out.begin() + 2 * 4800, out.begin() + 2 * 43200);
    const double wanted = powerAt(middle, 5000, 48000);
    // The image lies at 22050 - 5000 = 17050 Hz. It must sit more than 50 dB below the 5 kHz tone.
    const double image = powerAt(middle, 17050, 48000);
    EXPECT_GT(wanted, 0.2);
    EXPECT_LT(10 * std::log10(image / wanted), -50.0);
}

TEST(MixerTest, RefusesPcmItCannotPlay)
{
    auto bad = [](auto change) {
        auto pcm = std::make_shared<PcmData>();
        pcm->channels = 1;
        pcm->bits = 16;
        pcm->rate = kRate;
        pcm->frames = 4;
        pcm->bytes.resize(8);
        change(*pcm);
        std::shared_ptr<Voice> voice;
        return prepareVoice(pcm, kRate, voice);
    };
    // The unchanged PCM is accepted, so each later refusal comes from the one field changed.
    EXPECT_EQ(bad([](PcmData&) {}), ENGINE_OK);
    EXPECT_EQ(bad([](PcmData& p) { p.channels = 0; }), ENGINE_ERR_FORMAT);
    EXPECT_EQ(bad([](PcmData& p) { p.rate = 0; }), ENGINE_ERR_FORMAT);
    EXPECT_EQ(bad([](PcmData& p) { p.bits = 12; }), ENGINE_ERR_FORMAT);
    // Eight bytes hold only 4 frames of mono 16-bit sound.
    EXPECT_EQ(bad([](PcmData& p) { p.frames = 5; }), ENGINE_ERR_FORMAT)
        << "frames beyond the bytes";
    EXPECT_EQ(bad([](PcmData& p) { p.frames = 0; }), ENGINE_OK);
    std::shared_ptr<Voice> voice;
    EXPECT_EQ(prepareVoice(nullptr, kRate, voice), ENGINE_ERR_FORMAT);
}

TEST(MixerTest, AnEmptySoundEndsOnTheFirstBuffer)
{
    Mixer mixer(1, kRate);
    // An empty sound is not finished until it has been mixed once.
    mixer.install(0, voiceOf(pcm16(1, 22050, {})));
    EXPECT_FALSE(mixer.finished(0));
    EXPECT_EQ(render(mixer, 16)[0], 0.0f);
    EXPECT_TRUE(mixer.finished(0));
}

TEST(MixerTest, PublishesTheShareOfTimeSpentMixing)
{
    Mixer mixer(1, kRate);
    mixer.install(0, voiceOf(sine16(440, kRate, kRate)));
    EXPECT_EQ(mixer.mixingPercent(), 0.0f);
    std::vector<float> out(2 * 1024);
    // Each buffer claims 100 ms although it stands for ~21 ms: the figure is measured
    // against the time it is told, not the audio length.
    mixer.mix(out.data(), 1024, 100'000'000);
    // The third argument counts nanoseconds: 100'000'000 is 100 ms. Two calls come to 200 ms,
    // under the quarter second the figure waits for.
    mixer.mix(out.data(), 1024, 100'000'000);
    EXPECT_EQ(mixer.mixingPercent(), 0.0f) << "not a quarter of a second yet";
    // A third call brings the total to 300 ms, past that quarter second, so a share is published.
    mixer.mix(out.data(), 1024, 100'000'000);
    EXPECT_GT(mixer.mixingPercent(), 0.0f);
    EXPECT_LT(mixer.mixingPercent(), 100.0f);
}
