// FSB5 Vorbis decoding of streams encoded by the test, against libvorbis decoding the same
// packets with the encoder's own headers.
#include <gtest/gtest.h>

#include <algorithm>

#include "codecs/decoder.h"
#include "codecs/vorbis_setup.h"
#include "soundengine/codecs/vorbis_fixtures.h"

namespace cve {
namespace {

using cvetest::EncodedVorbis;

std::vector<std::int16_t> samplesOf(const PcmData& pcm)
{
    // Reads the output bytes two at a time in host byte order; an odd last byte is dropped.
    std::vector<std::int16_t> samples(pcm.bytes.size() / 2);
    std::memcpy(samples.data(), pcm.bytes.data(), samples.size() * 2);
    return samples;
}

// Decodes from a buffer of exactly the data's size, so that a read past it is caught by the
// address sanitizer.
EngineResult decode(const SubSoundInfo& info, const std::vector<std::uint8_t>& data, PcmData& pcm)
{
    // At least one byte is allocated, but the span still has size data.size(), so empty data stays
    // empty.
    const auto exact = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(data.size(), 1));
    std::copy(data.begin(), data.end(), exact.get());
    return decodeWhole(info, SoundData({exact.get(), data.size()}), pcm);
}

TEST(VorbisDecode, MatchesLibvorbisOnTheSamePackets)
{
    const struct {
        int channels;
        long rate;
        float quality;
    } cases[] = {
        {1, 44100, 0.4f}, {2, 48000, 0.5f}, {2, 32000, 1.0f},
        {6, 48000, 0.3f}, // the encoder's coupled 5.1 setup
        {1, 22050, 0.2f}, // block sizes 512/1024
        {2, 8000, 0.0f}, // block sizes 512/512
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.rate) + " Hz");
        // Encodes 20000 frames of a tone per case, with each channel at its own pitch.
        const EncodedVorbis stream = cvetest::encodeTone(c.channels, c.rate, c.quality, 20000);
        // Asserted first, so a missing setup is reported as such and not as a decode failure.
        ASSERT_TRUE(findVorbisSetup(stream.info.vorbisSetupCrc).has_value());
        PcmData pcm;
        ASSERT_EQ(decode(stream.info, stream.data, pcm), ENGINE_OK);
        EXPECT_EQ(pcm.channels, stream.info.channels);
        EXPECT_EQ(pcm.rate, stream.info.rate);
        // The output length comes from the header's frame count.
        ASSERT_EQ(pcm.frames, 20000u);
        const auto reference = cvetest::decodeWithLibvorbis(stream);
        ASSERT_EQ(reference.size(), 20000u * stream.info.channels);
        const auto samples = samplesOf(pcm);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < reference.size(); ++i)
            differing += samples[i] != cvetest::expectedPcm16(reference[i]);
        EXPECT_EQ(differing, 0u);
    }
}

TEST(VorbisDecode, OutputHasExactlyTheHeaderFrameCount)
{
    const EncodedVorbis stream = cvetest::encodeTone(1, 44100, 0.4f, 10000);
    // The reference is capped at 30000 frames. It holds as many frames as the packets give, which
    // must be at least the 10000 encoded.
    const auto reference = cvetest::decodeWithLibvorbis(stream, 30000);
    ASSERT_GE(reference.size(), 10000u);
    // Frame counts 1 and 4000 cut the stream short, 10000 is its true length, and 30000 asks for
    // more than the packets hold.
    for (const std::uint64_t frames : {1ull, 4000ull, 10000ull, 30000ull}) {
        SCOPED_TRACE(frames);
        SubSoundInfo info = stream.info;
        info.frames = frames;
        PcmData pcm;
        ASSERT_EQ(decode(info, stream.data, pcm), ENGINE_OK);
        ASSERT_EQ(pcm.frames, frames);
        const auto samples = samplesOf(pcm);
        // The stream is mono, so samples and frames coincide.
        ASSERT_EQ(samples.size(), frames);
        // For 30000, only the frames libvorbis decoded are compared, and everything after them
        // must be zero.
        const std::size_t decoded = std::min<std::size_t>(frames, reference.size());
        for (std::size_t i = 0; i < decoded; ++i)
            ASSERT_EQ(samples[i], cvetest::expectedPcm16(reference[i])) << i;
        // What the packets lack is silence.
        EXPECT_TRUE(std::all_of(samples.begin() + static_cast<std::ptrdiff_t>(decoded),
            samples.end(), [](std::int16_t s) { return s == 0; }));
    }
}

