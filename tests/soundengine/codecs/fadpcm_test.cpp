#include <gtest/gtest.h>

#include "codecs/decoder.h"
#include "soundengine/codecs/pcm_fixtures.h"
#include "support/bank_builder.h"

namespace cve {
namespace {

using cvetest::decodeSamples;
using cvetest::layOut;
using cvetest::soundInfo;

constexpr std::size_t kFrame = 140;

/// One frame whose every group uses coefficient index `index` and shift `shift`, starting
/// from the history (h1, h2); the first nibbles of group 0 are `nibbles`, the rest zero.
std::vector<std::uint8_t> frame(unsigned index, unsigned shift, std::int16_t h1, std::int16_t h2,
    const std::vector<int>& nibbles)
{
    std::vector<std::uint8_t> f;
    std::uint32_t coefficients = 0;
    std::uint32_t shifts = 0;
    for (unsigned g = 0; g < 8; ++g) {
        coefficients |= (index & 0xF) << (4 * g);
        shifts |= (shift & 0xF) << (4 * g);
    }
    cvetest::putU32(f, coefficients);
    cvetest::putU32(f, shifts);
    cvetest::putU16(f, static_cast<std::uint16_t>(h1));
    cvetest::putU16(f, static_cast<std::uint16_t>(h2));
    f.resize(kFrame, 0);
    for (std::size_t n = 0; n < nibbles.size(); ++n) {
        // Eight nibbles per little-endian word, lowest first.
        const std::size_t word = 12 + n / 8 * 4;
        const unsigned bit = 4 * (n % 8);
        const std::uint32_t v = static_cast<std::uint32_t>(nibbles[n] & 0xF) << bit;
        for (int b = 0; b < 4; ++b)
            f[word + b] |= static_cast<std::uint8_t>(v >> (8 * b));
    }
    return f;
}

std::vector<std::int16_t> decode(const std::vector<std::uint8_t>& data, std::uint32_t channels,
    std::uint64_t frames, std::size_t keep)
{
    const auto samples
        = decodeSamples(soundInfo(Codec::Fadpcm, channels, frames, data.size()), data);
    return {samples.begin(),
        samples.begin() + static_cast<std::ptrdiff_t>(std::min(keep, samples.size()))};
}

TEST(Fadpcm, PredictionScalingFlooringAndClamping)
{
    const struct {
        const char* what;
        std::vector<std::uint8_t> frame;
        std::vector<std::int16_t> expected;
    } cases[] = {
        // (1·64 + 64·60) / 64 = 61; (−8·64 + 61·60) / 64 = 49.19 → 49.
        {"pair 1 from its history", frame(1, 0, 64, 0, {1, -8}), {61, 49}},
        // (100·122 − 50·60) / 64 = 143.75 → 143, then (143·122 − 100·60) / 64 = 178.8 → 178.
        {"pair 2 uses both history values", frame(2, 0, 100, 50, {0, 0}), {143, 178}},
        // −6000 / 64 = −93.75: the shift floors to −94, not −93.
        {"negative sums floor", frame(1, 0, -100, 0, {0}), {-94}},
        // d · 2^(6+s) / 64 = d · 2^s, so at shift 15 every nibble but 0 clamps.
        {"shift and clamp", frame(0, 15, 0, 0, {7, -8, 1}), {32767, -32768, 32767}},
        // Indexes are taken modulo 7: 8 is pair 1, 12 is pair 5, which predicts nothing.
        {"index 8 is pair 1", frame(8, 0, 64, 0, {0}), {60}},
        {"index 12 predicts nothing", frame(12, 0, 5000, 5000, {3}), {3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.frame, 1, 256, c.expected.size()), c.expected) << c.what;
}

TEST(Fadpcm, FramesInterleaveByChannelAndStartFromTheirOwnHistory)
{
    // Channel 0 gets frames A then C, channel 1 frame B; each frame starts from the history
    // in its own header, whatever the frame before it ended on.
    const auto a = frame(0, 2, 0, 0, {1});
    const auto b = frame(0, 3, 0, 0, {-1});
    const auto c = frame(1, 0, 640, 0, {0});
    std::vector<std::uint8_t> data = layOut({a, b}, kFrame);
    data.insert(data.end(), c.begin(), c.end());
    data.resize(data.size() + kFrame, 0); // channel 1's second frame: silence

    const auto samples = decode(data, 2, 300, 600);
    ASSERT_EQ(samples.size(), 600u); // cut at the header's 300 frames
    EXPECT_EQ(samples[0], 4); // 1 · 2^2
    EXPECT_EQ(samples[1], -8); // −1 · 2^3
    EXPECT_EQ(samples[2], 0);
    EXPECT_EQ(samples[512], 600); // 640 · 60 / 64, channel 0 of the second frame
    EXPECT_EQ(samples[513], 0);
}

TEST(Fadpcm, DataCutShortLeavesTheRestSilent)
{
    auto data = frame(0, 4, 0, 0, {1, 1, 1});
    data.resize(kFrame + 50, 0x77); // a second frame begun but not whole
    const auto samples = decode(data, 1, 512, 512);
    ASSERT_EQ(samples.size(), 512u);
    EXPECT_EQ(samples[2], 16);
    EXPECT_EQ(samples[300], 0);
}

} // namespace
} // namespace cve
