// Banks rebuilt with replaced sub-sounds: every version and container the writer handles,
// made here. The rebuilt file must open; unchanged sub-sounds keep their bytes and PCM,
// replaced ones decode to their replacement, and the sizes around them agree.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "bank/bank.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"
#include "support/fsb5_ids.h"
#include "support/read_bank.h"
#include "support/rebuild_helpers.h"
#include "support/snr.h"
#include "support/tones.h"
#include "writer/rebuild.h"

using namespace cvetest;

namespace {

/// `frames` int16 values of a ramp as float PCM and as the 16-bit PCM they must give back.
struct NewSound {
    // Float samples, each an int16 value divided by 32768; a multiple of 1/32768 in this range is
    // exact in float, so a lossless 16-bit writer has one right answer for each.
    std::vector<float> pcm;
    // The same values written by putU16, which the replaced sub-sound's decoded 16-bit PCM must
    // equal byte for byte.
    Bytes pcm16;
};

// Builds the ramp start, start+step, start+2·step and so on, each cast to int16. With the
// defaults, newSound(3) gives 3000, 2939 and 2878.
NewSound newSound(std::size_t values, int start = 3000, int step = -61)
{
    NewSound s;
    for (std::size_t i = 0; i < values; ++i) {
        const auto v = static_cast<std::int16_t>(start + step * static_cast<int>(i));
        s.pcm.push_back(static_cast<float>(v) / 32768.0f);
        putU16(s.pcm16, static_cast<std::uint16_t>(v));
    }
    return s;
}

// Three mono PCM16 sub-sounds of 16, 24 and 40 frames, each a different ramp, so a moved or
// swapped sound shows in the comparison. `version` is the FSB5 header version; the corpus test's
// Fsb5End takes a 0x3C header for version 1 and 0x40 otherwise.
Fsb5Bank fsb5Pcm16(std::uint32_t version = 1)
{
    Fsb5Bank bank;
    bank.version = version;
    bank.subs.push_back({"first", 8, 0, 16, pcm16Ramp(16, -500), {}});
    bank.subs.push_back({"second", 8, 0, 24, pcm16Ramp(24, 700), {}});
    bank.subs.push_back({"third", 8, 0, 40, pcm16Ramp(40, 9000, -11), {}});
    return bank;
}

// The same three ramps as FSB3/FSB4 headers: 16-bit mono, 44100 Hz, one channel. `flags` lets the
// layout cases ask for alignment or basic headers.
Fsb4Bank fsb4Pcm16(std::uint32_t version, std::uint32_t flags)
{
    Fsb4Bank bank;
    bank.version = version;
    bank.flags = flags;
    bank.subs.push_back(
        {"first", 16, kModeBits16 | kModeMono, 44100, 1, pcm16Ramp(16, -500), {}, {}, {}});
    bank.subs.push_back(
        {"second", 24, kModeBits16 | kModeMono, 44100, 1, pcm16Ramp(24, 700), {}, {}, {}});
    bank.subs.push_back(
        {"third", 40, kModeBits16 | kModeMono, 44100, 1, pcm16Ramp(40, 9000, -11), {}, {}, {}});
    return bank;
}

// Wraps the given FSB5s in a RIFF "FEV " file through buildFev; `formatVersion` is 0x8C unless a
// case needs another, such as the 0x28 of the FevBankOffsetsOnly layout.
Bytes fevOf(std::vector<Bytes> fsb5s, std::uint32_t formatVersion = 0x8C)
{
    FevBank fev;
    fev.formatVersion = formatVersion;
    fev.fsb5s = std::move(fsb5s);
    return buildFev(fev);
}

struct LayoutCase {
    const char* name;
    // Called once per test, so each run starts from freshly built bytes.
    std::function<Bytes()> make;
    // Passed to both open and rebuild; the .bank cases use "test.bank" and the rest "test.fsb".
    const char* fileName;
};

class RebuildLayouts : public ::testing::TestWithParam<LayoutCase> { };

TEST_P(RebuildLayouts, KeepsTheOthersAndPutsTheNewSoundIn)
{
    // The snapshot keeps the bytes, the parsed bank and every sub-sound's decoded PCM, so before
    // and after can be compared sub-sound by sub-sound.
    const BankSnapshot before = snapshotOf(GetParam().make(), GetParam().fileName);
    // Index 1 is replaced, so three sub-sounds guarantee one before and one after it.
    ASSERT_GE(before.info.subSounds.size(), 3u);
    // Longer than every old sound, and of an odd byte size, so everything after it moves.
    const NewSound sound = newSound(101);
    const Rebuilt rebuilt
        = rebuild(before.bytes, {pcmReplacement(1, sound.pcm)}, GetParam().fileName);
    ASSERT_EQ(rebuilt.result, ENGINE_OK) << rebuilt.reason;

    const BankSnapshot after = snapshotOf(rebuilt.bytes, GetParam().fileName);
    ASSERT_EQ(after.info.subSounds.size(), before.info.subSounds.size());
    // Every index but 1 is marked as one that must keep its header, stored bytes and PCM; index 1
    // is still checked against the snapshot, but as changed.
    for (std::size_t i = 0; i < before.info.subSounds.size(); ++i)
        expectKept(before, after, i, i != 1);
    EXPECT_EQ(after.info.subSounds[1].frames, 101u);
    // Exact equality holds because PCM16 stores the ramp without loss.
    EXPECT_EQ(after.pcm[1], sound.pcm16);
}

const LayoutCase kLayouts[] = {
    {"Fsb5", [] { return buildFsb5(fsb5Pcm16()); }, "test.fsb"},
    {"Fsb5HeaderVersion0", [] { return buildFsb5(fsb5Pcm16(0)); }, "test.fsb"},
    {"Fsb5NoNames",
        [] {
            Fsb5Bank bank = fsb5Pcm16();
            bank.names = false;
            return buildFsb5(bank);
        },
        "test.fsb"},
    {"Fsb5WithBytesAfterIt",
        [] {
            Bytes b = buildFsb5(fsb5Pcm16());
            // Four bytes past the FSB5's own sizes, which the rebuilt file must carry along behind
            // the grown bank.
            b.insert(b.end(), {'t', 'a', 'i', 'l'});
            return b;
        },
        "test.fsb"},
    {"Fsb4", [] { return buildFsb4(fsb4Pcm16(kFsb40, 0)); }, "test.fsb"},
    {"Fsb4Aligned32", [] { return buildFsb4(fsb4Pcm16(kFsb40, 0x40)); }, "test.fsb"},
    {"Fsb31BasicHeaders", [] { return buildFsb4(fsb4Pcm16(kFsb31, 0x02)); }, "test.fsb"},
    {"Fsb30", [] { return buildFsb4(fsb4Pcm16(kFsb30, 0)); }, "test.fsb"},
    {"FevBank", [] { return fevOf({buildFsb5(fsb5Pcm16())}); }, "test.bank"},
    {"FevBankOffsetsOnly", [] { return fevOf({buildFsb5(fsb5Pcm16())}, 0x28); }, "test.bank"},
    {"FevBankOfTwoBanks",
        [] {
            return fevOf({buildFsb5(fsb5Pcm16()), buildFsb5(fsb5Pcm16())});
        },
        "test.bank"},
};

INSTANTIATE_TEST_SUITE_P(Writer, RebuildLayouts, ::testing::ValuesIn(kLayouts),
    [](const auto& param) { return std::string(param.param.name); });

/// `size` bytes that decode to noise in any of the ADPCM codecs (fixed, so runs agree).
Bytes adpcmBytes(std::size_t size, std::uint32_t seed)
{
    Bytes b(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The familiar linear congruential step; bits 16 to 23 of each state become one byte, and
        // a distinct seed per sub-sound keeps their data distinct.
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return b;
}

struct AdpcmBankCase {
    const char* name;
    std::uint32_t channels;
    double leastSnrDb; ///< of the replaced sub-sound, a 440 Hz tone
    std::function<Bytes(std::uint32_t channels)> make; ///< three sub-sounds
    const char* fileName = "test.fsb";
};

/// An FSB5 of three sub-sounds of `codec` (`bytesFor` frames), with DSP coefficients in a
/// chunk of each where the codec needs them.
Bytes fsb5Adpcm(std::uint32_t codec, std::uint32_t channels, std::uint32_t flags,
    std::uint64_t (*bytesFor)(std::uint64_t frames, std::uint32_t channels))
{
    Fsb5Bank bank;
    bank.codec = codec;
    bank.flags = flags;
    const std::uint64_t frames[3] = {200, 333, 1000};
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Rate index 8 throughout; channel code 1 for stereo, 0 for mono, as vorbisSub in the
        // lossy test also does.
        Fsb5Sub sub{"sub" + std::to_string(i), 8, channels == 2 ? 1u : 0u, frames[i],
            adpcmBytes(static_cast<std::size_t>(bytesFor(frames[i], channels)), i + 1), {}};
        // Codec 6 is the one the cases below pair with dspBytes; only it gets a chunk of one
        // coefficient block per channel, seeded 100·(i+c) so each block differs.
        if (codec == 6) {
            Fsb5Chunk dsp{fsb5::kChunkDsp, {}};
            for (std::uint32_t c = 0; c < channels; ++c) {
                const Bytes block = dspBlock(static_cast<std::int16_t>(100 * (i + c)));
                dsp.payload.insert(dsp.payload.end(), block.begin(), block.end());
            }
            sub.chunks.push_back(dsp);
        }
        bank.subs.push_back(sub);
    }
    return buildFsb5(bank);
}

/// An FSB3/FSB4 of three sub-sounds with `mode`'s codec, DSP coefficients after each header.
Bytes fsb4Adpcm(std::uint32_t version, std::uint32_t flags, std::uint32_t mode,
    std::uint32_t channels, std::uint64_t (*bytesFor)(std::uint64_t frames, std::uint32_t channels))
{
    Fsb4Bank bank;
    bank.version = version;
    bank.flags = flags;
    const std::uint32_t frames[3] = {200, 333, 1000};
    for (std::uint32_t i = 0; i < 3; ++i) {
        Bytes extra;
        // Only a GC ADPCM mode gets coefficient blocks, stored as the extra bytes after that
        // sub-sound's header.
        if (mode & kModeGcAdpcm)
            for (std::uint32_t c = 0; c < channels; ++c) {
                const Bytes block = dspBlock(static_cast<std::int16_t>(100 * (i + c)));
                extra.insert(extra.end(), block.begin(), block.end());
            }
        bank.subs.push_back(
            {"sub" + std::to_string(i), frames[i], mode | (channels == 2 ? kModeStereo : kModeMono),
                44100, static_cast<std::uint16_t>(channels),
                adpcmBytes(static_cast<std::size_t>(bytesFor(frames[i], channels)), i + 1), extra,
                {}, {}});
    }
    return buildFsb4(bank);
}

// 64 frames per 36-byte block per channel, rounded up: 200 stereo frames give 4 blocks, so 4·36·2
// = 288 bytes.
std::uint64_t imaBytes(std::uint64_t frames, std::uint32_t channels)
{
    return (frames + 63) / 64 * 36 * channels;
}
// 14 frames per 8-byte block per channel: 333 frames give (333+13)/14 = 24 blocks, so 192 bytes
// per channel.
std::uint64_t dspBytes(std::uint64_t frames, std::uint32_t channels)
{
    return (frames + 13) / 14 * 8 * channels;
}
// 28 frames per 16-byte block per channel: 1000 frames give (1000+27)/28 = 36 blocks, so 576 bytes
// per channel.
std::uint64_t psBytes(std::uint64_t frames, std::uint32_t channels)
{
    return (frames + 27) / 28 * 16 * channels;
}

class RebuildAdpcm : public ::testing::TestWithParam<AdpcmBankCase> { };

TEST_P(RebuildAdpcm, TheOthersStayByteForByteAndTheToneComesBackWithinItsSnr)
{
    const AdpcmBankCase& c = GetParam();
    const BankSnapshot before = snapshotOf(c.make(c.channels), c.fileName);
    ASSERT_EQ(before.info.subSounds.size(), 3u);
    // Twice the 1000 frames of the longest old sub-sound, so sub-sound 2's data has to move.
    const std::size_t frames = 2000; // longer than the old one: what follows moves
    const std::vector<float> tone = tones(c.channels, 44100, frames, 0.5);
    // The tone is encoded into each case's own ADPCM; the old noise bytes of the other two
    // sub-sounds must survive untouched.
    const Rebuilt rebuilt = rebuild(
        before.bytes, {pcmReplacement(1, tone, static_cast<int>(c.channels))}, c.fileName);
    ASSERT_EQ(rebuilt.result, ENGINE_OK) << rebuilt.reason;

    const BankSnapshot after = snapshotOf(rebuilt.bytes, c.fileName);
    ASSERT_EQ(after.info.subSounds.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        expectKept(before, after, i, i != 1);
    EXPECT_EQ(after.info.subSounds[1].frames, frames);
    // ADPCM is lossy, so each case sets its own floor, from 38 dB for stereo IMA to 60 dB for DSP.
    EXPECT_GE(snrDb(tone, after.pcm[1]), c.leastSnrDb);
}

// The flag values 0x02, 0x10 and 0x40 are the ones behind the StoredWhole and Aligned32 names; the
// IMA, DSP and PS cases use codecs 7, 6 and 8 with their matching byte counts.
const AdpcmBankCase kAdpcmBanks[] = {
    {"Fsb5ImaMono", 1, 40, [](std::uint32_t ch) { return fsb5Adpcm(7, ch, 0, imaBytes); }},
    {"Fsb5ImaStereo", 2, 38, [](std::uint32_t ch) { return fsb5Adpcm(7, ch, 0, imaBytes); }},
    {"Fsb5DspStereo", 2, 60, [](std::uint32_t ch) { return fsb5Adpcm(6, ch, 0, dspBytes); }},
    {"Fsb5DspStereoStoredWhole", 2, 60,
        [](std::uint32_t ch) { return fsb5Adpcm(6, ch, 0x02, dspBytes); }},
    {"Fsb5PsStereo", 2, 45, [](std::uint32_t ch) { return fsb5Adpcm(8, ch, 0, psBytes); }},
    {"Fsb5PsMonoStoredWhole", 1, 45,
        [](std::uint32_t ch) { return fsb5Adpcm(8, ch, 0x02, psBytes); }},
    {"Fsb4ImaStereo", 2, 38,
        [](std::uint32_t ch) { return fsb4Adpcm(kFsb40, 0, kModeIma, ch, imaBytes); }},
    {"Fsb4DspMono", 1, 60,
        [](std::uint32_t ch) { return fsb4Adpcm(kFsb40, 0, kModeGcAdpcm, ch, dspBytes); }},
    {"Fsb31BasicHeadersDspStereo", 2, 60,
        [](std::uint32_t ch) { return fsb4Adpcm(kFsb31, 0x02, kModeGcAdpcm, ch, dspBytes); }},
    {"Fsb4PsStereoStoredWhole", 2, 45,
        [](std::uint32_t ch) { return fsb4Adpcm(kFsb40, 0x10, kModeVag, ch, psBytes); }},
    {"Fsb30PsMonoAligned32", 1, 45,
        [](std::uint32_t ch) { return fsb4Adpcm(kFsb30, 0x40, kModeVag, ch, psBytes); }},
    {"FevBankIma", 2, 38, [](std::uint32_t ch) { return fevOf({fsb5Adpcm(7, ch, 0, imaBytes)}); },
        "test.bank"},
    {"FevBankDsp", 1, 60, [](std::uint32_t ch) { return fevOf({fsb5Adpcm(6, ch, 0, dspBytes)}); },
        "test.bank"},
};

INSTANTIATE_TEST_SUITE_P(Writer, RebuildAdpcm, ::testing::ValuesIn(kAdpcmBanks),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RebuildFev, ChunksAroundTheSoundStayAndItsSizesFollow)
{
    FevLayout layout;
    FevBank fev;
    fev.fsb5s = {buildFsb5(fsb5Pcm16())};
    // The layout records where buildFev put the "SND " chunk, the table entries and each FSB5, so
    // the checks below can find them in the output.
    const Bytes original = buildFev(fev, &layout);
    // 300 frames against the first sub-sound's 16, so the FSB5 and every size that covers it grow.
    const NewSound sound = newSound(300);
    const Rebuilt rebuilt = rebuild(original, {pcmReplacement(0, sound.pcm)}, "a.bank");
    ASSERT_EQ(rebuilt.result, ENGINE_OK) << rebuilt.reason;
    const Bytes& out = rebuilt.bytes;
    const std::size_t fsb = layout.fsb5Offsets[0];
    // Everything before the FSB5 but the sizes is as it was.
    for (std::size_t at = 0; at < fsb; ++at) {
        // Only three u32 may change: the RIFF size at 4, the "SND " chunk's size and the size in
        // the table entry, which follows that entry's offset.
        const bool sizeField = (at >= 4 && at < 8)
            || (at >= layout.soundChunk + 4 && at < layout.soundChunk + 8)
            || (at >= layout.tableEntries + 4 && at < layout.tableEntries + 8);
        if (!sizeField) {
            ASSERT_EQ(out[at], original[at]) << at;
        }
    }
    // A RIFF size counts everything after its 8-byte "RIFF" and size header.
    EXPECT_EQ(getU32(out, 4), out.size() - 8);
    const std::uint32_t fsbSize = getU32(out, layout.tableEntries + 4);
    EXPECT_EQ(getU32(out, layout.tableEntries), fsb);
    // The table's size must equal the whole FSB5: its 0x3C-byte header plus the three sizes at
    // 0x0C, 0x10 and 0x14.
    EXPECT_EQ(getU32(out, fsb + 0x0C) + getU32(out, fsb + 0x10) + getU32(out, fsb + 0x14) + 0x3C,
        fsbSize);
    // At least, not equal: the "SND " chunk spans its bytes before the FSB5 and the FSB5 itself,
    // and may also hold padding after it.
    EXPECT_GE(getU32(out, layout.soundChunk + 4), fsb - layout.soundChunk - 8 + fsbSize);
    // RIFF chunks are padded to even sizes, so the file's length stays even.
    EXPECT_EQ(out.size() % 2, 0u);
}

TEST(RebuildFsb5, DataOffsetsStayAlignedAndSizesAddUp)
{
    const Bytes original = buildFsb5(fsb5Pcm16());
    const NewSound sound = newSound(7);
    const Rebuilt rebuilt = rebuild(original, {pcmReplacement(1, sound.pcm)});
    ASSERT_EQ(rebuilt.result, ENGINE_OK) << rebuilt.reason;
    const cve::BankInfo after = readBankBytes(rebuilt.bytes);
    // Sub-sound data starts after the 0x3C header, the header area sized at 0x0C and the names
    // sized at 0x10.
    const std::uint64_t dataBase = 0x3C + getU32(rebuilt.bytes, 0x0C) + getU32(rebuilt.bytes, 0x10);
    // Each offset is a multiple of 32 from the data base. Here the first sound's 32 bytes sit at
    // 0, the new 14 at 32, and the third, which sat at 96, moves to 64.
    for (const cve::SubSoundInfo& sub : after.subSounds)
        EXPECT_EQ((sub.dataOffset - dataBase) % 32, 0u);
    // The data size at 0x14 must reach exactly to the end of the file.
    EXPECT_EQ(dataBase + getU32(rebuilt.bytes, 0x14), rebuilt.bytes.size());
    EXPECT_EQ(rebuilt.bytes.size(), original.size() - 32); // 48 bytes in 64 became 14 in 32
}

TEST(RebuildEmbedded, WrittenInPlaceWhenItFitsAndRefusedWhenNot)
{
    // 100 bytes before the FSB5 and 60 after it stand for a container the writer knows nothing of;
    // the file name keeps it from being taken as an FSB or a .bank.
    Bytes file(100, 0xAB);
    const Bytes fsb = buildFsb5(fsb5Pcm16());
    file.insert(file.end(), fsb.begin(), fsb.end());
    file.insert(file.end(), 60, 0xCD);

    const NewSound shorter = newSound(3);
    // Sub-sound 2's 80 bytes become 6, so the bank shrinks inside its old room and the file keeps
    // its length.
    const Rebuilt fits = rebuild(file, {pcmReplacement(2, shorter.pcm)}, "clip.resource");
    ASSERT_EQ(fits.result, ENGINE_OK) << fits.reason;
    ASSERT_EQ(fits.bytes.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 100, fits.bytes.begin()));
    EXPECT_TRUE(std::equal(file.end() - 60, file.end(), fits.bytes.end() - 60));
    EXPECT_EQ(decodeAll(fits.bytes, "clip.resource")[2], shorter.pcm16);

    // 2000 bytes cannot fit where 80 were without moving the bytes after the FSB5, so the rebuild
    // is refused and nothing is returned.
    const NewSound longer = newSound(1000);
    const Rebuilt refused = rebuild(file, {pcmReplacement(2, longer.pcm)}, "clip.resource");
    EXPECT_EQ(refused.result, ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_NE(refused.reason.find("cannot grow"), std::string::npos) << refused.reason;
    EXPECT_TRUE(refused.bytes.empty());
}

TEST(RebuildLoops, KeptCutOrDroppedForTheNewLength)
{
    struct Case {
        std::uint64_t oldFrames, newFrames, start, end;
        bool kept;
        std::uint64_t wantStart, wantEnd;
    };
    const Case cases[] = {
        {100, 50, 0, 99, true, 0, 49}, // a whole-sound loop stays whole
        {100, 300, 0, 99, true, 0, 299}, {100, 50, 10, 40, true, 10, 40}, // inside the new length
        {100, 50, 10, 80, true, 10, 49}, // cut at the new end
        {100, 50, 60, 80, false, 0, 0}, // starts past it
        {100, 50, 49, 80, false, 0, 0}, // would be one frame long
    };
    for (const Case& c : cases) {
        std::uint64_t start = c.start;
        std::uint64_t end = c.end;
        // loopForNewLength changes start and end in place and returns whether the loop survives.
        // For {100, 50, 10, 80}, end 80 lies past the new last frame 49, so it becomes 49.
        EXPECT_EQ(cve::loopForNewLength(c.oldFrames, c.newFrames, start, end), c.kept) << c.start;
        if (c.kept) {
            EXPECT_EQ(start, c.wantStart);
            EXPECT_EQ(end, c.wantEnd);
        }
    }

    // In the banks: an FSB5 loop chunk cut, one that starts past the end dropped (the
    // header area shrinks), and an FSB4 header's loop fields.
    Fsb5Bank bank = fsb5Pcm16();
    // Chunk type 3 holds a loop as two u32, start then end. Sub-sound 1's loop 4 to 20 is cut to 4
    // to 9 by the new 10 frames.
    bank.subs[1].chunks = {{3, {}}};
    putU32(bank.subs[1].chunks[0].payload, 4);
    putU32(bank.subs[1].chunks[0].payload, 20);
    // Sub-sound 2's loop starts at 30, past the new 10 frames, so its chunk must go.
    bank.subs[2].chunks = {{3, {}}};
    putU32(bank.subs[2].chunks[0].payload, 30);
    putU32(bank.subs[2].chunks[0].payload, 38);
    const Bytes original = buildFsb5(bank);
    const NewSound sound = newSound(10);
    const Rebuilt rebuilt
        = rebuild(original, {pcmReplacement(1, sound.pcm), pcmReplacement(2, sound.pcm)});
    ASSERT_EQ(rebuilt.result, ENGINE_OK) << rebuilt.reason;
    const cve::BankInfo after = readBankBytes(rebuilt.bytes);
    EXPECT_TRUE(after.subSounds[1].hasLoop);
    EXPECT_EQ(after.subSounds[1].loopStart, 4u);
    EXPECT_EQ(after.subSounds[1].loopEnd, 9u);
    EXPECT_FALSE(after.subSounds[2].hasLoop);
    // Dropping that chunk takes 12 bytes out of the header area, 8 of them its start and end.
    EXPECT_EQ(getU32(rebuilt.bytes, 0x0C), getU32(original, 0x0C) - 12);

    // The first FSB4 sub-header begins at 0x30; its loop start and end are the u32 at 0x28 and
    // 0x2C within it, and a whole-sound loop becomes 0 to 9 for 10 frames.
    const Bytes fsb4 = buildFsb4(fsb4Pcm16(kFsb40, 0)); // whole-sound loops
    const Rebuilt rebuilt4 = rebuild(fsb4, {pcmReplacement(0, sound.pcm)});
    ASSERT_EQ(rebuilt4.result, ENGINE_OK) << rebuilt4.reason;
    EXPECT_EQ(getU32(rebuilt4.bytes, 0x30 + 0x28), 0u);
    EXPECT_EQ(getU32(rebuilt4.bytes, 0x30 + 0x2C), 9u);
}

TEST(RebuildCodecs, PcmOfEveryDepthAsStored)
{
    struct Case {
        const char* name;
        std::uint32_t codec;
    };
    // Values that every depth holds exactly.
    std::vector<float> pcm;
    // (3i−100)·256 runs from −25600 to 22784, all multiples of 256, so even 8 bits hold every
    // value exactly.
    for (int i = 0; i < 64; ++i)
        pcm.push_back(static_cast<float>((i * 3 - 100) * 256) / 32768.0f);
    for (const Case& c : {Case{"PCM8", 1}, Case{"PCM16", 2}, Case{"PCM24", 3}, Case{"PCM32", 4},
             Case{"PCMFLOAT", 5}}) {
        Fsb5Bank bank;
        bank.codec = c.codec;
        // Both old sub-sounds are 4 frames of 16 bytes; "b" must decode as before whatever the
        // depth.
        bank.subs.push_back({"a", 8, 0, 4, Bytes(4 * 4, 0), {}});
        bank.subs.push_back({"b", 8, 0, 4, Bytes(4 * 4, 0x11), {}});
        const Bytes original = buildFsb5(bank);
        const Rebuilt rebuilt = rebuild(original, {pcmReplacement(0, pcm)});
        ASSERT_EQ(rebuilt.result, ENGINE_OK) << c.name << ": " << rebuilt.reason;
        const Bytes decoded = decodeAll(rebuilt.bytes)[0];
        // Bytes per decoded value, found from the output rather than the codec: 64 values in 128
        // bytes give 2.
        const std::size_t width = decoded.size() / pcm.size();
        ASSERT_EQ(decoded.size(), pcm.size() * width) << c.name;
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            // The decoded value scaled to full 32 bits, as the WAV integer forms are.
            std::int64_t value = 0;
            for (std::size_t b = 0; b < width; ++b)
                value |= std::int64_t{decoded[i * width + b]} << (8 * b);
            // Unsigned 8-bit is centred on 128. For i = 0, −100 is stored as 28, and (28−128)·2^24
            // = −1677721600, which is −0.78125·2^31.
            if (width == 1)
                value = (value - 128) << 24;
            else
                value = static_cast<std::int32_t>(
                    static_cast<std::uint32_t>(value << (32 - 8 * width)));
            const double want = double{pcm[i]} * 2147483648.0;
            // Only the float codec may miss, by at most one unit; every integer depth must match
            // exactly.
            EXPECT_NEAR(static_cast<double>(value), want, c.codec == 5 ? 1.0 : 0.0) << c.name << i;
        }
        EXPECT_EQ(decodeAll(rebuilt.bytes)[1], decodeAll(original)[1]) << c.name;
    }
}

TEST(RebuildRefusals, EachHasAReasonAndWritesNothing)
{
    const Bytes bank = buildFsb5(fsb5Pcm16());
    const NewSound sound = newSound(10);
    const std::vector<float> stereo(20, 0.25f);
    Bytes damaged = bank;
    // Adding 64 to the data size at 0x14 makes the sizes claim bytes past the file's end.
    setU32(damaged, 0x14, getU32(bank, 0x14) + 64); // a data area past the end of the file
    struct Case {
        const char* name;
        Bytes bank;
        EngineReplacement replacement;
        EngineResult result;
        const char* words;
    };
    // Sub-sound 0 is mono 16-bit. The 20-byte encoded payloads are short of 11 frames and far
    // short of 2^30, and the stereo case hands 20 floats where 10 are given in its last field.
    // Form 7 is none of the forms the API names.
    const Case cases[] = {
        {"Empty", bank, {0, ENGINE_REPLACE_PCM_FLOAT, sound.pcm.data(), 0, 0},
            ENGINE_ERR_INVALID_ARGUMENT, "empty"},
        {"TooLong", bank, {0, ENGINE_REPLACE_ENCODED, sound.pcm16.data(), 20, 1ull << 30},
            ENGINE_ERR_INVALID_ARGUMENT, "2^30"},
        {"OtherChannelCount", bank, {0, ENGINE_REPLACE_PCM_FLOAT, stereo.data(), 80, 10},
            ENGINE_ERR_INVALID_ARGUMENT, "frames of 1 channels"},
        {"EncodedTooShort", bank, {0, ENGINE_REPLACE_ENCODED, sound.pcm16.data(), 20, 11},
            ENGINE_ERR_INVALID_ARGUMENT, "fewer than"},
        {"IndexOutOfRange", bank, pcmReplacement(3, sound.pcm), ENGINE_ERR_SUBSOUND_INDEX,
            "no sub-sound 3"},
        {"SizesDoNotAddUp", damaged, pcmReplacement(0, sound.pcm), ENGINE_ERR_FILE_LOAD,
            "do not add up"},
        {"UnknownForm", bank, {0, 7, sound.pcm.data(), 40, 10}, ENGINE_ERR_INVALID_ARGUMENT,
            "form"},
    };
    for (const Case& c : cases) {
        ScopedSystem system;
        EngineSound opened{};
        // Each case opens its own system and bank, so an earlier refusal leaves no state behind.
        ASSERT_EQ(system.open(c.bank, opened), ENGINE_OK) << c.name;
        Bytes written;
        char reason[256] = {};
        // appendTo collects whatever the writer emits into `written`; a refusal must leave the
        // reason filled and the sink never fed.
        EXPECT_EQ(Engine_Sound_Rebuild(
                      opened, &c.replacement, 1, appendTo, &written, reason, sizeof reason),
            c.result)
            << c.name;
        EXPECT_NE(std::string(reason).find(c.words), std::string::npos) << c.name << ": " << reason;
        EXPECT_TRUE(written.empty()) << c.name;
        FMOD_Sound_Release(opened);
    }
}

TEST(RebuildRefusals, DataSharedWithAnotherSubSound)
{
    Fsb4Bank bank = fsb4Pcm16(kFsb40, 0);
    // Sub-sound 2 becomes a duplicate with no data of its own, 24 frames and a data size of 48,
    // which is sub-sound 1's 24 frames of 2 bytes.
    bank.subs[2].mode |= kModeDuplicate;
    bank.subs[2].data.clear();
    bank.subs[2].frames = 24;
    bank.subs[2].dataSizeField = 48;
    const NewSound sound = newSound(10);
    const Rebuilt rebuilt = rebuild(buildFsb4(bank), {pcmReplacement(1, sound.pcm)});
    // Replacing sub-sound 1 would change what sub-sound 2 plays, so the writer refuses and names
    // the sharer.
    EXPECT_EQ(rebuilt.result, ENGINE_ERR_INVALID_ARGUMENT);
    EXPECT_NE(rebuilt.reason.find("shares its data with sub-sound 2"), std::string::npos)
        << rebuilt.reason;
    EXPECT_TRUE(rebuilt.bytes.empty());
}

TEST(RebuildRefusals, ADspHeaderWithoutRoomForTheNewCoefficients)
{
    // A header that ends at its fixed part: the bank's own sound decodes with no
    // coefficients, but a new one written without its own would be noise.
    Fsb4Bank bank;
    bank.subs.push_back(
        {"dsp", 28, kModeGcAdpcm | kModeMono, 32000, 1, adpcmBytes(16, 1), {}, {}, {}});
    const std::vector<float> tone = tones(1, 32000, 100, 0.5);
    const Rebuilt rebuilt = rebuild(buildFsb4(bank), {pcmReplacement(0, tone)});
    EXPECT_EQ(rebuilt.result, ENGINE_ERR_FORMAT);
    EXPECT_NE(rebuilt.reason.find("no room for the DSP coefficients"), std::string::npos)
        << rebuilt.reason;
    EXPECT_TRUE(rebuilt.bytes.empty());
}

TEST(RebuildRefusals, ACodecItCannotEncode)
{
    Fsb5Bank bank;
    // A codec the writer cannot encode; the reason must name it so the caller knows why.
    bank.codec = fsb5::kCodecXma; // XMA
    bank.subs.push_back({"x", 8, 0, 512, Bytes(2048, 0), {}});
    const NewSound sound = newSound(10);
    const Rebuilt rebuilt = rebuild(buildFsb5(bank), {pcmReplacement(0, sound.pcm)});
    EXPECT_EQ(rebuilt.result, ENGINE_ERR_FORMAT);
    EXPECT_NE(rebuilt.reason.find("XMA"), std::string::npos) << rebuilt.reason;
}

TEST(RebuildWithoutReplacements, CopiesTheFile)
{
    const Bytes bank = fevOf({buildFsb5(fsb5Pcm16())});
    // With no replacements the output must equal the input byte for byte, .bank chunks included.
    EXPECT_EQ(rebuild(bank, {}, "x.bank").bytes, bank);
}

TEST(RebuildEnciphered, WrittenWithTheSameKeyAndMode)
{
    const std::string key = "corvane-test-key";
    const cve::BankCipher cipher{cve::CipherMode::Standard, key};
    FevLayout layout;
    FevBank fev;
    fev.fsb5s = {buildFsb5(fsb5Pcm16())};
    const Bytes plainFev = buildFev(fev, &layout);
    struct Case {
        const char* name;
        Bytes plain;
        std::size_t fsbAt; ///< where the enciphered FSB starts
        std::size_t tableEntry; ///< 0: the FSB runs to the end of the file
    };
    for (const Case& c : {Case{"fsb", buildFsb5(fsb5Pcm16()), 0, 0},
             Case{"bank", plainFev, layout.fsb5Offsets[0], layout.tableEntries}}) {
        Bytes stored = c.plain;
        // The enciphered span is the FSB5's size from the table entry for the .bank, or everything
        // from fsbAt to the end for the .fsb.
        const std::size_t size
            = c.tableEntry ? getU32(c.plain, c.tableEntry + 4) : c.plain.size() - c.fsbAt;
        cve::encipher(cipher, 0, stored.data() + c.fsbAt, size);
        ScopedSystem system;
        // The key must be registered before open, or the enciphered bank would not parse.
        ASSERT_EQ(
            Engine_System_AddKey(system.get(), key.data(), static_cast<std::uint32_t>(key.size())),
            ENGINE_OK);
        EngineSound sound{};
        ASSERT_EQ(system.open(stored, sound, c.tableEntry ? "a.bank" : "a.fsb"), ENGINE_OK)
            << c.name;
        const NewSound tone = newSound(77);
        const EngineReplacement r = pcmReplacement(0, tone.pcm);
        Bytes out;
        // A null reason buffer of size 0 is accepted when no refusal is expected.
        ASSERT_EQ(Engine_Sound_Rebuild(sound, &r, 1, appendTo, &out, nullptr, 0), ENGINE_OK)
            << c.name;
        FMOD_Sound_Release(sound);
        // The output still being enciphered means no "FSB5" at fsbAt in plain form.
        EXPECT_NE(std::string(out.begin() + static_cast<std::ptrdiff_t>(c.fsbAt),
                      out.begin() + static_cast<std::ptrdiff_t>(c.fsbAt) + 4),
            "FSB5")
            << c.name;
        // The new size comes from the output's own table entry or file end, since the rebuilt FSB5
        // is longer than the plain one.
        const std::size_t newSize
            = c.tableEntry ? getU32(out, c.tableEntry + 4) : out.size() - c.fsbAt;
        cve::decipher(cipher, 0, out.data() + c.fsbAt, newSize);
        const cve::BankInfo after = readBankBytes(out);
        ASSERT_EQ(after.subSounds.size(), 3u) << c.name;
        // After deciphering, the replaced sub-sound must have the new 77 frames and decode to
        // exactly the ramp.
        EXPECT_EQ(after.subSounds[0].frames, 77u) << c.name;
        EXPECT_EQ(decodeAll(out, c.tableEntry ? "a.bank" : "a.fsb")[0], tone.pcm16) << c.name;
    }
}
} // namespace