TEST(VorbisDecode, RefusesWhatItHasNoSetupFor)
{
    const EncodedVorbis stereo = cvetest::encodeTone(2, 48000, 0.5f, 4000);
    struct Case {
        const char* what;
        SubSoundInfo info;
    };
    std::vector<Case> cases;
    // Each case starts from the valid stereo info and breaks one field.
    cases.push_back({"no chunk 11", stereo.info});
    cases.back().info.hasVorbisSetupCrc = false;
    cases.push_back({"unknown CRC", stereo.info});
    cases.back().info.vorbisSetupCrc = 0x12345678u;
    // A coupled stereo setup cannot describe one channel.
    cases.push_back({"setup of another channel count", stereo.info});
    cases.back().info.channels = 1;
    cases.push_back({"no channels", stereo.info});
    cases.back().info.channels = 0;
    cases.push_back({"no rate", stereo.info});
    cases.back().info.rate = 0;
    for (const Case& c : cases) {
        PcmData pcm;
        EXPECT_EQ(decode(c.info, stereo.data, pcm), ENGINE_ERR_FORMAT) << c.what;
        // A refusal must leave the output empty as well as return the error.
        EXPECT_TRUE(pcm.bytes.empty()) << c.what;
    }
}

// Each damaged stream decodes to the full length without reading outside its data; packets
// before the damage decode as usual.
TEST(VorbisDecode, DamagedDataDecodesAsFarAsItCan)
{
    const EncodedVorbis stream = cvetest::encodeTone(2, 44100, 0.6f, 20000);
    const auto reference = cvetest::decodeWithLibvorbis(stream);
    // The byte position just past packet 0: its two-byte size prefix plus its bytes.
    const std::size_t firstPacketEnd = 2 + stream.packets[0].size();
    // Damage from packet 10 on leaves at least the 8 × 128 frames before it intact.
    constexpr std::size_t kBeforePacket10 = 8 * 128 * 2;

    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
        std::size_t intactSamples; ///< leading samples that must match the reference
    };
    std::vector<Case> cases;
    {
        auto data = stream.data;
        // Keeps the first half of the bytes; no leading samples are required to match.
        data.resize(data.size() / 2);
        cases.push_back({"cut in the middle of a packet", data, 0});
    }
    {
        auto data = std::vector<std::uint8_t>(
            stream.data.begin(), stream.data.begin() + static_cast<std::ptrdiff_t>(firstPacketEnd));
        // Sizes are written low byte first, as appendPacket writes them, so these bytes give a
        // size of 0x7FF0. That is far more than the single byte after it.
        data.push_back(0xF0); // a size prefix running past the end
        data.push_back(0x7F);
        data.push_back(0x55);
        cases.push_back({"size prefix past the end", data, 0});
    }
    {
        auto data = std::vector<std::uint8_t>(stream.data.begin(),
            stream.data.begin() + static_cast<std::ptrdiff_t>(firstPacketEnd + 1));
        // Ends one byte past packet 0, so the next size prefix is cut in half.
        cases.push_back({"half a size prefix", data, 0});
    }
    {
        auto data = stream.data;
        std::size_t pos = 0;
        for (std::size_t n = 0; n < stream.packets.size(); ++n) {
            const std::size_t size = stream.packets[n].size();
            // From packet 10 on, every third packet has every other byte changed; the + 2 skips
            // the packet's size prefix.
            if (n >= 10 && n % 3 == 0) {
                for (std::size_t i = 0; i < size; i += 2)
                    data[pos + 2 + i] ^= static_cast<std::uint8_t>(0x5A + i);
            }
            pos += 2 + size;
        }
        cases.push_back({"scrambled packets", data, kBeforePacket10});
    }
    {
        auto data = stream.data;
        std::size_t pos = 0;
        for (std::size_t n = 0; n < stream.packets.size(); ++n) {
            const std::size_t size = stream.packets[n].size();
            // Every packet from 10 on that is longer than 4 bytes gets the low bit of its first
            // byte set.
            if (n >= 10 && size > 4)
                data[pos + 2] |= 1; // not an audio packet
            pos += 2 + size;
        }
        cases.push_back({"header-type packets", data, kBeforePacket10});
    }
    {
        auto data = stream.data;
        // Overwrites the size prefix after packet 0 with 0xFFFF.
        data[firstPacketEnd] = 0xFF;
        data[firstPacketEnd + 1] = 0xFF;
        cases.push_back({"0xFFFF ends the stream early", data, 0});
    }
    // Empty data must still decode to the full length.
    cases.push_back({"no data", {}, 0});
    {
        std::vector<std::uint8_t> data(4096);
        std::uint32_t x = 12345;
        for (auto& b : data) {
            // A linear congruential generator seeded with 12345, using the top byte of each state,
            // so the noise is the same on every run.
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        cases.push_back({"noise", data, 0});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcmData pcm;
        // Every case must decode without error, whatever is left of the stream.
        ASSERT_EQ(decode(stream.info, c.data, pcm), ENGINE_OK);
        ASSERT_EQ(pcm.frames, stream.info.frames);
        // The full length in stereo 16-bit: 20000 frames × 4 bytes = 80000 bytes.
        ASSERT_EQ(pcm.bytes.size(), stream.info.frames * 4);
        const auto samples = samplesOf(pcm);
        // Only the samples before the damage are compared; the ones after it are not checked.
        for (std::size_t i = 0; i < c.intactSamples; ++i)
            ASSERT_EQ(samples[i], cvetest::expectedPcm16(reference[i])) << i;
    }
}

} // namespace
} // namespace cve
