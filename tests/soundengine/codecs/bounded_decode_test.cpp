// Every codec's count of the frames its data holds: a header that claims far more decodes to
// that count and no further, with memory to match; an honest header keeps its length.
#include <gtest/gtest.h>

#include "codecs/decoder.h"
#include "soundengine/codecs/pcm_fixtures.h"
#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/allocation_probe.h"
#include "support/mpeg_frames.h"

namespace cve {
namespace {

using cvetest::soundInfo;

constexpr std::uint64_t kHugeClaim = 0x10000000;

struct Case {
    const char* what;
    SubSoundInfo info; ///< frames: the honest length
    std::vector<std::uint8_t> data;
    std::uint64_t held; ///< what the codec's count gives
};

SubSoundInfo withBlocks(SubSoundInfo info, bool whole)
{
    info.channelsStoredWhole = whole;
    return info;
}

TEST(BoundedDecode, HugeClaimsDecodeToWhatTheDataHolds)
{
    const cvetest::EncodedVorbis vorbis = cvetest::encodeTone(1, 44100, 0.4f, 20000);
    SoundData vorbisData(vorbis.data);
    const Case cases[] = {
        {"PCM16 mono", soundInfo(Codec::Pcm16, 1, 40, 80), std::vector<std::uint8_t>(80, 1), 40},
        {"PCM16 with 255 channels", soundInfo(Codec::Pcm16, 255, 1, 510),
            std::vector<std::uint8_t>(510, 1), 1},
        {"PCM24 stereo, a partial last frame not counted", soundInfo(Codec::Pcm24, 2, 13, 80),
            std::vector<std::uint8_t>(80, 1), 13},
        {"IMA stereo, three blocks", soundInfo(Codec::ImaAdpcm, 2, 192, 216),
            std::vector<std::uint8_t>(216, 0x11), 192},
        {"DSP mono, ten frames", soundInfo(Codec::DspAdpcm, 1, 140, 80),
            std::vector<std::uint8_t>(80, 0x11), 140},
        {"DSP stereo stored whole", withBlocks(soundInfo(Codec::DspAdpcm, 2, 70, 80), true),
            std::vector<std::uint8_t>(80, 0x11), 70},
        {"PS mono, five frames", soundInfo(Codec::PsAdpcm, 1, 140, 80),
            std::vector<std::uint8_t>(80, 0x11), 140},
        {"MPEG, six frames", soundInfo(Codec::Mpeg, 2, 6 * 1152, 6 * 420),
            cvetest::silentMpegFrames(6), 6 * 1152},
        {"MPEG, data without frames", soundInfo(Codec::Mpeg, 2, 0, 500),
            std::vector<std::uint8_t>(500, 0), 0},
        {"Vorbis, a tone", vorbis.info, vorbis.data,
            codecEntry(Codec::Vorbis)->framesHeld(vorbis.info, vorbisData)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An honest header: its own length, and the count allows it.
        EXPECT_EQ(framesToDecode(c.info, c.data), c.info.frames);
        EXPECT_GE(c.held, c.info.frames);

        SubSoundInfo claim = c.info;
        claim.frames = kHugeClaim;
        EXPECT_EQ(framesToDecode(claim, c.data), c.held);
        PcmData pcm;
        cvetest::AllocationProbe probe;
        claim.frames = framesToDecode(claim, c.data);
        ASSERT_EQ(decodeWhole(claim, SoundData(c.data), pcm), ENGINE_OK);
        EXPECT_EQ(pcm.frames, c.held);
        EXPECT_LT(probe.peak(), 64u << 20);
    }
}

} // namespace
} // namespace cve
