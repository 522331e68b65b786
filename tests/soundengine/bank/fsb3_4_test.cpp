/*
 * Builds FSB3.0, FSB3.1 and FSB4 banks in memory with buildFsb4 and reads them back through
 * readBankBytes, checking the bank and sub-sound facts the reader derives. The cases cover header
 * sizes per version, the codec picked from mode flags, and bank flags copied into each sub-sound.
 * They also cover fixed-width names, header sizes that skip extra data, and DSP coefficient
 * blocks. The rest check basic headers that inherit from the first, alignment, duplicates, and
 * data sizes clipped to the file. Each test builds its own bank, so none depends on another.
 */
#include <gtest/gtest.h>

#include "bank/bank.h"
#include "support/bank_builder.h"
#include "support/read_bank.h"

using namespace cvetest;
using cve::Codec;

namespace {

// Data is a 16-bit ramp of frames * channels samples at two bytes each. So pcmSub("one", 10) holds
// 20 bytes and pcmSub("two", 3, 2) holds 12.
Fsb4Sub pcmSub(std::string name, std::uint32_t frames, std::uint16_t channels = 1)
{
    Fsb4Sub s;
    s.name = std::move(name);
    s.frames = frames;
    s.channels = channels;
    s.data = pcm16Ramp(std::size_t{frames} * channels);
    return s;
}

} // namespace

TEST(Fsb34Reader, HeadersOfEachVersion)
{
    for (std::uint32_t version : {kFsb30, kFsb31, kFsb40}) {
        Fsb4Bank bank;
        bank.version = version;
        bank.subs = {pcmSub("one", 10), pcmSub("two", 3, 2)};
        bank.subs[1].rate = 11025;
        const Bytes bytes = buildFsb4(bank);
        const cve::BankInfo info = readBankBytes(bytes);
        ASSERT_EQ(info.subSounds.size(), 2u) << std::hex << version;
        // Both FSB3 variants report version 3, while versionField keeps the raw value.
        EXPECT_EQ(info.version, version == kFsb40 ? 4 : 3);
        EXPECT_EQ(info.versionField, version);
        // The main header is 0x30 bytes in FSB4 and 0x18 in FSB3. Each sub-sound header is 0x40
        // bytes in FSB3.0 and 0x50 otherwise.
        const std::uint64_t main = version == kFsb40 ? 0x30 : 0x18;
        const std::uint64_t header = version == kFsb30 ? 0x40 : 0x50;
        const cve::SubSoundInfo& a = info.subSounds[0];
        const cve::SubSoundInfo& b = info.subSounds[1];
        EXPECT_EQ(a.name, "one");
        EXPECT_EQ(b.name, "two");
        EXPECT_EQ(b.channels, 2u);
        EXPECT_EQ(b.rate, 11025u);
        EXPECT_EQ(b.frames, 3u);
        // Data starts after the main header and both sub-sound headers: for FSB4, 0x30 + 2 * 0x50
        // = 0xD0. Sub-sound b follows a's 20 bytes directly, since no alignment flag is set.
        EXPECT_EQ(a.dataOffset, main + 2 * header);
        EXPECT_EQ(a.dataSize, 20u);
        EXPECT_EQ(b.dataOffset, main + 2 * header + 20);
        EXPECT_EQ(b.dataSize, 12u);
        EXPECT_EQ(a.mode, bank.subs[0].mode);
        EXPECT_EQ(b.bankVersion, info.version);
    }
}

TEST(Fsb34Reader, CodecFromModeFlags)
{
    // pcm8Signed is true only for BITS8 without UNSIGNED. VAG with BITS8 and CELT with BITS8 show
    // that a codec bit outranks the width bits.
    const struct {
        std::uint32_t mode;
        Codec codec;
        bool pcm8Signed;
    } cases[] = {
        {kModeBits16 | kModeSigned, Codec::Pcm16, false},
        {0, Codec::Pcm16, false}, // neither BITS8 nor BITS16
        {kModeBits8 | kModeUnsigned, Codec::Pcm8, false},
        {kModeBits8 | kModeSigned, Codec::Pcm8, true},
        {kModeBits8, Codec::Pcm8, true},
        {kModeBits32, Codec::PcmFloat, false},
        {kModeMpeg | kModeIma, Codec::Mpeg, false}, // first match wins
        {kModeIma | kModeVag, Codec::ImaAdpcm, false},
        {kModeVag | kModeBits8, Codec::PsAdpcm, false},
        {kModeXma, Codec::Xma, false},
        {kModeGcAdpcm, Codec::DspAdpcm, false},
        {kModeCelt | kModeBits8, Codec::Celt, false},
    };
    for (const auto& c : cases) {
        Fsb4Bank bank;
        bank.subs = {pcmSub("x", 4)};
        bank.subs[0].mode = c.mode;
        const cve::SubSoundInfo s = readBankBytes(buildFsb4(bank)).subSounds.at(0);
        EXPECT_EQ(s.codec, c.codec) << std::hex << c.mode;
        EXPECT_EQ(s.pcm8Signed, c.pcm8Signed) << std::hex << c.mode;
    }
}

