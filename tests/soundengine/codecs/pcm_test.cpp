/*
 * Checks the PCM decoders through decodeWhole. Every depth and byte order comes out as
 * little-endian samples, with 8-bit unsigned and float turned into clamped 32-bit integers. The
 * header's frame count alone sets the output length: extra data is cut, missing data becomes
 * silence, and counts the data cannot back are refused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "codecs/decoder.h"
#include "support/bank_builder.h"

using namespace cvetest;
using cve::Codec;

namespace {

cve::PcmData decode(cve::SubSoundInfo info, const Bytes& data, EngineResult expected = ENGINE_OK)
{
    // The data size is always taken from the bytes given, so the cases only set codec, channels
    // and frames; a wrong result fails the test, but `out` is still returned for further checks.
    info.dataSize = data.size();
    cve::PcmData out;
    EXPECT_EQ(cve::decodeWhole(info, cve::SoundData(data), out), expected);
    return out;
}

cve::SubSoundInfo info(Codec codec, std::uint32_t channels, std::uint64_t frames)
{
    cve::SubSoundInfo s;
    s.codec = codec;
    s.channels = channels;
    // Rate is fixed at 8000 and plays no part in these checks; every other field keeps its
    // default.
    s.rate = 8000;
    s.frames = frames;
    return s;
}

} // namespace

TEST(PcmDecoder, EveryDepthComesOutAsAWavHoldsIt)
{
    const struct {
        const char* what;
        Codec codec;
        bool bigEndian, pcm8Signed;
        Bytes in;
        std::uint32_t bits;
        Bytes out;
    } cases[] = {
        {"pcm8 unsigned", Codec::Pcm8, false, false, {0x00, 0x80, 0xFF}, 8, {0x00, 0x80, 0xFF}},
        {"pcm8 signed", Codec::Pcm8, false, true, {0x00, 0x80, 0x7F}, 8, {0x80, 0x00, 0xFF}},
        {"pcm16 le", Codec::Pcm16, false, false, {1, 2, 3, 4, 5, 6}, 16, {1, 2, 3, 4, 5, 6}},
        {"pcm16 be", Codec::Pcm16, true, false, {1, 2, 3, 4, 5, 6}, 16, {2, 1, 4, 3, 6, 5}},
        {"pcm24 be", Codec::Pcm24, true, false, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 24,
            {3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {"pcm32 be", Codec::Pcm32, true, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 32,
            {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9}},
    };
    for (const auto& c : cases) {
        cve::SubSoundInfo s = info(c.codec, 1, 3);
        s.bigEndian = c.bigEndian;
        s.pcm8Signed = c.pcm8Signed;
        const cve::PcmData pcm = decode(s, c.in);
        EXPECT_EQ(pcm.bits, c.bits) << c.what;
        EXPECT_EQ(pcm.frames, 3u) << c.what;
        EXPECT_EQ(pcm.bytes, c.out) << c.what;
    }
}

TEST(PcmDecoder, FloatBecomesClampedInt32)
{
    // The expected values show a scale of 2147483647 truncated toward zero: 0.5 gives
    // 1073741823.5, kept as 1073741823. Clamping comes after scaling, so -1.0 gives -2147483647
    // while -1.25 and below give the minimum.
    const float values[] = {0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 1.25f, -1.25f, 1e30f, -1e30f};
    const std::int32_t expected[] = {0, 1073741823, -1073741823, 2147483647, -2147483647,
        2147483647, -2147483647 - 1, 2147483647, -2147483647 - 1};
    Bytes in(sizeof values);
    // The floats are copied in the host's own byte layout.
    std::memcpy(in.data(), values, sizeof values);
    const cve::PcmData pcm = decode(info(Codec::PcmFloat, 1, 9), in);
    ASSERT_EQ(pcm.bits, 32u);
    ASSERT_EQ(pcm.bytes.size(), sizeof expected);
    std::int32_t got[9];
    std::memcpy(got, pcm.bytes.data(), sizeof got);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(got[i], expected[i]) << values[i];
}

TEST(PcmDecoder, LengthComesFromTheHeader)
{
    // Beyond the header length is cut; what the data lacks is silence of the right kind.
    const cve::PcmData cut = decode(info(Codec::Pcm16, 2, 1), {1, 2, 3, 4, 5, 6, 7, 8});
    // Two channels of 16 bits make 4 bytes a frame, so a header length of one frame keeps only the
    // first 4 of the 8 bytes.
    EXPECT_EQ(cut.bytes, (Bytes{1, 2, 3, 4}));
    const cve::PcmData padded16 = decode(info(Codec::Pcm16, 1, 3), {1, 2, 3});
    // The odd third byte cannot make a whole sample, so it is dropped and zeros fill both missing
    // samples.
    EXPECT_EQ(padded16.bytes, (Bytes{1, 2, 0, 0, 0, 0}));
    const cve::PcmData padded8 = decode(info(Codec::Pcm8, 1, 3), {7});
    // Unsigned 8-bit silence is 0x80, not 0.
    EXPECT_EQ(padded8.bytes, (Bytes{7, 0x80, 0x80}));

    // A header that promises gigabytes from a few bytes is refused, not allocated.
    decode(info(Codec::Pcm16, 2, 0x3FFFFFFF), {1, 2}, ENGINE_ERR_FILE_LOAD);
    // Zero channels is also refused.
    decode(info(Codec::Pcm16, 0, 10), {1, 2}, ENGINE_ERR_FILE_LOAD);
}

TEST(PcmDecoder, NoFramesAndNoData)
{
    // A header length of zero gives empty output with ENGINE_OK, whatever the codec.
    for (Codec codec : {Codec::Pcm8, Codec::Pcm16, Codec::PcmFloat}) {
        const cve::PcmData pcm = decode(info(codec, 2, 0), {});
        EXPECT_TRUE(pcm.bytes.empty());
        EXPECT_EQ(pcm.frames, 0u);
    }
}
