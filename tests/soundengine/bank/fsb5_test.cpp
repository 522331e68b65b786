/*
 * Builds FSB5 banks in memory with buildFsb5, sometimes patches their bytes, and reads them back
 * through readBankBytes. The tests cover the packed per-sub-sound fields and data ranges taken
 * from consecutive offsets. They also cover chunks that override packed fields or are skipped,
 * Vorbis layers and the setup CRC, and version 0 headers. The remaining checks cover bank flags,
 * the codec ID table with its rejected IDs, and offsets that are out of order or shared.
 */
#include <gtest/gtest.h>

#include "bank/bank.h"
#include "support/bank_builder.h"
#include "support/fsb5_ids.h"
#include "support/read_bank.h"

using namespace cvetest;
using cve::Codec;

TEST(Fsb5Reader, PackedFieldsNamesAndDataRanges)
{
    Fsb5Bank bank;
    bank.subs.push_back({"alpha", 8, 1, 100, pcm16Ramp(200), {}}); // 400 bytes → 416
    bank.subs.push_back({"beta", 9, 2, 7, pcm16Ramp(42), {}}); // 6 ch
    bank.subs.push_back({"gamma", 10, 3, 1, pcm16Ramp(8), {}}); // 8 ch, 96 kHz
    // The expected table pairs rate codes 8, 9 and 10 with 44100, 48000 and 96000 Hz, and channel
    // codes 1, 2 and 3 with 2, 6 and 8 channels. Each size runs to the next offset and the last to
    // the end of the data: 416, 96 and 32 bytes.
    const Bytes bytes = buildFsb5(bank);
    const cve::BankInfo info = readBankBytes(bytes);
    ASSERT_EQ(info.subSounds.size(), 3u);
    EXPECT_EQ(info.version, 5);
    EXPECT_EQ(info.versionField, 1u);
    // The data sits at the end of the file, and the size field at 0x14 gives its length.
    const std::uint64_t dataBase = bytes.size() - getU32(bytes, 0x14);
    const struct {
        const char* name;
        std::uint32_t channels, rate;
        std::uint64_t frames, offset, size;
    } expected[] = {
        {"alpha", 2, 44100, 100, 0, 416},
        {"beta", 6, 48000, 7, 416, 96},
        {"gamma", 8, 96000, 1, 512, 32},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const cve::SubSoundInfo& s = info.subSounds[i];
        EXPECT_EQ(s.name, expected[i].name);
        EXPECT_EQ(s.codec, Codec::Pcm16);
        EXPECT_EQ(s.channels, expected[i].channels) << i;
        EXPECT_EQ(s.rate, expected[i].rate) << i;
        EXPECT_EQ(s.frames, expected[i].frames) << i;
        EXPECT_EQ(s.dataOffset, dataBase + expected[i].offset) << i;
        EXPECT_EQ(s.dataSize, expected[i].size) << i;
    }
}

TEST(Fsb5Reader, ChunksOverridePackedFieldsAndUnknownOnesAreSkipped)
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecDsp;
    Fsb5Sub sub{"dsp", 8, 1, 14, Bytes(64, 0), {}};
    Fsb5Chunk dsp{fsb5::kChunkDsp, dspBlock(100)};
    const Bytes second = dspBlock(-5);
    dsp.payload.insert(dsp.payload.end(), second.begin(), second.end());
    // The type 20 and type 16 chunks are unknown and must be stepped over. The rate and channel
    // chunks replace the packed codes.
    sub.chunks = {fsb5U32Chunk(20, 0xAAAAAAAA), fsb5U32Chunk(fsb5::kChunkRate, 12345),
        Fsb5Chunk{fsb5::kChunkLoop, Bytes(8, 1)}, dsp, Fsb5Chunk{fsb5::kChunkChannels, {3}},
        Fsb5Chunk{16, Bytes(5, 9)}};
    bank.subs.push_back(sub);
    const cve::BankInfo info = readBankBytes(buildFsb5(bank));
    ASSERT_EQ(info.subSounds.size(), 1u);
    const cve::SubSoundInfo& s = info.subSounds[0];
    EXPECT_EQ(s.rate, 12345u);
    EXPECT_EQ(s.channels, 3u);
    EXPECT_EQ(s.codec, Codec::DspAdpcm);
    // Three channels but only two 0x2E blocks: no coefficients rather than garbage.
    EXPECT_TRUE(s.dspCoefficients.empty());

    // Index 4 is the channels chunk. With two channels the two blocks fit, giving 32 coefficients
    // that count up from 100 and from -5.
    bank.subs[0].chunks[4] = Fsb5Chunk{fsb5::kChunkChannels, {2}};
    const cve::SubSoundInfo two = readBankBytes(buildFsb5(bank)).subSounds[0];
    ASSERT_EQ(two.dspCoefficients.size(), 32u);
    EXPECT_EQ(two.dspCoefficients[0], 100);
    EXPECT_EQ(two.dspCoefficients[15], 115);
    EXPECT_EQ(two.dspCoefficients[16], -5);
    EXPECT_EQ(two.dspCoefficients[31], 10);
}

