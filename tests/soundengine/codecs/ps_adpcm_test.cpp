/*
 * Checks the PsAdpcm decoder on hand-made 16-byte frames of 28 samples each. The cases cover how
 * its prediction rounds, what history it keeps after clamping, and what it does with headers it
 * cannot use or with the end flag. They also check that interleaved and whole-channel layouts
 * decode each channel as its own mono stream, and that cut data keeps the frames it still holds
 * whole.
 */
#include <gtest/gtest.h>

#include "codecs/decoder.h"
#include "soundengine/codecs/pcm_fixtures.h"

namespace cve {
namespace {

using cvetest::decodeSamples;
using cvetest::soundInfo;

constexpr std::size_t kFrame = 16;

// Decodes one frame as a mono sound 28 frames long and keeps the first `n` samples, fewer if the
// decode returned fewer.
std::vector<std::int16_t> firstValues(const std::vector<std::uint8_t>& frame, std::size_t n)
{
    const auto samples = decodeSamples(soundInfo(Codec::PsAdpcm, 1, 28, frame.size()), frame);
    return {samples.begin(),
        samples.begin() + static_cast<std::ptrdiff_t>(std::min(n, samples.size()))};
}

TEST(PsAdpcm, FilterDivisionFloors)
{
    // Filter 1 (60/64), shift 12: the values 7, -8, then zeros. The prediction from -2 is
    // -1.875, which floors to -2 and stays there; truncation would give -1.
    std::vector<std::uint8_t> frame(kFrame, 0);
    frame[0] = 0x1C;
    frame[2] = 0x87;
    EXPECT_EQ(firstValues(frame, 5), (std::vector<std::int16_t>{7, -2, -2, -2, -2}));
}

TEST(PsAdpcm, HistoryKeepsTheUnclampedSum)
{
    // Filter 1, shift 0: 28672, then 28672 + 26880 = 55552 which is output clamped but
    // predicts from its own value: 52080, then 48825 - 32768 = 16057.
    std::vector<std::uint8_t> frame(kFrame, 0);
    frame[0] = 0x10;
    frame[2] = 0x77;
    frame[3] = 0x80;
    EXPECT_EQ(firstValues(frame, 4), (std::vector<std::int16_t>{28672, 32767, 32767, 16057}));
}

TEST(PsAdpcm, DamagedHeadersAndEndMarker)
{
    // Filter 5 and shift 13 do not exist: they decode as filter 0 and shift 9.
    std::vector<std::uint8_t> frame(kFrame, 0);
    frame[0] = 0x5D;
    frame[2] = 0x07;
    EXPECT_EQ(firstValues(frame, 2), (std::vector<std::int16_t>{56, 0}));
    // A frame flagged 7 ends the sound: silence whatever it holds.
    auto marker = cvetest::randomBytes(kFrame, 9);
    marker[1] = 7;
    // Random bytes make sure the silence comes from the flag and not from zero content.
    EXPECT_EQ(firstValues(marker, 28), std::vector<std::int16_t>(28, 0));
}

TEST(PsAdpcm, LayoutsCarryEachChannelAsMono)
{
    for (const std::uint32_t channels : {1u, 2u, 3u}) {
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(
                std::to_string(channels) + (whole ? " channels stored whole" : " channels"));
            // 7 frames give 196 samples per channel, but the header claims 185, so the last frame
            // is only partly used.
            const std::size_t frames = 7;
            const auto mono = cvetest::randomChannels(channels, frames * kFrame, 30);
            // Piece 16 interleaves one frame of each channel at a time; piece 0 stores each
            // channel after the one before.
            const auto data = cvetest::layOut(mono, whole ? 0 : kFrame);
            auto info = soundInfo(Codec::PsAdpcm, channels, frames * 28 - 11, data.size());
            info.channelsStoredWhole = whole;
            // The mono reference has the same header length as the multichannel sound, so both
            // decodes are compared sample for sample.
            const auto monoInfo = soundInfo(Codec::PsAdpcm, 1, info.frames, mono[0].size());
            for (std::uint32_t c = 0; c < channels; ++c)
                EXPECT_EQ(decodeSamples(info, data, static_cast<int>(c)),
                    decodeSamples(monoInfo, mono[c]))
                    << "channel " << c;
        }
    }
}

TEST(PsAdpcm, CutDataKeepsWholeFrames)
{
    const auto data = cvetest::randomBytes(5 * kFrame, 7);
    const auto info = soundInfo(Codec::PsAdpcm, 1, 5 * 28, data.size());
    cvetest::checkEveryCut(
        info, data, [](std::size_t cut) -> std::uint64_t { return cut / kFrame * 28; });
    auto stereo = info;
    stereo.channels = 2;
    for (const bool whole : {false, true}) {
        stereo.channelsStoredWhole = whole;
        // checkEveryCut compares contents only for mono, so for stereo it checks that every cut
        // still decodes to the header length; the kept-frames function is never called.
        cvetest::checkEveryCut(stereo, data, [](std::size_t) { return 0; });
    }
}

} // namespace
} // namespace cve
