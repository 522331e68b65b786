/*
 * Tests the DSP ADPCM decoder through decodeSamples on hand-built and seeded random data. It
 * checks the rounding and clamping of the prediction, shows that each channel of an interleaved or
 * whole-stored layout decodes as its own mono stream, and covers what cut data and absent
 * coefficients produce. A frame is eight bytes giving fourteen samples, and each channel carries
 * sixteen coefficients, read as eight pairs.
 */
#include <gtest/gtest.h>

#include "codecs/decoder.h"
#include "soundengine/codecs/pcm_fixtures.h"

namespace cve {
namespace {

using cvetest::decodeSamples;
using cvetest::soundInfo;

// One header byte and seven code bytes of two 4-bit values each, which is why frame counts here
// are multiples of 14.
constexpr std::size_t kFrame = 8;

// One channel's sixteen coefficients, each built little-endian from two of 32 seeded random bytes.
std::vector<std::int16_t> randomCoefficients(unsigned seed)
{
    const auto bytes = cvetest::randomBytes(32, seed);
    std::vector<std::int16_t> coef;
    for (std::size_t i = 0; i < 32; i += 2)
        coef.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return coef;
}

TEST(DspAdpcm, RoundsWithTheHalfStep)
{
    // Pair 1 is (1024, 0): each value adds half the last one. Without the +1024 rounding term
    // the second value would be -5 instead of -4.
    std::vector<std::uint8_t> data(2 * kFrame, 0);
    data[0] = 0x10;
    // Codes 7 then -8: the second value is -8 + (7 · 1024 + 1024) / 2048 = -8 + 4 = -4, and the
    // zero codes after it go -1.5 → -2, -0.5 → -1, then 0.
    data[1] = 0x78;
    // Pair 0 with large scales: 7 << 12, -8 << 12, then 7 << 13, which clamps.
    data[8] = 0x0C;
    data[9] = 0x78;
    data[10] = 0x70;
    data[8 + 7] = 0;
    auto info = soundInfo(Codec::DspAdpcm, 1, 28, data.size());
    // Coefficient 2, the first of pair 1, becomes 1024; pair 0 stays (0, 0), so the second frame
    // predicts nothing.
    info.dspCoefficients.assign(16, 0);
    info.dspCoefficients[2] = 1024;
    const auto samples = decodeSamples(info, data);
    ASSERT_EQ(samples.size(), 28u);
    EXPECT_EQ((std::vector<std::int16_t>(samples.begin(), samples.begin() + 6)),
        (std::vector<std::int16_t>{7, -4, -2, -1, 0, 0}));
    // Second frame at scale 12: 7 << 12 = 28672 and -8 << 12 = -32768 fit exactly, and byte 0x70
    // gives 7 again.
    EXPECT_EQ(samples[14], 28672);
    EXPECT_EQ(samples[15], -32768);
    EXPECT_EQ(samples[16], 28672);

    // Scale 13 doubles the first value: 7 << 13 = 57344, which clamps to 32767.
    data[8] = 0x0D;
    const auto louder = decodeSamples(info, data);
    EXPECT_EQ(louder[14], 32767);
}

TEST(DspAdpcm, LayoutsCarryEachChannelAsMono)
{
    for (const std::uint32_t channels : {1u, 2u, 3u, 6u}) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(
                std::to_string(channels) + (whole ? " channels stored whole" : " channels"));
            // Nine frames per channel, and a length of 9 · 14 − 5 = 121 that ends inside the last
            // frame.
            const std::size_t frames = 9;
            // Two-byte pieces of each channel's frames in turn, or each channel whole.
            const auto mono = cvetest::randomChannels(channels, frames * kFrame, 20);
            const auto data = cvetest::layOut(mono, whole ? 0 : 2);
            auto info = soundInfo(Codec::DspAdpcm, channels, frames * 14 - 5, data.size());
            info.channelsStoredWhole = whole;
            auto monoInfo = soundInfo(Codec::DspAdpcm, 1, info.frames, mono[0].size());
            for (std::uint32_t c = 0; c < channels; ++c) {
                const auto coef = randomCoefficients(40 + c);
                info.dspCoefficients.insert(info.dspCoefficients.end(), coef.begin(), coef.end());
            }
            for (std::uint32_t c = 0; c < channels; ++c) {
                // Each channel decoded from the mixed data must equal that channel decoded alone
                // with its own sixteen coefficients, taken at offset c · 16.
                monoInfo.dspCoefficients.assign(info.dspCoefficients.begin() + c * 16,
                    info.dspCoefficients.begin() + c * 16 + 16);
                EXPECT_EQ(decodeSamples(info, data, static_cast<int>(c)),
                    decodeSamples(monoInfo, mono[c]))
                    << "channel " << c;
            }
        }
    }
}

TEST(DspAdpcm, CutDataAndMissingCoefficients)
{
    const auto data = cvetest::randomBytes(6 * kFrame, 5);
    auto info = soundInfo(Codec::DspAdpcm, 1, 6 * 14, data.size());
    info.dspCoefficients = randomCoefficients(6);
    // Whole frames, then in a partial frame two values per byte after the header byte.
    cvetest::checkEveryCut(info, data, [](std::size_t cut) -> std::uint64_t {
        const std::size_t rest = cut % kFrame;
        // For example, cut 11 gives one whole frame (14) and a rest of 3, so header plus two code
        // bytes give 4 more values: 18.
        return cut / kFrame * 14 + (rest == 0 ? 0 : 2 * (rest - 1));
    });
    // Stereo splits the same 48 bytes into three frames per channel, so 3 · 14 frames; both
    // layouts are cut with a count of 0 at every cut.
    auto stereo = info;
    stereo.channels = 2;
    stereo.frames = 3 * 14;
    for (const bool whole : {false, true}) {
        stereo.channelsStoredWhole = whole;
        cvetest::checkEveryCut(stereo, data, [](std::size_t) { return 0; });
    }

    // Coefficients missing altogether decode as zero coefficients, still at full length.
    auto bare = info;
    // An empty coefficient list must decode exactly like sixteen zeros.
    bare.dspCoefficients.clear();
    auto zero = info;
    zero.dspCoefficients.assign(16, 0);
    EXPECT_EQ(decodeSamples(bare, data), decodeSamples(zero, data));
}

} // namespace
} // namespace cve