TEST(Fsb5Reader, VorbisLayersAndSetupCrc)
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecVorbis;
    Fsb5Sub sub{"v", 9, 1, 1000, Bytes(100, 0), {}};
    // The Vorbis chunk holds the CRC in its first four bytes and is padded to 12. Three layers of
    // two channels give six channels.
    Fsb5Chunk vorbis = fsb5U32Chunk(fsb5::kChunkVorbis, 0xC4C30A29);
    vorbis.payload.resize(12, 0);
    sub.chunks = {vorbis, fsb5U32Chunk(fsb5::kChunkVorbisLayers, 3)};
    bank.subs.push_back(sub);
    // The second sub-sound has a three-byte Vorbis chunk and no layers chunk, so it keeps two
    // channels and has no CRC.
    sub.chunks = {Fsb5Chunk{fsb5::kChunkVorbis, {1, 2, 3}}};
    bank.subs.push_back(sub);
    const cve::BankInfo info = readBankBytes(buildFsb5(bank));
    ASSERT_EQ(info.subSounds.size(), 2u);
    EXPECT_EQ(info.subSounds[0].codec, Codec::Vorbis);
    EXPECT_EQ(info.subSounds[0].channels, 6u);
    EXPECT_TRUE(info.subSounds[0].hasVorbisSetupCrc);
    EXPECT_EQ(info.subSounds[0].vorbisSetupCrc, 0xC4C30A29u);
    EXPECT_EQ(info.subSounds[1].channels, 2u);
    EXPECT_FALSE(info.subSounds[1].hasVorbisSetupCrc);
}

TEST(Fsb5Reader, VersionZeroFlagsAndCodecIds)
{
    Fsb5Bank bank;
    // Flags 0x03 turn on both big-endian data and whole-channel storage.
    bank.flags = 0x03;
    bank.subs.push_back({"a", 8, 0, 10, pcm16Ramp(10), {}});
    cve::SubSoundInfo s = readBankBytes(buildFsb5(bank)).subSounds[0];
    EXPECT_TRUE(s.bigEndian);
    EXPECT_TRUE(s.channelsStoredWhole);
    EXPECT_EQ(s.bankVersion, 5);
    EXPECT_EQ(s.bankFlags, 0x03u);

    bank.version = 0; // 0x40-byte header and no flags field
    const cve::BankInfo v0 = readBankBytes(buildFsb5(bank));
    EXPECT_EQ(v0.versionField, 0u);
    ASSERT_EQ(v0.subSounds.size(), 1u);
    EXPECT_EQ(v0.subSounds[0].name, "a");
    EXPECT_FALSE(v0.subSounds[0].bigEndian);

    bank.version = 1;
    bank.flags = 0;
    // Each listed codec ID maps to its codec. IMA with channel code 2 reports the multichannel
    // layout, and IDs 0 and 18 fail the read with ENGINE_ERR_FORMAT.
    const struct {
        std::uint32_t id;
        Codec codec;
    } ids[] = {{1, Codec::Pcm8}, {3, Codec::Pcm24}, {4, Codec::Pcm32}, {5, Codec::PcmFloat},
        {7, Codec::ImaAdpcm}, {8, Codec::PsAdpcm}, {11, Codec::Mpeg}, {16, Codec::Fadpcm},
        {17, Codec::Opus}};
    for (const auto& id : ids) {
        bank.codec = id.id;
        EXPECT_EQ(readBankBytes(buildFsb5(bank)).subSounds[0].codec, id.codec) << id.id;
    }
    bank.codec = fsb5::kCodecIma;
    bank.subs[0].channelCode = 2;
    EXPECT_TRUE(readBankBytes(buildFsb5(bank)).subSounds[0].imaMultichannelLayout);
    bank.codec = 0;
    readBankBytes(buildFsb5(bank), ENGINE_ERR_FORMAT);
    bank.codec = 18;
    readBankBytes(buildFsb5(bank), ENGINE_ERR_FORMAT);
}

TEST(Fsb5Reader, OffsetsOutOfOrderOrSharedEndAtTheNextHigherStart)
{
    Fsb5Bank bank;
    for (int i = 0; i < 3; ++i)
        bank.subs.push_back({"s", 8, 0, 16, pcm16Ramp(16), {}});
    Bytes bytes = buildFsb5(bank);
    const std::uint64_t dataBase = bytes.size() - getU32(bytes, 0x14);
    // Offsets 64, 0, 64 (in bytes): sub-sound 0 and 2 share data, sub-sound 1 comes first.
    const auto setOffset = [&](std::size_t index, std::uint64_t units) {
        std::uint64_t packed = 0;
        for (int b = 7; b >= 0; --b)
            packed = (packed << 8) | bytes[0x3C + 8 * index + b];
        packed = (packed & ~(std::uint64_t{0x7FFFFFF} << 7)) | (units << 7);
        for (int b = 0; b < 8; ++b)
            bytes[0x3C + 8 * index + b] = static_cast<std::uint8_t>(packed >> (8 * b));
    };
    setOffset(0, 2);
    setOffset(1, 0);
    setOffset(2, 2);
    // Each size ends at the next higher start or at the data's end: sub-sounds 0 and 2 run from 64
    // to 96, and sub-sound 1 runs from 0 to 64.
    const cve::BankInfo info = readBankBytes(bytes);
    EXPECT_EQ(info.subSounds[0].dataOffset, dataBase + 64);
    EXPECT_EQ(info.subSounds[0].dataSize, 32u);
    EXPECT_EQ(info.subSounds[1].dataOffset, dataBase);
    EXPECT_EQ(info.subSounds[1].dataSize, 64u);
    EXPECT_EQ(info.subSounds[2].dataSize, 32u);
}
