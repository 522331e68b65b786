// The writer's encoders, read back through the project's own decoders.
#include <gtest/gtest.h>

#include "codecs/decoder.h"
#include "support/bank_builder.h"
#include "support/snr.h"
#include "support/tones.h"
#include "writer/encoder.h"

namespace {

using cvetest::Bytes;
using cvetest::noiseBurst;
using cvetest::snrDb;
using cvetest::tones;

// A FADPCM sub-sound at 48000 Hz in a version-5 bank. The caller sets the frame count and data
// size after encoding.
cve::SubSoundInfo fadpcmSub(std::uint32_t channels)
{
    cve::SubSoundInfo sub;
    sub.codec = cve::Codec::Fadpcm;
    sub.channels = channels;
    sub.rate = 48000;
    sub.bankVersion = 5;
    return sub;
}

TEST(FadpcmEncoder, RoundTripsToneAndSilenceThroughTheDecoder)
{
    struct Case {
        std::uint32_t channels;
        std::size_t frames;
        double amplitude;
        double leastSnrDb;
    };
    // FADPCM takes 140 bytes per channel for each started block of 256 frames. So 48000 mono
    // frames give 188 blocks, 26320 bytes, and 1000 stereo frames give 4 blocks each, 1120 bytes.
    for (const Case& c : {Case{1, 48000, 0.5, 30}, Case{2, 5000, 0.9, 30}, Case{2, 1000, 0.01, 30},
             Case{1, 300, 0.0, 999}}) {
        cve::SubSoundInfo sub = fadpcmSub(c.channels);
        const std::vector<float> pcm = tones(c.channels, sub.rate, c.frames, c.amplitude);
        cve::EncodedSound encoded;
        cve::RebuildError error;
        ASSERT_TRUE(cve::encodeSound(sub, pcm, c.frames, encoded, error)) << error.reason;
        EXPECT_EQ(encoded.data.size(), (c.frames + 255) / 256 * 140 * c.channels);
        // The decoder needs the frame count and stored size that a bank would carry.
        sub.frames = c.frames;
        sub.dataSize = encoded.data.size();
        cve::PcmData decoded;
        ASSERT_EQ(cve::decodeWhole(sub, cve::SoundData(encoded.data), decoded), ENGINE_OK);
        ASSERT_EQ(decoded.frames, c.frames);
        EXPECT_GE(snrDb(pcm, decoded.bytes), c.leastSnrDb)
            << c.channels << " channels, amplitude " << c.amplitude;
    }
}

TEST(FadpcmEncoder, EachFrameStartsFromTheSamplesBeforeIt)
{
    cve::SubSoundInfo sub = fadpcmSub(1);
    const std::vector<float> pcm = tones(1, sub.rate, 512, 0.5);
    cve::EncodedSound encoded;
    cve::RebuildError error;
    ASSERT_TRUE(cve::encodeSound(sub, pcm, 512, encoded, error));
    // The second frame's header holds input samples 255 and 254 as its history.
    const auto h1 = static_cast<std::int16_t>(encoded.data[140 + 8] | (encoded.data[140 + 9] << 8));
    const auto h2
        = static_cast<std::int16_t>(encoded.data[140 + 10] | (encoded.data[140 + 11] << 8));
    // The second block starts at byte 140. Its bytes 148 to 151, read as two little-endian 16-bit
    // values, must equal toPcm16 of those input samples.
    EXPECT_EQ(h1, cve::toPcm16(pcm[255]));
    EXPECT_EQ(h2, cve::toPcm16(pcm[254]));
}

/// The sub-sound `sub` with `encoded` as its data, as a bank's reader would give it.
cve::SubSoundInfo withData(cve::SubSoundInfo sub, const cve::EncodedSound& encoded)
{
    sub.frames = encoded.frames;
    sub.dataSize = encoded.data.size();
    // Each whole DSP block yields 16 big-endian 16-bit coefficients from its first 32 bytes,
    // appended channel after channel. Codecs without blocks leave the list empty.
    for (std::size_t c = 0; c * cve::kDspBlockSize < encoded.dspBlocks.size(); ++c)
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint8_t* at = encoded.dspBlocks.data() + c * cve::kDspBlockSize + 2 * i;
            sub.dspCoefficients.push_back(static_cast<std::int16_t>((at[0] << 8) | at[1]));
        }
    return sub;
}

