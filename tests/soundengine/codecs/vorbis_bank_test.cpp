// FSB5 Vorbis banks built by the test, read by the bank reader and decoded: what chunks 11
// and 14 carry reaches the decoder.
#include <gtest/gtest.h>

#include "codecs/decoder.h"
#include "codecs/vorbis_setup.h"
#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/engine_helpers.h"
#include "support/fsb5_ids.h"
#include "support/read_bank.h"

namespace cve {
namespace {

using cvetest::Fsb5Chunk;

// Position 9 of the rate table in walkFsb5Vorbis is 48000, the rate the stereo tone is encoded at.
// The sub-sounds below carry only this index and no rate chunk.
constexpr std::uint32_t kRateIndex48000 = 9;

// Reads the built bank back and decodes its only sub-sound. A bank that does not read back as
// exactly one sub-sound gives ENGINE_ERR_FILE_LOAD. `channels` is set from the reader before
// decoding, so it is filled in even when decoding then fails.
EngineResult decodeBank(const cvetest::Bytes& bank, PcmData& pcm, std::uint32_t& channels)
{
    const BankInfo info = cvetest::readBankBytes(bank);
    if (info.subSounds.size() != 1)
        return ENGINE_ERR_FILE_LOAD;
    const SubSoundInfo& sub = info.subSounds[0];
    channels = sub.channels;
    // The decoder sees only the sub-sound's slice of the bank, placed by the reader's dataOffset
    // and dataSize.
    return decodeWhole(sub, SoundData({bank.data() + sub.dataOffset, sub.dataSize}), pcm);
}

TEST(VorbisBank, ChunksReachTheDecoder)
{
    const cvetest::EncodedVorbis stereo = cvetest::encodeTone(2, 48000, 0.5f, 6000);
    const std::uint32_t crc = stereo.info.vorbisSetupCrc;
    const auto reference = cvetest::decodeWithLibvorbis(stereo);

    // Chunk 11 holds the CRC followed by three more words, 16 bytes in all. The case expects
    // success, so the reader must take the CRC from the first four bytes and ignore the rest.
    Fsb5Chunk withSeekTable{cvetest::fsb5::kChunkVorbis, {}};
    for (const std::uint32_t v : {crc, 8u, 0u, 0u})
        cvetest::putU32(withSeekTable.payload, v);
    // A two-byte chunk 11, too short to hold the four-byte CRC.
    Fsb5Chunk shortCrc{cvetest::fsb5::kChunkVorbis, {0x12, 0x34}};

    // channelCode is the two-bit channel code of the sub-sound header. In the walker's table, code
    // 1 is two channels and code 0 is one, so every case that decodes must end up with two
    // channels.
    const struct {
        const char* what;
        std::uint32_t channelCode;
        std::vector<Fsb5Chunk> chunks;
        EngineResult expected;
    } cases[] = {
        {"CRC only", 1, {cvetest::fsb5U32Chunk(cvetest::fsb5::kChunkVorbis, crc)}, ENGINE_OK},
        {"CRC and seek table", 1, {withSeekTable}, ENGINE_OK},
        // One stream of channels x layers channels.
        {"two mono layers", 0,
            {cvetest::fsb5U32Chunk(cvetest::fsb5::kChunkVorbis, crc),
                cvetest::fsb5U32Chunk(cvetest::fsb5::kChunkVorbisLayers, 2)},
            ENGINE_OK},
        {"chunk 11 shorter than a CRC", 1, {shortCrc}, ENGINE_ERR_FORMAT},
        {"no chunk 11", 1, {}, ENGINE_ERR_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cvetest::Fsb5Bank bank;
        bank.codec = cvetest::fsb5::kCodecVorbis;
        // Every case carries the same stereo packets and frame count 6000; only the channel code
        // and chunks differ.
        bank.subs.push_back({"tone", kRateIndex48000, c.channelCode, 6000, stereo.data, c.chunks});
        PcmData pcm;
        std::uint32_t channels = 0;
        // ASSERT stops at the first case with an unexpected result, and SCOPED_TRACE names that
        // case.
        ASSERT_EQ(decodeBank(cvetest::buildFsb5(bank), pcm, channels), c.expected);
        // Refused cases have no output to compare.
        if (c.expected != ENGINE_OK)
            continue;
        EXPECT_EQ(channels, 2u);
        // reference holds one float per sample, interleaved, and the decoder writes each sample as
        // two bytes. So 6000 stereo frames are 12000 floats and 24000 bytes.
        ASSERT_EQ(pcm.bytes.size(), reference.size() * 2);
        for (std::size_t i = 0; i < reference.size(); ++i) {
            // Rebuilds a little-endian 16-bit sample from its two bytes.
            const auto sample
                = static_cast<std::int16_t>(pcm.bytes[2 * i] | (pcm.bytes[2 * i + 1] << 8));
            ASSERT_EQ(sample, cvetest::expectedPcm16(reference[i])) << i;
        }
    }
}

} // namespace
} // namespace cve

namespace cve {
namespace {

// Fetches every sub-sound of `bank` through the engine; the results in order.
std::vector<EngineResult> fetchAll(const cvetest::Bytes& bytes)
{
    cvetest::ScopedSystem system;
    EngineSound bank{};
    // The open is checked with EXPECT, not ASSERT, so a failed open still returns; the result is
    // then empty whenever count stays 0.
    EXPECT_EQ(system.open(bytes, bank), ENGINE_OK);
    int count = 0;
    FMOD_Sound_GetNumSubSounds(bank, &count);
    std::vector<EngineResult> results;
    for (int i = 0; i < count; ++i) {
        EngineSound sub{};
        // Only the result of each fetch is kept, in index order, so the test can compare whole
        // lists.
        results.push_back(FMOD_Sound_GetSubSound(bank, i, &sub));
    }
    return results;
}

// A setup is found in the built table or not at all: the answer for a bank does not depend on
// what was opened before, and a bank of CRCs that nothing makes is refused sub-sound by
// sub-sound with no search.
TEST(VorbisSetupLookup, ABankFindsItsSetupWhateverWasOpenedBefore)
{
    const cvetest::EncodedVorbis tone = cvetest::encodeTone(1, 44100, 0.4f, 3000);
    // The table is checked for the good tone's CRC first, so a later failure points at the engine
    // rather than the table.
    ASSERT_TRUE(findVorbisSetup(tone.info.vorbisSetupCrc).has_value());
    cvetest::Fsb5Bank good;
    good.codec = cvetest::fsb5::kCodecVorbis;
    // The header has rate index 0 and channel code 0; the rate chunk supplies the actual rate of
    // 44100.
    good.subs.push_back({"known", 0, 0, 3000, tone.data,
        {cvetest::fsb5U32Chunk(cvetest::fsb5::kChunkRate, 44100),
            cvetest::fsb5U32Chunk(cvetest::fsb5::kChunkVorbis, tone.info.vorbisSetupCrc)}});
    cvetest::Fsb5Bank unknown;
    unknown.codec = cvetest::fsb5::kCodecVorbis;
    // One unknown sub-sound is added per rate, nine in all. Each gets its own CRC, made by adding
    // the rate to a fixed value.
    const std::uint32_t rates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 96000};
    for (const std::uint32_t rate : rates) {
        // Each made-up CRC is first asserted absent from the table, so the refusals below can only
        // come from a missing setup.
        ASSERT_FALSE(findVorbisSetup(0x0BADC0DEu + rate).has_value());
        unknown.subs.push_back({"unknown", 0, 1, 3000, tone.data,
            {cvetest::fsb5U32Chunk(cvetest::fsb5::kChunkRate, rate),
                cvetest::fsb5U32Chunk(cvetest::fsb5::kChunkVorbis, 0x0BADC0DEu + rate)}});
    }
    const cvetest::Bytes goodBytes = cvetest::buildFsb5(good);
    const cvetest::Bytes unknownBytes = cvetest::buildFsb5(unknown);

    const std::vector<EngineResult> found{ENGINE_OK};
    // One ENGINE_ERR_FORMAT per unknown sub-sound: each is refused on its own, and no refusal
    // stops the fetches after it.
    const std::vector<EngineResult> notFound(std::size(rates), ENGINE_ERR_FORMAT);
    EXPECT_EQ(fetchAll(goodBytes), found);
    EXPECT_EQ(fetchAll(unknownBytes), notFound);
    // The good bank, opened again after the unknown one, must give the same result as before it.
    EXPECT_EQ(fetchAll(goodBytes), found);
}

} // namespace
} // namespace cve