TEST(Fsb34Reader, BankFlagsBecomeLayoutFacts)
{
    Fsb4Bank bank;
    // With bank flags 0x18, every sub-sound reports big-endian data, whole-channel storage and the
    // multichannel IMA layout. That includes sub-sound 0, which has three channels and no
    // MULTICHANNEL mode bit, and bankFlags is copied into each sub-sound.
    bank.flags = 0x08 | 0x10;
    bank.subs = {pcmSub("a", 4, 3), pcmSub("b", 4, 2)};
    bank.subs[0].mode = kModeIma;
    bank.subs[1].mode = kModeIma | kModeMultichannel;
    const cve::BankInfo info = readBankBytes(buildFsb4(bank));
    EXPECT_EQ(info.flags, 0x18u);
    EXPECT_EQ(info.subSounds[1].bankFlags, 0x18u);
    for (const cve::SubSoundInfo& s : info.subSounds) {
        EXPECT_TRUE(s.bigEndian);
        EXPECT_TRUE(s.channelsStoredWhole);
        EXPECT_TRUE(s.imaMultichannelLayout);
    }
    // Clearing the flags and making sub-sound 0 plain stereo IMA turns both the layout and
    // big-endian off.
    bank.flags = 0;
    bank.subs[0].channels = 2;
    bank.subs[0].mode = kModeIma;
    const cve::SubSoundInfo stereo = readBankBytes(buildFsb4(bank)).subSounds[0];
    EXPECT_FALSE(stereo.imaMultichannelLayout);
    EXPECT_FALSE(stereo.bigEndian);
}

