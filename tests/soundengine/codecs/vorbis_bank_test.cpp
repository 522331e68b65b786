// FSB5 Vorbis banks built by the test, read by the bank reader and decoded: what chunks 11
// and 14 carry reaches the decoder.
#include <gtest/gtest.h>

#include "codecs/decoder.h"
#include "codecs/vorbis_setup.h"
#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/read_bank.h"

namespace cve {
namespace {

using cvetest::Fsb5Chunk;

constexpr std::uint32_t kChunkVorbis = 11;
constexpr std::uint32_t kChunkLayers = 14;
constexpr std::uint32_t kRateIndex48000 = 9;

EngineResult decodeBank(const cvetest::Bytes& bank, PcmData& pcm, std::uint32_t& channels)
{
    const BankInfo info = cvetest::readBankBytes(bank);
    if (info.subSounds.size() != 1)
        return ENGINE_ERR_FILE_LOAD;
    const SubSoundInfo& sub = info.subSounds[0];
    channels = sub.channels;
    return decodeVorbis(sub, {bank.data() + sub.dataOffset, sub.dataSize}, pcm);
}

TEST(VorbisBank, ChunksReachTheDecoder)
{
    const test::EncodedVorbis stereo = test::encodeTone(2, 48000, 0.5f, 6000);
    const std::uint32_t crc = stereo.info.vorbisSetupCrc;
    const auto reference = test::decodeWithLibvorbis(stereo);

    Fsb5Chunk withSeekTable{kChunkVorbis, {}};
    for (const std::uint32_t v : {crc, 8u, 0u, 0u})
        cvetest::putU32(withSeekTable.payload, v);
    Fsb5Chunk shortCrc{kChunkVorbis, {0x12, 0x34}};

    const struct {
        const char* what;
        std::uint32_t channelCode;
        std::vector<Fsb5Chunk> chunks;
        EngineResult expected;
    } cases[] = {
        {"CRC only", 1, {cvetest::fsb5U32Chunk(kChunkVorbis, crc)}, ENGINE_OK},
        {"CRC and seek table", 1, {withSeekTable}, ENGINE_OK},
        // One stream of channels x layers channels.
        {"two mono layers", 0,
            {cvetest::fsb5U32Chunk(kChunkVorbis, crc), cvetest::fsb5U32Chunk(kChunkLayers, 2)},
            ENGINE_OK},
        {"chunk 11 shorter than a CRC", 1, {shortCrc}, ENGINE_ERR_FORMAT},
        {"no chunk 11", 1, {}, ENGINE_ERR_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cvetest::Fsb5Bank bank;
        bank.codec = 15;
        bank.subs.push_back({"tone", kRateIndex48000, c.channelCode, 6000, stereo.data, c.chunks});
        PcmData pcm;
        std::uint32_t channels = 0;
        ASSERT_EQ(decodeBank(cvetest::buildFsb5(bank), pcm, channels), c.expected);
        if (c.expected != ENGINE_OK)
            continue;
        EXPECT_EQ(channels, 2u);
        ASSERT_EQ(pcm.bytes.size(), reference.size() * 2);
        for (std::size_t i = 0; i < reference.size(); ++i) {
            const auto sample
                = static_cast<std::int16_t>(pcm.bytes[2 * i] | (pcm.bytes[2 * i + 1] << 8));
            ASSERT_EQ(sample, test::expectedPcm16(reference[i])) << i;
        }
    }
}

} // namespace
} // namespace cve
