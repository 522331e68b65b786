// Banks of the lossy codecs rebuilt with a replaced sub-sound, made here: the others keep
// their bytes and PCM, the new one decodes to its replacement within a stated SNR once the
// codec's delay is aligned, and its header says what the new data needs (length, rate,
// Vorbis setup, MPEG frames padded as the bank pads them).
#include <gtest/gtest.h>

#include "bank/bank.h"
#include "codecs/mpeg_frames.h"
#include "codecs/vorbis_setup.h"
#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/bank_builder.h"
#include "support/fsb5_ids.h"
#include "support/mpeg_frames.h"
#include "support/read_bank.h"
#include "support/rebuild_helpers.h"
#include "support/snr.h"
#include "support/tones.h"

using namespace cvetest;

namespace {

// Lowest SNR accepted for a two-pitch tone after aligning the codec's delay (Vorbis: none;
// MPEG: 1105 frames, the encoder's and the decoder's). Measured here: Vorbis 35 to 38 dB,
// MPEG 26 dB at the bitrate near the old sound's.
constexpr double kVorbisMinSnrDb = 30.0;
constexpr double kMpegMinSnrDb = 22.0;

/// The u16-size-prefixed packets of a Vorbis sub-sound's data, without their sizes.
std::vector<Bytes> vorbisPackets(const Bytes& data)
{
    std::vector<Bytes> packets;
    std::size_t at = 0;
    while (at + 2 <= data.size()) {
        const std::size_t size = data[at] | (data[at + 1] << 8);
        if (size == 0 || size == 0xFFFF || size > data.size() - at - 2)
            break;
        packets.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at + 2),
            data.begin() + static_cast<std::ptrdiff_t>(at + 2 + size));
        at += 2 + size;
    }
    return packets;
}

