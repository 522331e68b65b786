// Banks whose data ends before their headers' lengths: every codec in every container, cut
// before its first packet, in the middle, inside its last block and by its last byte. Each
// says it is damaged and how many frames its data holds, and decodes to exactly those: the
// whole decode's first frames, no silence passed off as sound.
#include <gtest/gtest.h>

#include <string>

#include "soundengine/codecs/pcm_fixtures.h"
#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"
#include "support/fsb5_ids.h"
#include "support/mpeg_frames.h"
#include "support/read_bank.h"

namespace {

using namespace cvetest;

struct CodecCase {
    const char* what;
    std::uint32_t codecId; ///< FSB5's
    std::uint32_t channelCode;
    std::uint32_t channels;
    std::uint64_t frames;
    Bytes data;
    std::vector<Fsb5Chunk> chunks;
    std::size_t lastBlock; ///< bytes of the last block or packet
    std::size_t used = 0; ///< bytes of data before its padding; 0: all of it
};

std::vector<CodecCase> codecCases()
{
    const EncodedVorbis vorbis = encodeTone(1, 44100, 0.4f, 20000);
    std::size_t packetBytes = 0;
    for (const auto& packet : vorbis.packets)
        packetBytes += 2 + packet.size();
    return {
        {"PCM16 stereo", 2, 1, 2, 500, pcm16Ramp(1000), {}, 4},
        {"IMA mono", 7, 0, 1, 20 * 64, randomBytes(20 * 36, 1), {}, 36},
        {"DSP mono", 6, 0, 1, 100 * 14, randomBytes(100 * 8, 2), {}, 8},
        {"PS ADPCM mono", 8, 0, 1, 50 * 28, randomBytes(50 * 16, 3), {}, 16},
        {"FADPCM stereo", 16, 1, 2, 8 * 256, randomBytes(8 * 280, 4), {}, 280},
        {"MPEG stereo", 11, 1, 2, 6 * 1152, silentMpegFrames(6), {}, 420,
            5 * 420 + 417}, // 417-byte frames padded to 420
        {"Vorbis mono", 15, 0, 1, vorbis.info.frames, vorbis.data,
            {fsb5U32Chunk(fsb5::kChunkVorbis, vorbis.info.vorbisSetupCrc)},
            vorbis.packets.back().size() + 2, packetBytes}, // then an end mark and padding
    };
}

Bytes fsb5Of(const CodecCase& c)
{
    Fsb5Bank bank;
    bank.codec = c.codecId;
    bank.subs.push_back({"cut", 8, c.channelCode, c.frames, c.data, c.chunks});
    return buildFsb5(bank);
}

struct Container {
    const char* what;
    const char* fileName;
    Bytes (*make)(const Bytes& fsb5);
};

Bytes bankFileWith(const Bytes& fsb5)
{
    FevBank fev;
    fev.fsb5s.push_back(fsb5);
    return buildFev(fev);
}

// An asset file: other bytes, a whole bank, then the bank under test.
Bytes assetFileWith(const Bytes& fsb5)
{
    Bytes file(1000, 0x20);
    Fsb5Bank before;
    before.subs.push_back({"before", 8, 0, 16, pcm16Ramp(16), {}});
    const Bytes first = buildFsb5(before);
    file.insert(file.end(), first.begin(), first.end());
    file.insert(file.end(), fsb5.begin(), fsb5.end());
    return file;
}

const Container kContainers[] = {
    {"FSB file", "cut.fsb", [](const Bytes& fsb5) { return fsb5; }},
    {".bank", "cut.bank", bankFileWith},
    {"asset file", "cut.resource", assetFileWith},
};

struct Opened {
    EngineSubSoundInfo info{};
    EngineResult fetch = ENGINE_OK;
    Bytes pcm;
};

/// The last sub-sound of `file`: what it says of itself and its whole decode.
Opened openLast(const Bytes& file, const char* name)
{
    Opened o;
    ScopedSystem system;
    EngineSound bank{};
    EXPECT_EQ(system.open(file, bank, name), ENGINE_OK);
    int count = 0;
    EXPECT_EQ(FMOD_Sound_GetNumSubSounds(bank, &count), ENGINE_OK);
    EXPECT_EQ(Engine_Sound_GetSubSoundInfo(bank, count - 1, &o.info), ENGINE_OK);
    EngineSound sub{};
    o.fetch = FMOD_Sound_GetSubSound(bank, count - 1, &sub);
    if (o.fetch == ENGINE_OK)
        o.pcm = lockedBytes(sub);
    FMOD_Sound_Release(bank);
    return o;
}

TEST(CutData, EveryCodecInEveryContainerSaysWhatItsDataHolds)
{
    for (const CodecCase& c : codecCases()) {
        for (const Container& container : kContainers) {
            SCOPED_TRACE(std::string(c.what) + " in " + container.what);
            const Bytes file = container.make(fsb5Of(c));
            const cve::BankInfo read = readBankBytes(file);
            ASSERT_FALSE(read.subSounds.empty());
            const std::size_t dataStart
                = static_cast<std::size_t>(read.subSounds[read.subSounds.size() - 1].dataOffset);
            const std::size_t dataEnd = dataStart + (c.used != 0 ? c.used : c.data.size());
            const std::size_t frameBytes = c.channels * 2;

            const Opened whole = openLast(file, container.fileName);
            ASSERT_STREQ(whole.info.damage, "");
            ASSERT_EQ(whole.info.dataFrames, c.frames);
            ASSERT_EQ(whole.pcm.size(), c.frames * frameBytes);

            const struct {
                const char* what;
                std::size_t at;
            } cuts[] = {
                {"before the first packet", dataStart},
                {"in the middle", dataStart + c.data.size() / 2 + 1},
                {"inside the last block", dataEnd - c.lastBlock / 2},
                {"by the last byte", dataEnd - 1},
            };
            for (const auto& cut : cuts) {
                SCOPED_TRACE(cut.what);
                const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut.at));
                const Opened o = openLast(part, container.fileName);
                if (cut.at == dataStart) {
                    EXPECT_STREQ(o.info.damage, "no data in the file");
                    EXPECT_EQ(o.fetch, ENGINE_ERR_FILE_LOAD);
                    continue;
                }
                EXPECT_LT(o.info.dataFrames, c.frames);
                EXPECT_EQ(o.info.damage,
                    "data holds " + std::to_string(o.info.dataFrames) + " of "
                        + std::to_string(c.frames) + " frames");
                ASSERT_EQ(o.fetch, ENGINE_OK);
                ASSERT_EQ(o.pcm.size(), o.info.dataFrames * frameBytes);
                EXPECT_TRUE(std::equal(o.pcm.begin(), o.pcm.end(), whole.pcm.begin()))
                    << "the decode of the cut is not the start of the whole decode";
            }
        }
    }
}

} // namespace
