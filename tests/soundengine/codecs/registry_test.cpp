// The registry against what its entries' streams do: a codec whose entry promises other bits
// than its stream gives would size WAV files wrongly.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "codecs/decoder.h"
#include "soundengine/codecs/pcm_fixtures.h"
#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/mpeg_frames.h"

namespace cve {
namespace {

// Goes through every registry entry. It checks that lookup by codec returns the same entry, that
// the name matches and is used only once, and that a stream opened by the entry gives the bits the
// entry promises. Most codecs open on 4096 bytes of 0x11 as a mono sound of 100 frames. Vorbis
// needs a real encoded stream and MPEG needs frames with headers, so these two get their own data
// and info.
TEST(CodecRegistry, EachEntryIsFoundByItsCodecAndItsStreamGivesItsBits)
{
    const cvetest::EncodedVorbis vorbis = cvetest::encodeTone(1, 44100, 0.4f, 2000);
    const std::vector<std::uint8_t> mpeg = cvetest::silentMpegFrames(2);
    const std::vector<std::uint8_t> bytes(4096, 0x11);
    std::set<std::string> names;
    for (const CodecEntry* entry : codecEntries()) {
        SCOPED_TRACE(entry->name);
        EXPECT_EQ(codecEntry(entry->codec), entry);
        EXPECT_STREQ(codecName(entry->codec), entry->name);
        EXPECT_TRUE(names.insert(entry->name).second) << "a name used twice";
        SubSoundInfo info = cvetest::soundInfo(entry->codec, 1, 100, bytes.size());
        std::span<const std::uint8_t> data = bytes;
        if (entry->codec == Codec::Vorbis) {
            info = vorbis.info;
            data = vorbis.data;
        } else if (entry->codec == Codec::Mpeg) {
            info = cvetest::soundInfo(entry->codec, 2, 1152, mpeg.size());
            data = mpeg;
        }
        std::unique_ptr<PcmStream> stream;
        ASSERT_EQ(entry->open(info, SoundData(data), stream), ENGINE_OK);
        EXPECT_EQ(stream->bits(), entry->bits);
        EXPECT_EQ(outputBits(entry->codec), entry->bits);
    }
    // Opus has a name but no decoder, and Codec::None is named "UNKNOWN".
    EXPECT_FALSE(decodes(Codec::Opus));
    EXPECT_STREQ(codecName(Codec::Opus), "OPUS");
    EXPECT_STREQ(codecName(Codec::None), "UNKNOWN");
}

} // namespace
} // namespace cve