// One encoder case. leastSnrDb is the floor the decoded result must reach, and channelsStoredWhole
// goes to the sub-sound unchanged.
struct AdpcmCase {
    const char* name;
    cve::Codec codec;
    std::uint32_t channels;
    bool noise; ///< a noise burst, otherwise a tone of 440 Hz (660 Hz on the second channel)
    double leastSnrDb;
    bool channelsStoredWhole = false;
};

class AdpcmEncoders : public ::testing::TestWithParam<AdpcmCase> { };

TEST_P(AdpcmEncoders, RoundTripThroughTheDecoderWithinTheirSnr)
{
    const AdpcmCase& c = GetParam();
    cve::SubSoundInfo sub;
    sub.codec = c.codec;
    sub.channels = c.channels;
    sub.rate = 44100;
    sub.channelsStoredWhole = c.channelsStoredWhole;
    // Not a whole number of blocks of any of the codecs.
    const std::size_t frames = 22050 + 5;
    const std::vector<float> pcm
        = c.noise ? noiseBurst(c.channels, frames, 0.5) : tones(c.channels, sub.rate, frames, 0.5);
    cve::EncodedSound encoded;
    cve::RebuildError error;
    ASSERT_TRUE(cve::encodeSound(sub, pcm, frames, encoded, error)) << error.reason;
    // The encoded size must equal storedBytesFor for the same sub-sound and frame count, even
    // though 22055 frames end partway into a block.
    EXPECT_EQ(encoded.data.size(), cve::storedBytesFor(sub, frames));
    cve::PcmData decoded;
    const cve::SubSoundInfo stored = withData(sub, encoded);
    ASSERT_EQ(cve::decodeWhole(stored, cve::SoundData(encoded.data), decoded), ENGINE_OK);
    ASSERT_EQ(decoded.frames, frames);
    const double snr = snrDb(pcm, decoded.bytes);
    EXPECT_GE(snr, c.leastSnrDb);
    // Records the measured figure in the test output, so the margin above each floor shows in a
    // run.
    RecordProperty("snr_db", std::to_string(snr));
}

// Noise bursts get lower floors than tones. DSP and PS each also run a stereo case stored whole.
const AdpcmCase kAdpcmCases[] = {
    {"ImaMonoTone", cve::Codec::ImaAdpcm, 1, false, 44},
    {"ImaStereoTone", cve::Codec::ImaAdpcm, 2, false, 41},
    {"ImaSixChannelTone", cve::Codec::ImaAdpcm, 6, false, 35},
    {"ImaMonoNoise", cve::Codec::ImaAdpcm, 1, true, 14},
    {"ImaStereoNoise", cve::Codec::ImaAdpcm, 2, true, 14},
    {"DspMonoTone", cve::Codec::DspAdpcm, 1, false, 70},
    {"DspStereoTone", cve::Codec::DspAdpcm, 2, false, 70},
    {"DspStereoToneStoredWhole", cve::Codec::DspAdpcm, 2, false, 70, true},
    {"DspMonoNoise", cve::Codec::DspAdpcm, 1, true, 21},
    {"DspStereoNoise", cve::Codec::DspAdpcm, 2, true, 21},
    {"PsMonoTone", cve::Codec::PsAdpcm, 1, false, 52},
    {"PsStereoTone", cve::Codec::PsAdpcm, 2, false, 52},
    {"PsStereoToneStoredWhole", cve::Codec::PsAdpcm, 2, false, 52, true},
    {"PsMonoNoise", cve::Codec::PsAdpcm, 1, true, 20},
    {"PsStereoNoise", cve::Codec::PsAdpcm, 2, true, 20},
    {"FadpcmStereoNoise", cve::Codec::Fadpcm, 2, true, 20},
};

// Names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(Writer, AdpcmEncoders, ::testing::ValuesIn(kAdpcmCases),
    [](const auto& param) { return std::string(param.param.name); });