TEST(Fsb34Reader, NameOfThirtyBytesWithoutNul)
{
    Fsb4Bank bank;
    // The first name fills all thirty bytes with no NUL, so the reader must stop at the field's
    // width; the second name leaves room for one.
    bank.subs
        = {pcmSub("abcdefghijklmnopqrstuvwxyz0123", 4), pcmSub("abcdefghijklmnopqrstuvwxyz012", 4)};
    const cve::BankInfo info = readBankBytes(buildFsb4(bank));
    EXPECT_EQ(info.subSounds[0].name, "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ(info.subSounds[1].name, "abcdefghijklmnopqrstuvwxyz012");
}

TEST(Fsb34Reader, ExtraDataIsSkippedByTheHeaderSize)
{
    Fsb4Bank bank;
    bank.subs = {pcmSub("a", 4), pcmSub("b", 4)};
    // 0x24 bytes of extra data grow sub-sound 0's header to 0x74, and the reader must step by that
    // size to reach header b. Data then starts at 0x30 + 0x74 + 0x50.
    bank.subs[0].extra = Bytes(0x24, 0xEE);
    const cve::BankInfo info = readBankBytes(buildFsb4(bank));
    EXPECT_EQ(info.subSounds[1].name, "b");
    EXPECT_EQ(info.subSounds[0].dataOffset, 0x30u + 0x74 + 0x50);
}

TEST(Fsb34Reader, DspCoefficientsFollowTheFixedHeaderOfEachVersion)
{
    for (std::uint32_t version : {kFsb30, kFsb31, kFsb40}) {
        Fsb4Bank bank;
        bank.version = version;
        Fsb4Sub s = pcmSub("dsp", 14, 2);
        s.mode = kModeGcAdpcm;
        // Two 0x2E blocks of 16 coefficients each, one per channel. As the expectations show,
        // dspBlock(n) counts up from n, so the last value is -300 + 15 = -285.
        s.extra = dspBlock(7);
        const Bytes second = dspBlock(-300);
        s.extra.insert(s.extra.end(), second.begin(), second.end());
        bank.subs = {s};
        const cve::SubSoundInfo info = readBankBytes(buildFsb4(bank)).subSounds[0];
        ASSERT_EQ(info.dspCoefficients.size(), 32u) << std::hex << version;
        EXPECT_EQ(info.dspCoefficients[0], 7);
        EXPECT_EQ(info.dspCoefficients[16], -300);
        EXPECT_EQ(info.dspCoefficients[31], -285);
    }
    // FSB3.0 with a 0x50-byte fixed part still has its extra data at +0x40.
    Fsb4Bank bank;
    bank.version = kFsb30;
    bank.fullHeaderSize = 0x40;
    Fsb4Sub s = pcmSub("dsp", 14);
    s.mode = kModeGcAdpcm;
    s.extra = dspBlock(40);
    s.extra.resize(0x2E + 0x10, 0);
    bank.subs = {s};
    EXPECT_EQ(readBankBytes(buildFsb4(bank)).subSounds[0].dspCoefficients.at(0), 40);
}

TEST(Fsb34Reader, BasicHeadersInheritFromTheFirst)
{
    Fsb4Bank bank;
    bank.version = kFsb31;
    bank.flags = 0x02;
    // Flag 0x02 gives the sub-sounds after the first only an 8-byte basic header; their channels
    // and rate come from the first sub-sound.
    bank.subs = {pcmSub("first", 10, 2), pcmSub("", 6), pcmSub("", 2)};
    bank.subs[0].rate = 32000;
    // Sub-sound 1 inherits two channels, so its six frames need twelve samples; likewise,
    // sub-sound 2's two frames need four.
    bank.subs[1].data = pcm16Ramp(12);
    bank.subs[2].data = pcm16Ramp(4);
    const Bytes bytes = buildFsb4(bank);
    const cve::BankInfo info = readBankBytes(bytes);
    ASSERT_EQ(info.subSounds.size(), 3u);
    // Main header 0x18, one full header 0x50 and two 8-byte basic headers. Sub-sound 0's 40 bytes
    // (10 frames * 2 channels * 2) put sub-sound 1 at data + 40, and its 24 bytes put sub-sound 2
    // at data + 64.
    const std::uint64_t data = 0x18 + 0x50 + 8 + 8;
    EXPECT_EQ(info.subSounds[1].channels, 2u);
    EXPECT_EQ(info.subSounds[1].rate, 32000u);
    EXPECT_EQ(info.subSounds[1].frames, 6u);
    EXPECT_EQ(info.subSounds[1].name, "");
    EXPECT_EQ(info.subSounds[1].dataOffset, data + 40);
    EXPECT_EQ(info.subSounds[2].dataOffset, data + 64);
    EXPECT_EQ(info.subSounds[2].dataSize, 8u);

    // DSP basic headers carry one 0x2E block per channel after their 8 bytes.
    Fsb4Bank dsp;
    dsp.version = kFsb31;
    dsp.flags = 0x02;
    dsp.subs = {pcmSub("gc", 14), pcmSub("", 14), pcmSub("", 28)};
    dsp.subs[0].mode = kModeGcAdpcm;
    dsp.subs[0].extra = dspBlock(1);
    dsp.subs[1].extra = dspBlock(2);
    dsp.subs[2].extra = dspBlock(3);
    const Bytes dspBytes = buildFsb4(dsp);
    // The size at byte 8 is 0x50 + 0x2E for the full header plus 2 * (8 + 0x2E) for the basic
    // ones. That is 126 + 108 = 234, which equals 72 + 54 * 3.
    EXPECT_EQ(getU32(dspBytes, 8), 72u + 54 * 3);
    const cve::BankInfo gc = readBankBytes(dspBytes);
    ASSERT_EQ(gc.subSounds.size(), 3u);
    EXPECT_EQ(gc.subSounds[1].dspCoefficients.at(0), 2);
    EXPECT_EQ(gc.subSounds[2].dspCoefficients.at(0), 3);
    EXPECT_EQ(gc.subSounds[2].frames, 28u);
}

TEST(Fsb34Reader, AlignmentAndDuplicates)
{
    Fsb4Bank bank;
    // Flag 0x40 aligns each start. The duplicate takes sub-sound 0's offset and its own size
    // field, and 2290 is 0x120 plus a single 2002-byte block, so the duplicate adds nothing before
    // sub-sound 2.
    bank.flags = 0x40;
    bank.subs = {pcmSub("a", 1001), pcmSub("dup", 1001), pcmSub("b", 601)};
    bank.subs[1].mode |= kModeDuplicate;
    bank.subs[1].dataSizeField = 2002;
    const cve::BankInfo info = readBankBytes(buildFsb4(bank));
    const std::uint64_t data = 0x30 + 3 * 0x50; // 0x120
    ASSERT_EQ(info.subSounds.size(), 3u);
    EXPECT_EQ(info.subSounds[0].dataOffset, data);
    EXPECT_EQ(info.subSounds[1].dataOffset, data);
    EXPECT_EQ(info.subSounds[1].dataSize, 2002u);
    // Aligned to the absolute offset: 0x120 + 2002 = 2290 → 2304.
    EXPECT_EQ(info.subSounds[2].dataOffset, 2304u);
    EXPECT_EQ(info.subSounds[2].dataSize, 1202u);
}

TEST(Fsb34Reader, DataSizesAreClippedToTheFile)
{
    Fsb4Bank bank;
    bank.subs = {pcmSub("a", 10), pcmSub("b", 10)};
    // Sub-sound 1 claims 0xFFFFFFF0 bytes and the file loses 5, so its size is clipped to the 20 -
    // 5 = 15 bytes that remain.
    bank.subs[1].dataSizeField = 0xFFFFFFF0u;
    Bytes bytes = buildFsb4(bank);
    bytes.resize(bytes.size() - 5);
    const cve::BankInfo info = readBankBytes(bytes);
    EXPECT_EQ(info.subSounds[1].dataSize, 15u);
    // Now sub-sound 0's huge size puts sub-sound 1's start past the end of the rebuilt, uncut
    // file.
    bank.subs[0].dataSizeField = 0xFFFFFFF0u;
    const cve::BankInfo far = readBankBytes(buildFsb4(bank));
    EXPECT_EQ(far.subSounds[1].dataSize, 0u); // starts beyond the end of the file
}