Fsb5Sub vorbisSub(const char* name, std::uint32_t rateIndex, const EncodedVorbis& stream,
    std::vector<Fsb5Chunk> extra = {})
{
    std::vector<Fsb5Chunk> chunks{fsb5U32Chunk(fsb5::kChunkVorbis, stream.info.vorbisSetupCrc)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    return {name, rateIndex, stream.info.channels == 2 ? 1u : 0u, stream.info.frames, stream.data,
        chunks};
}

struct ReplaceFormat {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::string note;
};

/// What Engine_Sound_GetReplaceFormat asks of new audio for sub-sound `index` of `bank`.
ReplaceFormat replaceFormat(const Bytes& bank, int index)
{
    ScopedSystem system;
    EngineSound opened{};
    EXPECT_EQ(system.open(bank, opened), ENGINE_OK);
    ReplaceFormat out;
    char note[256] = {};
    EXPECT_EQ(
        Engine_Sound_GetReplaceFormat(opened, index, &out.rate, &out.channels, note, sizeof note),
        ENGINE_OK);
    FMOD_Sound_Release(opened);
    out.note = note;
    return out;
}

struct CheckedRebuild {
    cve::BankInfo before, after;
    Bytes bytes;
    std::vector<Bytes> pcmAfter;
};

/// Rebuilds `original` with sub-sound `index` replaced by `pcm` and checks that every other
/// sub-sound kept its name, header, bytes and PCM.
CheckedRebuild rebuildAndCheckOthers(
    const Bytes& original, int index, const std::vector<float>& pcm, std::uint32_t channels)
{
    CheckedRebuild out;
    out.before = readBankBytes(original);
    const std::vector<Bytes> pcmBefore = decodeAll(original);
    const Rebuilt rebuilt
        = rebuild(original, {pcmReplacement(index, pcm, static_cast<int>(channels))});
    EXPECT_EQ(rebuilt.result, ENGINE_OK) << rebuilt.reason;
    out.bytes = rebuilt.bytes;
    out.after = readBankBytes(out.bytes);
    out.pcmAfter = decodeAll(out.bytes);
    EXPECT_EQ(out.after.subSounds.size(), out.before.subSounds.size());
    for (std::size_t i = 0; i < out.before.subSounds.size() && i < out.after.subSounds.size();
         ++i) {
        EXPECT_EQ(out.after.subSounds[i].name, out.before.subSounds[i].name) << i;
        if (static_cast<int>(i) == index)
            continue;
        cve::SubSoundInfo a = out.before.subSounds[i];
        cve::SubSoundInfo b = out.after.subSounds[i];
        EXPECT_EQ(storedBytes(out.bytes, b), storedBytes(original, a)) << i;
        EXPECT_EQ(out.pcmAfter[i], pcmBefore[i]) << i;
        a.dataOffset = b.dataOffset = 0;
        EXPECT_EQ(a, b) << i;
    }
    return out;
}

TEST(RebuildVorbis, AtTheSubSoundsOwnSettingTheSetupStays)
{
    const EncodedVorbis first = encodeTone(2, 44100, 0.3f, 3000);
    const EncodedVorbis second = encodeTone(2, 44100, 0.3f, 9000);
    const EncodedVorbis third = encodeTone(1, 48000, 0.6f, 2000);
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecVorbis;
    bank.subs.push_back(vorbisSub("first", 8, first));
    // A seek table of the old packets, which cannot describe the new ones.
    Fsb5Chunk seekTable{fsb5::kChunkVorbis, {}};
    for (const std::uint32_t v : {second.info.vorbisSetupCrc, 8u, 0u, 0u})
        putU32(seekTable.payload, v);
    Fsb5Sub withTable = vorbisSub("second", 8, second);
    withTable.chunks = {seekTable};
    bank.subs.push_back(withTable);
    bank.subs.push_back(vorbisSub("third", 9, third));
    const Bytes original = buildFsb5(bank);

    const std::vector<float> tone = toneFrames(20000, 44100, 2);
    const CheckedRebuild r = rebuildAndCheckOthers(original, 1, tone, 2);
    ASSERT_EQ(r.after.subSounds.size(), 3u);
    const cve::SubSoundInfo sub = r.after.subSounds[1];
    EXPECT_EQ(sub.frames, 20000u);
    EXPECT_EQ(sub.rate, 44100u);
    EXPECT_EQ(sub.channels, 2u);
    EXPECT_TRUE(sub.hasVorbisSetupCrc);
    EXPECT_EQ(sub.vorbisSetupCrc, second.info.vorbisSetupCrc);
    // Chunk 11 holds the CRC alone now: 12 bytes of seek table gone from the header area.
    EXPECT_EQ(getU32(r.bytes, 0x0C), getU32(original, 0x0C) - 12);

    const std::vector<float> decoded = pcm16AsFloat(r.pcmAfter[1]);
    ASSERT_EQ(decoded.size(), tone.size());
    const Aligned aligned = alignAndCompare(decoded, tone, 2, 64);
    EXPECT_EQ(aligned.delay, 0u);
    EXPECT_GE(aligned.snrDb, kVorbisMinSnrDb);

    // libvorbis alone, with the headers the stock encoder makes at that setting rather than
    // the engine's table, decodes the stored packets to the same PCM.
    const auto setting = cve::vorbisEncoderSettingFor(sub.vorbisSetupCrc, sub.rate);
    ASSERT_TRUE(setting.has_value());
    EncodedVorbis stored = encodeTone(2, 44100, setting->quality, 1);
    ASSERT_EQ(stored.info.vorbisSetupCrc, sub.vorbisSetupCrc);
    stored.packets = vorbisPackets(storedBytes(r.bytes, sub));
    stored.info.frames = sub.frames;
    const std::vector<float> independent = decodeWithLibvorbis(stored);
    ASSERT_EQ(independent.size(), decoded.size());
    for (std::size_t i = 0; i < independent.size(); ++i)
        ASSERT_EQ(static_cast<std::int16_t>(r.pcmAfter[1][2 * i] | (r.pcmAfter[1][2 * i + 1] << 8)),
            expectedPcm16(independent[i]))
            << i;
}

TEST(RebuildVorbis, ASetupTheStockEncoderCannotMakeTakesAKnownOneAtAnotherRate)
{
    // A 24 kHz setup of the engine's own encoder (rule M1, qualities 0.070 to 0.499): the
    // stock encoder has no setting that makes it.
    constexpr std::uint32_t kSpliced = 0xD7913109;
    const EncodedVorbis other = encodeTone(2, 48000, 0.4f, 3000);
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecVorbis;
    bank.subs.push_back(vorbisSub("kept", 9, other));
    Fsb5Sub spliced = vorbisSub("spliced", 6, other);
    spliced.chunks = {fsb5U32Chunk(fsb5::kChunkVorbis, kSpliced)};
    bank.subs.push_back(spliced);
    const Bytes original = buildFsb5(bank);

    const ReplaceFormat format = replaceFormat(original, 1);
    EXPECT_EQ(format.rate, 32000u);
    EXPECT_EQ(format.channels, 2u);
    const std::string& said = format.note;
    EXPECT_NE(said.find("D7913109 is not one the stock encoder makes"), std::string::npos) << said;
    EXPECT_NE(said.find("the rate changed from 24000 to 32000 Hz"), std::string::npos) << said;

    const std::vector<float> tone = toneFrames(16000, 32000, 2);
    const CheckedRebuild r = rebuildAndCheckOthers(original, 1, tone, 2);
    const cve::SubSoundInfo sub = r.after.subSounds.at(1);
    EXPECT_EQ(sub.rate, 32000u);
    EXPECT_EQ(sub.frames, 16000u);
    bool known = false;
    for (const cve::VorbisEncoderRun& run : cve::vorbisEncoderRuns())
        known |= run.crc == sub.vorbisSetupCrc && run.rate == 32000 && run.inEngineTable;
    EXPECT_TRUE(known) << std::hex << sub.vorbisSetupCrc;
    // Quality near the old setup's middle, 0.284: the setup made from 0.278 to 0.299.
    EXPECT_EQ(sub.vorbisSetupCrc, 0x92D31401u) << std::hex << sub.vorbisSetupCrc;
    const Aligned aligned = alignAndCompare(pcm16AsFloat(r.pcmAfter[1]), tone, 2, 64);
    EXPECT_EQ(aligned.delay, 0u);
    EXPECT_GE(aligned.snrDb, kVorbisMinSnrDb);
}

TEST(RebuildVorbis, MoreThanTwoChannelsIsRefusedWithTheReason)
{
    const EncodedVorbis stream = encodeTone(2, 48000, 0.4f, 3000);
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecVorbis;
    Fsb5Sub six = vorbisSub("six", 9, stream);
    six.channelCode = 2;
    bank.subs.push_back(six);
    const std::vector<float> tone = toneFrames(1000, 48000, 6);
    const Rebuilt rebuilt = rebuild(buildFsb5(bank), {pcmReplacement(0, tone, 6)});
    EXPECT_EQ(rebuilt.result, ENGINE_ERR_FORMAT);
    EXPECT_NE(rebuilt.reason.find("6 channels cannot be encoded here"), std::string::npos)
        << rebuilt.reason;
    EXPECT_TRUE(rebuilt.bytes.empty());
}

struct MpegCase {
    const char* name;
    std::uint32_t channelCode;
    std::uint32_t rateIndex;
    std::uint32_t channels;
    std::uint32_t streamRate; ///< what the new frames are at
    std::uint32_t padTo;
    std::uint32_t samplesPerFrame;
};

class RebuildMpeg : public ::testing::TestWithParam<MpegCase> { };

TEST_P(RebuildMpeg, FramesPaddedAsTheBankPadsThemDecodeToTheNewSound)
{
    const MpegCase& c = GetParam();
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecMpeg;
    bank.subs.push_back({"before", 8, 1, 20 * 1152, silentMpegFrames(20), {}});
    bank.subs.push_back({"replaced", c.rateIndex, c.channelCode, 30 * 1152,
        silentMpegFrames(30 * ((c.channels + 1) / 2)), {}});
    bank.subs.push_back({"after", 8, 1, 10 * 1152, silentMpegFrames(10), {}});
    const Bytes original = buildFsb5(bank);

    constexpr std::uint64_t kFrames = 30000;
    const std::vector<float> tone = toneFrames(kFrames, c.streamRate, c.channels);
    const CheckedRebuild r = rebuildAndCheckOthers(original, 1, tone, c.channels);
    const cve::SubSoundInfo sub = r.after.subSounds.at(1);
    EXPECT_EQ(sub.rate, c.streamRate);
    EXPECT_EQ(sub.channels, c.channels);

    // Every frame starts on the bank's unit, and they fill the data to its alignment.
    const Bytes data = storedBytes(r.bytes, sub);
    const cve::MpegFrames frames = cve::findMpegFrames(sub, data);
    ASSERT_FALSE(frames.frames.empty());
    EXPECT_EQ(frames.padTo, c.padTo);
    EXPECT_EQ(frames.samplesPerFrame, c.samplesPerFrame);
    for (const cve::MpegFrame& f : frames.frames)
        EXPECT_EQ(f.offset % c.padTo, 0u) << f.offset;
    const cve::MpegFrame& last = frames.frames.back();
    EXPECT_GE(data.size(), last.offset + last.size);
    EXPECT_LT(data.size() - (last.offset + last.size), 32u + c.padTo);

    // The length covers the encoder's delay and the whole new sound after it.
    const std::vector<float> decoded = pcm16AsFloat(r.pcmAfter[1]);
    ASSERT_EQ(decoded.size(), sub.frames * c.channels);
    const Aligned aligned = alignAndCompare(decoded, tone, c.channels, 3000);
    EXPECT_EQ(sub.frames, kFrames + aligned.delay);
    EXPECT_GE(aligned.delay, 1000u);
    EXPECT_LE(aligned.delay, 2500u);
    EXPECT_GE(aligned.snrDb, kMpegMinSnrDb);
}

const MpegCase kMpegCases[] = {
    {"Stereo44100", 1, 8, 2, 44100, 4, 1152},
    {"Mono22050", 0, 5, 1, 22050, 4, 576},
    {"Mono11000BecomesMpegs11025", 0, 2, 1, 11025, 4, 576},
    {"SixChannelsAsThreeStreams", 2, 9, 6, 48000, 16, 1152},
};

INSTANTIATE_TEST_SUITE_P(Writer, RebuildMpeg, ::testing::ValuesIn(kMpegCases),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RebuildMpeg, TheBitrateIsNearTheOldSoundsAndTheRateChangeIsSaid)
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecMpeg;
    bank.subs.push_back({"old", 2, 0, 30 * 1152, silentMpegFrames(30), {}}); // 11000 Hz
    const Bytes original = buildFsb5(bank);
    const ReplaceFormat format = replaceFormat(original, 0);
    EXPECT_EQ(format.rate, 11025u);
    EXPECT_EQ(format.note, "MPEG has no rate of 11000 Hz: the rate changed to 11025 Hz");

    // 420-byte frames at 44.1 kHz, about 128 kbit/s: the new stereo frames are 128 kbit/s.
    Fsb5Bank stereo;
    stereo.codec = fsb5::kCodecMpeg;
    stereo.subs.push_back({"old", 8, 1, 30 * 1152, silentMpegFrames(30), {}});
    const std::vector<float> tone = toneFrames(10000, 44100, 2);
    const Rebuilt rebuilt = rebuild(buildFsb5(stereo), {pcmReplacement(0, tone, 2)});
    ASSERT_EQ(rebuilt.result, ENGINE_OK) << rebuilt.reason;
    const cve::SubSoundInfo sub = readBankBytes(rebuilt.bytes).subSounds.at(0);
    EXPECT_EQ(rebuilt.bytes[sub.dataOffset + 2] >> 4, 9); // MPEG-1 Layer III index 9: 128
}

} // namespace
