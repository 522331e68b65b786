#include <gtest/gtest.h>

#include "codecs/decoder.h"
#include "soundengine/codecs/pcm_fixtures.h"

namespace cve {
namespace {

using cvetest::decodeSamples;
using cvetest::soundInfo;

constexpr std::size_t kBlock = 36;

// Random mono blocks with legal step indexes: header (predictor, index, 0) + 32 code bytes.
std::vector<std::uint8_t> monoBlocks(std::size_t blocks, unsigned seed)
{
    auto bytes = cvetest::randomBytes(blocks * kBlock, seed);
    for (std::size_t b = 0; b < blocks; ++b) {
        bytes[b * kBlock + 2] = static_cast<std::uint8_t>(bytes[b * kBlock + 2] % 89);
        bytes[b * kBlock + 3] = 0;
    }
    return bytes;
}

// Interleaves per-channel mono blocks into one sound's blocks. `group` 4: the stereo layout
// (4-byte header per channel, 4-byte groups); 2: the multichannel layout (all predictors,
// then all index bytes, then 2-byte groups).
std::vector<std::uint8_t> interleave(
    const std::vector<std::vector<std::uint8_t>>& mono, std::size_t group)
{
    const std::size_t n = mono.size();
    const std::size_t blocks = mono[0].size() / kBlock;
    std::vector<std::uint8_t> out;
    for (std::size_t b = 0; b < blocks; ++b) {
        const auto at = [&](std::size_t c, std::size_t i) { return mono[c][b * kBlock + i]; };
        for (std::size_t c = 0; c < n; ++c)
            for (std::size_t i = 0; i < (group == 4 ? 4u : 2u); ++i)
                out.push_back(at(c, i));
        if (group == 2)
            for (std::size_t c = 0; c < n; ++c)
                for (std::size_t i = 2; i < 4; ++i)
                    out.push_back(at(c, i));
        for (std::size_t g = 0; g < 32 / group; ++g)
            for (std::size_t c = 0; c < n; ++c)
                for (std::size_t i = 0; i < group; ++i)
                    out.push_back(at(c, 4 + g * group + i));
    }
    return out;
}

TEST(ImaAdpcm, ExpandsCodesFromTheBlockHeader)
{
    // Predictor 1000, index 0, then codes 7, 0, 15, 8 (low nibble first); the second block
    // starts at 32760 with index 88 and must clamp both ways.
    std::vector<std::uint8_t> data(2 * kBlock, 0);
    data[0] = 0xE8;
    data[1] = 0x03;
    data[4] = 0x07;
    data[5] = 0x8F;
    data[kBlock + 0] = 0xF8;
    data[kBlock + 1] = 0x7F;
    data[kBlock + 2] = 88;
    data[kBlock + 4] = 0xF7;
    auto info = soundInfo(Codec::ImaAdpcm, 1, 128, data.size());
    const auto samples = decodeSamples(info, data);
    ASSERT_EQ(samples.size(), 128u);
    EXPECT_EQ((std::vector<std::int16_t>(samples.begin(), samples.begin() + 5)),
        (std::vector<std::int16_t>{1000, 1011, 1013, 988, 985}));
    EXPECT_EQ(samples[64], 32760);
    EXPECT_EQ(samples[65], 32767);
    EXPECT_EQ(samples[66], -28669);
}

TEST(ImaAdpcm, BlockGivesHeaderSampleAnd63Codes)
{
    // The 64th code of a block is not output: the next frame is the next block's header.
    auto data = monoBlocks(2, 1);
    data[kBlock - 1] = 0x77;
    data[kBlock] = 0x34;
    data[kBlock + 1] = 0x12;
    auto info = soundInfo(Codec::ImaAdpcm, 1, 100, data.size());
    const auto samples = decodeSamples(info, data);
    ASSERT_EQ(samples.size(), 100u);
    EXPECT_EQ(samples[64], 0x1234);
}

TEST(ImaAdpcm, DamagedStepIndexIsClamped)
{
    // An index byte read as signed: 0x80 and above act as 0, 89..127 as 88.
    auto data = monoBlocks(1, 2);
    auto info = soundInfo(Codec::ImaAdpcm, 1, 64, data.size());
    for (const auto& [stored, meant] :
        {std::pair{0x80, 0}, std::pair{0xFF, 0}, std::pair{89, 88}, std::pair{127, 88}}) {
        auto damaged = data;
        damaged[2] = static_cast<std::uint8_t>(stored);
        auto clean = data;
        clean[2] = static_cast<std::uint8_t>(meant);
        EXPECT_EQ(decodeSamples(info, damaged), decodeSamples(info, clean))
            << "index byte " << stored;
    }
}

TEST(ImaAdpcm, ChannelLayoutsCarryEachChannelAsMono)
{
    struct Case {
        std::uint32_t channels;
        bool multichannelFlag;
        std::size_t group;
    };
    // Mono and stereo use 4-byte groups unless the bank asks for the multichannel layout;
    // more than two channels always use it.
    for (const Case c : {Case{1, false, 4}, Case{2, false, 4}, Case{2, true, 2}, Case{3, false, 2},
             Case{6, false, 2}, Case{6, true, 2}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, group " + std::to_string(c.group));
        std::vector<std::vector<std::uint8_t>> mono;
        for (std::uint32_t ch = 0; ch < c.channels; ++ch)
            mono.push_back(monoBlocks(5, 10 + ch));
        const auto data = interleave(mono, c.group);
        // A length that ends inside the last block.
        auto info = soundInfo(Codec::ImaAdpcm, c.channels, 5 * 64 - 23, data.size());
        info.imaMultichannelLayout = c.multichannelFlag;
        const auto monoInfo = soundInfo(Codec::ImaAdpcm, 1, info.frames, mono[0].size());
        for (std::uint32_t ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ(
                decodeSamples(info, data, static_cast<int>(ch)), decodeSamples(monoInfo, mono[ch]))
                << "channel " << ch;
    }
}

TEST(ImaAdpcm, CutAndShortDataDecodeWhatIsThere)
{
    const auto mono = monoBlocks(3, 3);
    // Whole blocks, then in a partial block the header sample once its predictor and index
    // are there, and two codes per byte.
    cvetest::checkEveryCut(soundInfo(Codec::ImaAdpcm, 1, 3 * 64, mono.size()), mono,
        [](std::size_t cut) -> std::uint64_t {
            const std::size_t rest = cut % kBlock;
            const std::uint64_t partial
                = rest < 3 ? 0 : (rest == 3 ? 1 : 1 + std::min<std::size_t>(63, 2 * (rest - 4)));
            return cut / kBlock * 64 + partial;
        });
    const auto six = interleave({mono, mono, mono, mono, mono, mono}, 2);
    cvetest::checkEveryCut(
        soundInfo(Codec::ImaAdpcm, 6, 3 * 64, six.size()), six, [](std::size_t) { return 0; });

    // A header longer than the data: the rest is silence.
    const auto info = soundInfo(Codec::ImaAdpcm, 1, 10 * 64, mono.size());
    const auto samples = decodeSamples(info, mono);
    ASSERT_EQ(samples.size(), 640u);
    EXPECT_TRUE(
        std::all_of(samples.begin() + 3 * 64, samples.end(), [](auto s) { return s == 0; }));
}

} // namespace
} // namespace cve
