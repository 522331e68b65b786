// Banks inside other files: authoring-tool .bank files (RIFF "FEV ") and FSB banks found by
// scanning game asset files. Made here, small, and damaged on purpose where that is the point.
#include <gtest/gtest.h>

#include <functional>

#include "bank/bank.h"
#include "support/allocation_probe.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"

using namespace cvetest;

namespace {

Bytes pcmBank(const std::vector<std::string>& names, int seed)
{
    Fsb5Bank bank;
    bank.names = !names.front().empty();
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int start = seed * 1000 + static_cast<int>(i) * 100;
        bank.subs.push_back({names[i], 8, 0, 16, pcm16Ramp(16, start), {}});
    }
    return buildFsb5(bank);
}

struct Listed {
    EngineResult result = ENGINE_OK;
    std::vector<std::string> names;
    std::vector<std::string> containers;
    std::vector<std::uint64_t> bankOffsets;
    std::vector<Bytes> pcm;
};

/// Opens `bytes` as `fileName` and reads every sub-sound's facts and PCM.
Listed openAll(const Bytes& bytes, const char* fileName = "music.bank")
{
    ScopedSystem system;
    Listed listed;
    EngineSound bank{};
    listed.result = system.open(bytes, bank, fileName);
    if (listed.result != ENGINE_OK)
        return listed;
    int count = 0;
    EXPECT_EQ(FMOD_Sound_GetNumSubSounds(bank, &count), ENGINE_OK);
    for (int i = 0; i < count; ++i) {
        EngineSubSoundInfo info{};
        EXPECT_EQ(Engine_Sound_GetSubSoundInfo(bank, i, &info), ENGINE_OK);
        listed.names.push_back(info.name);
        listed.containers.push_back(info.container);
        listed.bankOffsets.push_back(info.bankOffset);
        EngineSound sub{};
        EXPECT_EQ(FMOD_Sound_GetSubSound(bank, i, &sub), ENGINE_OK);
        listed.pcm.push_back(lockedBytes(sub));
    }
    FMOD_Sound_Release(bank);
    return listed;
}

Bytes edited(Bytes bytes, const std::function<void(Bytes&)>& edit)
{
    edit(bytes);
    return bytes;
}

} // namespace

TEST(FevBanks, SubSoundsOfEveryTableEntryInTableOrder)
{
    for (std::uint32_t version : {0x8Cu, 0x28u}) { // offset and size; offset only
        SCOPED_TRACE(version);
        FevBank fev;
        fev.formatVersion = version;
        fev.fsb5s = {pcmBank({"kick", "snare"}, 1), pcmBank({"pad"}, 2)};
        FevLayout layout;
        const Bytes bytes = buildFev(fev, &layout);
        const Listed listed = openAll(bytes);
        ASSERT_EQ(listed.result, ENGINE_OK);
        EXPECT_EQ(listed.names, (std::vector<std::string>{"kick", "snare", "pad"}));
        EXPECT_EQ(listed.containers, (std::vector<std::string>(3, "bank")));
        EXPECT_EQ(listed.bankOffsets[0], layout.fsb5Offsets[0]);
        EXPECT_EQ(listed.bankOffsets[2], layout.fsb5Offsets[1]);
        EXPECT_EQ(listed.pcm[1], pcm16Ramp(16, 1100));
        EXPECT_EQ(listed.pcm[2], pcm16Ramp(16, 2000));
    }

    // The table's order wins over the order in the file.
    FevBank fev;
    fev.fsb5s = {pcmBank({"first"}, 1), pcmBank({"second"}, 2)};
    FevLayout layout;
    Bytes swapped = buildFev(fev, &layout);
    for (std::size_t i = 0; i < 8; ++i)
        std::swap(swapped[layout.tableEntries + i], swapped[layout.tableEntries + 8 + i]);
    EXPECT_EQ(openAll(swapped).names, (std::vector<std::string>{"second", "first"}));
}

TEST(FevBanks, UnnamedSubSoundsTakeTheFileStem)
{
    FevBank fev;
    fev.fsb5s = {pcmBank({"", ""}, 1)};
    EXPECT_EQ(openAll(buildFev(fev), "dir/Music.streams.bank").names,
        (std::vector<std::string>{"Music.streams_0", "Music.streams_1"}));
}

