// The writer's encoders, read back through the project's own decoders.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "codecs/decoder.h"
#include "support/bank_builder.h"
#include "writer/encoder.h"

namespace {

using cvetest::Bytes;

std::vector<float> tones(
    std::uint32_t channels, std::uint32_t rate, std::size_t frames, double amplitude)
{
    std::vector<float> pcm(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < channels; ++c)
            pcm[i * channels + c] = static_cast<float>(amplitude
                * std::sin(2 * std::numbers::pi * (440.0 + 220.0 * c) * double(i) / rate));
    return pcm;
}

/// Signal-to-noise ratio in dB of decoded 16-bit PCM against the 16-bit form of `pcm`.
double snrDb(const std::vector<float>& pcm, const Bytes& decoded)
{
    double signal = 0;
    double noise = 0;
    for (std::size_t i = 0; i < pcm.size(); ++i) {
        const double want = cve::toPcm16(pcm[i]);
        const auto got = static_cast<std::int16_t>(decoded[2 * i] | (decoded[2 * i + 1] << 8));
        signal += want * want;
        noise += (got - want) * (got - want);
    }
    return noise == 0 ? 1000.0 : 10 * std::log10(signal / noise);
}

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
    for (const Case& c : {Case{1, 48000, 0.5, 30}, Case{2, 5000, 0.9, 30}, Case{2, 1000, 0.01, 30},
             Case{1, 300, 0.0, 999}}) {
        cve::SubSoundInfo sub = fadpcmSub(c.channels);
        const std::vector<float> pcm = tones(c.channels, sub.rate, c.frames, c.amplitude);
        cve::EncodedSound encoded;
        cve::RebuildError error;
        ASSERT_TRUE(cve::encodeSound(sub, pcm, c.frames, encoded, error)) << error.reason;
        EXPECT_EQ(encoded.data.size(), (c.frames + 255) / 256 * 140 * c.channels);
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
    EXPECT_EQ(h1, cve::toPcm16(pcm[255]));
    EXPECT_EQ(h2, cve::toPcm16(pcm[254]));
}

} // namespace