TEST(PsAdpcmEncoder, FlagsMarkTheLoopKeptOrTheEnd)
{
    struct Case {
        const char* name;
        bool hasLoop;
        std::uint64_t oldFrames, loopStart, loopEnd;
        std::vector<std::uint8_t> flags; ///< of the 4 frames of 100 new frames
    };
    // Each case encodes 100 new frames and reads the byte at offset 1 of each of the four 16-byte
    // frames. With 28 samples to a frame, LoopInside's 30 and 60 fall in the second and third
    // frames, and the one-frame loop's 30 and 40 both fall in the second. A loop starting at 200
    // lies past the new end.
    const Case cases[] = {
        {"NoLoop", false, 100, 0, 0, {0, 0, 0, 1}},
        {"WholeSoundLoopStaysWhole", true, 500, 0, 499, {6, 0, 0, 3}},
        {"LoopInside", true, 100, 30, 60, {0, 6, 3, 0}},
        {"LoopCutAtTheNewEnd", true, 500, 60, 400, {0, 0, 6, 3}},
        {"LoopPastTheNewEndGoes", true, 500, 200, 400, {0, 0, 0, 1}},
        {"LoopOfOneFrameIsNoEndMarker", true, 100, 30, 40, {0, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        cve::SubSoundInfo sub;
        sub.codec = cve::Codec::PsAdpcm;
        sub.channels = 1;
        sub.rate = 44100;
        sub.frames = c.oldFrames;
        sub.hasLoop = c.hasLoop;
        sub.loopStart = c.loopStart;
        sub.loopEnd = c.loopEnd;
        const std::vector<float> pcm = tones(1, sub.rate, 100, 0.5);
        cve::EncodedSound encoded;
        cve::RebuildError error;
        ASSERT_TRUE(cve::encodeSound(sub, pcm, 100, encoded, error)) << error.reason;
        ASSERT_EQ(encoded.data.size(), 4u * 16) << c.name;
        std::vector<std::uint8_t> flags;
        for (std::size_t f = 0; f < 4; ++f)
            flags.push_back(encoded.data[f * 16 + 1]);
        EXPECT_EQ(flags, c.flags) << c.name;
    }
}

TEST(DspAdpcmEncoder, EachBlockHoldsTheStartAndTheLoopAsAPlayerRestartsThem)
{
    cve::SubSoundInfo sub;
    sub.codec = cve::Codec::DspAdpcm;
    sub.channels = 2;
    sub.rate = 32000;
    sub.frames = 1000;
    sub.hasLoop = true;
    sub.loopStart = 100; // frame 7, its third sample
    sub.loopEnd = 999; // to the end: the loop stays whole at the new length
    const std::vector<float> pcm = tones(2, sub.rate, 700, 0.5);
    cve::EncodedSound encoded;
    cve::RebuildError error;
    ASSERT_TRUE(cve::encodeSound(sub, pcm, 700, encoded, error)) << error.reason;
    // Two channels give two DSP blocks.
    ASSERT_EQ(encoded.dspBlocks.size(), 2 * cve::kDspBlockSize);
    cve::PcmData decoded;
    const cve::SubSoundInfo stored = withData(sub, encoded);
    ASSERT_EQ(cve::decodeWhole(stored, cve::SoundData(encoded.data), decoded), ENGINE_OK);
    const auto be16
        = [](const std::uint8_t* at) { return static_cast<std::int16_t>((at[0] << 8) | at[1]); };
    // Decoded PCM is interleaved stereo 16-bit little-endian, four bytes a frame.
    const auto sampleAt = [&](std::size_t frame, std::uint32_t c) {
        const std::size_t at = (frame * 2 + c) * 2;
        return static_cast<std::int16_t>(decoded.bytes[at] | (decoded.bytes[at + 1] << 8));
    };
    for (std::uint32_t c = 0; c < 2; ++c) {
        const std::uint8_t* block = encoded.dspBlocks.data() + c * cve::kDspBlockSize;
        // Two-byte pieces interleaved: a frame's header byte is its first.
        const std::uint8_t firstHeader = encoded.data[c * 2];
        // Frame 7 starts at byte 7 × 8 × 2, eight bytes per frame for each of the two interleaved
        // channels. At 14 samples a frame it holds sample 100 as its third.
        const std::uint8_t loopHeader = encoded.data[7 * 8 * 2 + c * 2];
        // In each channel's block, 0x22 holds the first header and 0x28 the loop header. 0x2A and
        // 0x2C hold decoded samples 99 and 98, the two just before the loop start, and the other
        // checked words are zero.
        EXPECT_EQ(be16(block + 0x20), 0) << c;
        EXPECT_EQ(be16(block + 0x22), firstHeader) << c;
        EXPECT_EQ(be16(block + 0x24), 0) << c;
        EXPECT_EQ(be16(block + 0x26), 0) << c;
        EXPECT_EQ(be16(block + 0x28), loopHeader) << c;
        EXPECT_EQ(be16(block + 0x2A), sampleAt(99, c)) << c;
        EXPECT_EQ(be16(block + 0x2C), sampleAt(98, c)) << c;
    }
}

} // namespace