TEST(FevBanks, BanksWithoutAudioAndEncryptedBanksSaySo)
{
    FevBank noSound;
    noSound.soundChunk = false;
    noSound.table = false;
    FevBank emptySound; // a chunk of padding only
    emptySound.fsb5s = {Bytes(64, 0)};
    emptySound.table = false;
    FevBank encrypted;
    encrypted.fsb5s = {edited(pcmBank({"secret"}, 1), [](Bytes& b) {
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>(b[i] ^ (0x5A + i % 7));
    })};
    FevBank encryptedNoTable = encrypted;
    encryptedNoTable.table = false;

    const struct {
        const char* what;
        Bytes bytes;
        EngineResult expected;
    } cases[] = {
        {"no sound chunk", buildFev(noSound), ENGINE_ERR_NO_BANK},
        {"sound chunk of zeros", buildFev(emptySound), ENGINE_ERR_NO_BANK},
        {"encrypted, table", buildFev(encrypted), ENGINE_ERR_ENCRYPTED},
        {"encrypted, no table", buildFev(encryptedNoTable), ENGINE_ERR_ENCRYPTED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openAll(c.bytes).result, c.expected) << c.what;
    EXPECT_STREQ(EngineResultText(ENGINE_ERR_NO_BANK), "The file holds no sound bank.");
    EXPECT_STREQ(EngineResultText(ENGINE_ERR_ENCRYPTED), "The sound bank is encrypted.");
}

TEST(FevBanks, HostileTablesAndChunksGiveAClearResultWithinTheFile)
{
    FevBank fev;
    fev.fsb5s = {pcmBank({"one"}, 1), pcmBank({"two"}, 2)};
    FevLayout at;
    const Bytes good = buildFev(fev, &at);
    const std::size_t entry0 = at.tableEntries;
    const std::size_t entry1 = at.tableEntries + 8;
    const std::vector<std::string> both{"one", "two"};

    const struct {
        const char* what;
        Bytes bytes;
        EngineResult expected;
        std::vector<std::string> names; ///< when it opens
    } cases[] = {
        // A table that cannot be right is passed over for what the sound chunk holds.
        {"entry past the end", edited(good, [&](Bytes& b) { setU32(b, entry1, 0x7FFFFFF0); }),
            ENGINE_OK, both},
        {"entry at 0xFFFFFFFF", edited(good, [&](Bytes& b) { setU32(b, entry0, 0xFFFFFFFF); }),
            ENGINE_OK, both},
        {"entry into the RIFF header", edited(good, [&](Bytes& b) { setU32(b, entry0, 4); }),
            ENGINE_OK, both},
        {"entries overlapping",
            edited(good, [&](Bytes& b) { setU32(b, entry1, getU32(b, entry0) + 32); }), ENGINE_OK,
            both},
        {"size 0xFFFFFFFF", edited(good, [&](Bytes& b) { setU32(b, entry1 + 4, 0xFFFFFFFF); }),
            ENGINE_OK, both},
        // Cut inside the second FSB5's headers: the first still opens through the table's
        // sizes, but the second cannot.
        {"cut inside an FSB5 header", Bytes(good.begin(), good.begin() + at.fsb5Offsets[1] + 40),
            ENGINE_ERR_FILE_LOAD, {}},
        {"cut before the sound chunk", Bytes(good.begin(), good.begin() + at.soundChunk + 4),
            ENGINE_ERR_FILE_LOAD, {}},
        {"RIFF size 0xFFFFFFFF", edited(good, [](Bytes& b) { setU32(b, 4, 0xFFFFFFFF); }),
            ENGINE_OK, both},
        // A list that swallows the rest of the file still shows what is inside it.
        {"project list claims 0xFFFFFFFE bytes",
            edited(good, [](Bytes& b) { setU32(b, 0x20, 0xFFFFFFFE); }), ENGINE_OK, both},
        {"sound chunk claims 0xFFFFFFFF bytes",
            edited(good, [&](Bytes& b) { setU32(b, at.soundChunk + 4, 0xFFFFFFFF); }), ENGINE_OK,
            both},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AllocationProbe probe;
        const Listed listed = openAll(c.bytes);
        EXPECT_EQ(listed.result, c.expected);
        EXPECT_EQ(listed.names, c.names);
        EXPECT_LE(probe.largest(), c.bytes.size() + 4096);
    }
}

TEST(EmbeddedBanks, EveryBankInsideAFileInFileOrder)
{
    // Asset-file style: clips back to back at 32-byte multiples, with other data between,
    // one of them an FSB4, and a false magic whose sizes do not fit.
    Fsb4Bank fsb4;
    fsb4.subs.push_back({"old", 16, kModeBits16 | kModeSigned | kModeMono, 22050, 1,
        pcm16Ramp(16, 4000), {}, {}, {}});
    Bytes file(100, 0xEE);
    const std::size_t first = 128;
    file.resize(first, 0);
    const Bytes a = pcmBank({""}, 1);
    file.insert(file.end(), a.begin(), a.end());
    const Bytes fake{'F', 'S', 'B', '5', 1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    file.insert(file.end(), fake.begin(), fake.end());
    file.resize((file.size() + 31) / 32 * 32, 0x33);
    const std::size_t second = file.size();
    const Bytes b = buildFsb4(fsb4);
    file.insert(file.end(), b.begin(), b.end());
    const std::size_t third = file.size();
    const Bytes c = pcmBank({"", ""}, 3);
    file.insert(file.end(), c.begin(), c.end());
    file.resize(file.size() + 77, 0xEE);

    const Listed listed = openAll(file, "level1.resource");
    ASSERT_EQ(listed.result, ENGINE_OK);
    EXPECT_EQ(listed.names, (std::vector<std::string>{"level1_0", "old", "level1_2", "level1_3"}));
    EXPECT_EQ(listed.containers, (std::vector<std::string>(4, "embedded")));
    EXPECT_EQ(listed.bankOffsets, (std::vector<std::uint64_t>{first, second, third, third}));
    EXPECT_EQ(listed.pcm[0], pcm16Ramp(16, 1000));
    EXPECT_EQ(listed.pcm[1], pcm16Ramp(16, 4000));
    EXPECT_EQ(listed.pcm[3], pcm16Ramp(16, 3100));

    // A file that starts with a bank and holds more after it is read whole; a plain bank
    // with a few stray bytes after it stays a bank of its own.
    Bytes backToBack = a;
    backToBack.insert(backToBack.end(), c.begin(), c.end());
    EXPECT_EQ(openAll(backToBack, "clips.resource").names,
        (std::vector<std::string>{"clips_0", "clips_1", "clips_2"}));
    Bytes withTail = a;
    withTail.resize(withTail.size() + 100, 0x46);
    const Listed plain = openAll(withTail, "plain.fsb");
    EXPECT_EQ(plain.names, (std::vector<std::string>{"plain"}));
    EXPECT_EQ(plain.containers, (std::vector<std::string>{"fsb"}));
}

TEST(EmbeddedBanks, AMagicAcrossTheReadingPiecesIsFound)
{
    // The scanner reads 128 KiB at a time; a bank whose magic straddles two pieces counts.
    const Bytes bank = pcmBank({"across"}, 5);
    for (std::size_t offset : {(std::size_t{128} << 10) - 2, (std::size_t{1} << 20) - 4}) {
        Bytes file(offset, 0);
        file.insert(file.end(), bank.begin(), bank.end());
        EXPECT_EQ(openAll(file, "big.assets").names, (std::vector<std::string>{"across"}))
            << offset;
    }
}

TEST(EmbeddedBanks, FilesWithoutABankAreRefusedCheaply)
{
    // Zeros with an FSB5 magic and huge sizes every 32 bytes.
    Bytes decoys(64 * 1024, 0);
    for (std::size_t at = 0; at + 32 <= decoys.size(); at += 32) {
        decoys[at] = 'F';
        decoys[at + 1] = 'S';
        decoys[at + 2] = 'B';
        decoys[at + 3] = '5';
        setU32(decoys, at + 4, 1);
        setU32(decoys, at + 8, 1);
        setU32(decoys, at + 12, 0xFFFFFFF0);
        setU32(decoys, at + 20, 0xFFFFFFF0);
    }
    decoys[0] = 'X'; // not a bank at its start
    AllocationProbe probe;
    EXPECT_EQ(openAll(decoys, "x.assets").result, ENGINE_ERR_FORMAT);
    EXPECT_LE(probe.largest(), decoys.size() + 4096);
}

TEST(EmbeddedBanks, ABankCutByTheEndOfTheFileIsListedAsDamaged)
{
    // Plausible sizes that claim one byte more than the file holds: the bank is kept, and
    // its sub-sound says what its data lacks.
    Bytes almost(4096, 0x20);
    const Bytes bank = pcmBank({"cut"}, 1);
    almost.insert(almost.end(), bank.begin(), bank.end() - 1);
    AllocationProbe probe;
    const Listed listed = openAll(almost, "x.assets");
    ASSERT_EQ(listed.result, ENGINE_OK);
    EXPECT_EQ(listed.names, (std::vector<std::string>{"cut"}));
    EXPECT_LE(probe.largest(), almost.size() + 4096);

    ScopedSystem system;
    EngineSound sound{};
    ASSERT_EQ(system.open(almost, sound, "x.assets"), ENGINE_OK);
    EngineSubSoundInfo info{};
    ASSERT_EQ(Engine_Sound_GetSubSoundInfo(sound, 0, &info), ENGINE_OK);
    EXPECT_EQ(info.dataFrames, 15u);
    EXPECT_STREQ(info.damage, "data holds 15 of 16 frames");
    FMOD_Sound_Release(sound);
}
