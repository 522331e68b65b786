// Damaged and hostile banks made here: each is refused with 19 or 24, or opens where it is
// in fact readable; never a crash, never an allocation the file size cannot justify.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "support/allocation_probe.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"
#include "support/fsb5_ids.h"

using namespace cvetest;

namespace {

// Builds the reference FSB4 bank that every damaged FSB4 case starts from. The two sub-sounds are
// identical except for their names, so any difference the engine reports between them comes from
// the edit alone.
Fsb4Bank pcmFsb4()
{
    Fsb4Bank bank;
    Fsb4Sub a;
    a.name = "first";
    a.frames = 40;
    a.data = pcm16Ramp(40);
    // b is a copy of a, so both sub-sounds share the frame count and the 80 bytes of ramp PCM.
    Fsb4Sub b = a;
    b.name = "second";
    bank.subs = {a, b};
    return bank;
}

// Builds the reference FSB5 bank. Its two sub-sounds differ in their packed fields and in their
// one chunk: the first carries an 8000 Hz rate chunk, the second a chunk of type 20 with value 1.
Fsb5Bank pcmFsb5()
{
    Fsb5Bank bank;
    bank.subs.push_back({"first", 8, 1, 20, pcm16Ramp(40), {fsb5U32Chunk(fsb5::kChunkRate, 8000)}});
    bank.subs.push_back({"second", 8, 0, 40, pcm16Ramp(40), {fsb5U32Chunk(20, 1)}});
    return bank;
}

// Takes the bytes by value, so each case damages its own copy and the shared fsb4 and fsb5 stay
// intact for the cases after it.
Bytes edited(Bytes bytes, const std::function<void(Bytes&)>& edit)
{
    edit(bytes);
    return bytes;
}

constexpr EngineResult kOpens = ENGINE_OK;
// A fetchFirst left at this value skips the check on sub-sound 0. Such cases only require each
// fetch to return one of the four accepted results.
constexpr EngineResult kNotChecked = -1;

struct Case {
    const char* what;
    Bytes bytes;
    EngineResult open;
    EngineResult fetchFirst = kNotChecked; ///< when it opens: the result of fetching sub-sound 0
};

/// Opens `bytes` and fetches every sub-sound under the allocation probe.
void openAndFetchAll(const Case& c)
{
    // Tags every failure in this call with the case's name, because the table runs all cases
    // through this one function.
    SCOPED_TRACE(c.what);
    ScopedSystem system;
    AllocationProbe probe;
    EngineSound bank{};
    const EngineResult opened = system.open(c.bytes, bank);
    EXPECT_EQ(opened, c.open);
    // Only an opened bank has sub-sounds to walk. A refused one must still keep within the
    // allocation bounds checked at the end.
    if (opened == ENGINE_OK) {
        int count = 0;
        ASSERT_EQ(FMOD_Sound_GetNumSubSounds(bank, &count), ENGINE_OK);
        for (int i = 0; i < count; ++i) {
            EngineSound sub{};
            const EngineResult fetched = FMOD_Sound_GetSubSound(bank, i, &sub);
            // A damaged sub-sound may load, be refused, or run out of memory. Any other result, or
            // a crash, fails the case.
            EXPECT_TRUE(fetched == ENGINE_OK || fetched == ENGINE_ERR_FILE_LOAD
                || fetched == ENGINE_ERR_FORMAT || fetched == ENGINE_ERR_MEMORY)
                << fetched;
            if (i == 0 && c.fetchFirst != kNotChecked) {
                EXPECT_EQ(fetched, c.fetchFirst);
            }
            EngineSubSoundInfo info{};
            // The header info must be readable even for a sub-sound whose fetch failed.
            EXPECT_EQ(Engine_Sound_GetSubSoundInfo(bank, i, &info), ENGINE_OK);
        }
    }
    // The sub-sound table, the header area and the PCM may each be a few times the file;
    // a decoder may pad a truncated sound with up to 16 MB of silence.
    EXPECT_LE(probe.largest(), 64 * c.bytes.size() + (17u << 20)) << probe.largest();
    // For the 6-byte text file, the bounds come to 6 ≤ largest ≤ 64·6 + 17825792 = 17826176 bytes.
    // For the empty file, the lower bound is 0 and is always met.
    EXPECT_GE(probe.largest(), c.bytes.size()); // the probe sees the engine's copy of the bytes
}

} // namespace

TEST(HostileBanks, TableOfDamagedBanks)
{
    const Bytes fsb4 = buildFsb4(pcmFsb4());
    const Bytes fsb5 = buildFsb5(pcmFsb5());
    // The FSB4 case titled "30-byte name without NUL" uses this bank.
    Fsb4Bank noNul = pcmFsb4();
    noNul.subs[0].name = std::string(30, 'n');

    // Each entry gives the case name, the bytes, the expected result of opening, and, for some
    // banks that open, the expected result of fetching sub-sound 0.
    const Case cases[] = {
        {"empty file", {}, ENGINE_ERR_FORMAT},
        {"three bytes of magic", {'F', 'S', 'B'}, ENGINE_ERR_FORMAT},
        {"wrong magic", edited(fsb5, [](Bytes& b) { b[3] = '6'; }), ENGINE_ERR_FORMAT},
        {"text file", {'h', 'e', 'l', 'l', 'o', '\n'}, ENGINE_ERR_FORMAT},
        {"FSB4 unknown version", edited(fsb4, [](Bytes& b) { setU32(b, 0x10, 0x00040001); }),
            ENGINE_ERR_FORMAT},
        {"FSB3 with FSB4's version", edited(fsb4, [](Bytes& b) { b[3] = '3'; }), ENGINE_ERR_FORMAT},
        {"FSB5 version 2", edited(fsb5, [](Bytes& b) { setU32(b, 4, 2); }), ENGINE_ERR_FORMAT},
        {"FSB5 codec 0", edited(fsb5, [](Bytes& b) { setU32(b, 0x18, 0); }), ENGINE_ERR_FORMAT},
        {"FSB5 codec 99", edited(fsb5, [](Bytes& b) { setU32(b, 0x18, 99); }), ENGINE_ERR_FORMAT},
        {"FSB4 count far beyond the file", edited(fsb4, [](Bytes& b) { setU32(b, 4, 0x7FFFFFFF); }),
            ENGINE_ERR_FILE_LOAD},
        {"FSB4 negative count", edited(fsb4, [](Bytes& b) { setU32(b, 4, 0x80000000); }),
            ENGINE_ERR_FILE_LOAD},
        {"FSB4 header area beyond the file",
            edited(fsb4, [](Bytes& b) { setU32(b, 8, 0xFFFFFFF0); }), ENGINE_ERR_FILE_LOAD},
        {"FSB4 header size 0", edited(fsb4, [](Bytes& b) { setU16(b, 0x30, 0); }),
            ENGINE_ERR_FILE_LOAD},
        {"FSB4 header size past the area", edited(fsb4, [](Bytes& b) { setU16(b, 0x30, 0xFFFF); }),
            ENGINE_ERR_FILE_LOAD},
        {"FSB4 data size far beyond the file",
            edited(fsb4, [](Bytes& b) { setU32(b, 0x30 + 0x24, 0xFFFFFFFF); }), kOpens, ENGINE_OK},
        {"FSB4 data area size wrong", edited(fsb4, [](Bytes& b) { setU32(b, 0x0C, 0xFFFFFFFF); }),
            kOpens, ENGINE_OK},
        {"FSB4 second sound's data outside the file",
            edited(fsb4, [](Bytes& b) { setU32(b, 0x30 + 0x24, 0x7FFFFFFF); }), kOpens},
        {"FSB4 zero channels", edited(fsb4, [](Bytes& b) { setU16(b, 0x30 + 0x3E, 0); }), kOpens,
            ENGINE_ERR_FILE_LOAD},
        {"FSB4 rate 0", edited(fsb4, [](Bytes& b) { setU32(b, 0x30 + 0x34, 0); }), kOpens,
            ENGINE_ERR_FILE_LOAD},
        {"FSB4 negative rate", edited(fsb4, [](Bytes& b) { setU32(b, 0x30 + 0x34, 0xFFFFFFFF); }),
            kOpens, ENGINE_ERR_FILE_LOAD},
        {"FSB4 length of 4 billion frames",
            edited(fsb4, [](Bytes& b) { setU32(b, 0x30 + 0x20, 0xFFFFFFFF); }), kOpens, ENGINE_OK},
        {"FSB4 65535 channels", edited(fsb4, [](Bytes& b) { setU16(b, 0x30 + 0x3E, 0xFFFF); }),
            kOpens, ENGINE_ERR_FILE_LOAD},
        {"FSB4 30-byte name without NUL", buildFsb4(noNul), kOpens, ENGINE_OK},
        {"FSB5 count far beyond the file", edited(fsb5, [](Bytes& b) { setU32(b, 8, 0xFFFFFFFF); }),
            ENGINE_ERR_FILE_LOAD},
        {"FSB5 header area beyond the file",
            edited(fsb5, [](Bytes& b) { setU32(b, 0x0C, 0xFFFFFF00); }), ENGINE_ERR_FILE_LOAD},
        {"FSB5 name table beyond the file",
            edited(fsb5, [](Bytes& b) { setU32(b, 0x10, 0xFFFFFF00); }), ENGINE_ERR_FILE_LOAD},
        {"FSB5 name table too small for its offsets",
            edited(fsb5, [](Bytes& b) { setU32(b, 0x10, 4); }), ENGINE_ERR_FILE_LOAD},
        {"FSB5 name offsets outside the table",
            edited(fsb5, [](Bytes& b) { setU32(b, 0x3C + getU32(b, 0x0C), 0xFFFFFFFF); }), kOpens,
            ENGINE_OK},
        {"FSB5 data area size wrong", edited(fsb5, [](Bytes& b) { setU32(b, 0x14, 0xFFFFFFFF); }),
            kOpens, ENGINE_OK},
        {"FSB5 chunk chain runs past the header area",
            edited(fsb5, [](Bytes& b) { setU32(b, 0x3C + 24, (8u << 1) | (20u << 25)); }),
            ENGINE_ERR_FILE_LOAD},
        {"FSB5 last chunk says another follows", edited(fsb5, [](Bytes& b) { b[0x3C + 24] |= 1; }),
            ENGINE_ERR_FILE_LOAD},
        {"FSB5 chunk size past the header area",
            edited(fsb5, [](Bytes& b) { setU32(b, 0x3C + 8, 0x01FFFFFE | (2u << 25)); }),
            ENGINE_ERR_FILE_LOAD},
        {"FSB5 data offset outside the file",
            edited(fsb5,
                [](Bytes& b) {
                    b[0x3C + 4] = 0xFF;
                    b[0x3C + 3] |= 0x80;
                }),
            kOpens, ENGINE_ERR_FILE_LOAD},
        {"FSB5 rate chunk of 0", edited(fsb5, [](Bytes& b) { setU32(b, 0x3C + 12, 0); }), kOpens,
            ENGINE_ERR_FILE_LOAD},
        {"FSB5 invalid rate index", edited(fsb5, [](Bytes& b) { b[0x3C + 16] |= 0x1E; }), kOpens},
        {"FSB5 length of 2^30 frames", edited(fsb5, [](Bytes& b) { b[0x3C + 7] = 0xFF; }), kOpens,
            ENGINE_OK},
    };
    // Each case gets its own system and probe inside openAndFetchAll, so one case's allocations
    // are never counted against another.
    for (const Case& c : cases)
        openAndFetchAll(c);
}

TEST(HostileBanks, CutAtEveryByteOfTheHeaders)
{
    Fsb4Bank basic = pcmFsb4();
    // A second FSB4 layout, built with version kFsb31 and flags 0x02, so that a second FSB4 layout
    // is cut as well.
    basic.version = kFsb31;
    basic.flags = 0x02;
    const Bytes banks[] = {buildFsb4(pcmFsb4()), buildFsb4(basic), buildFsb5(pcmFsb5())};
    for (const Bytes& whole : banks) {
        // Headers end where the first sub-sound's data starts; cuts in the data still open.
        ScopedSystem system;
        EngineSound bank{};
        // The whole bank must open first, so that a failure at a cut is caused by the cut and not
        // by the bank.
        ASSERT_EQ(system.open(whole, bank), ENGINE_OK);
        // Subtracts the data area size field from the file size, at 0x14 for FSB5 (byte 3 is '5')
        // and at 0x0C for FSB4. For example, a 300-byte file with a 160-byte data area gives
        // dataStart 140.
        const std::size_t dataStart = whole.size() - getU32(whole, whole[3] == '5' ? 0x14 : 0x0C);
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            // Keeps the first cut bytes. A cut of 0 gives an empty file, and the whole file itself
            // is never cut.
            const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            // A cut of 0 to 3 bytes cannot hold the magic and is a format error. A cut of 4 up to
            // dataStart − 1 truncates the headers and is a load error. A cut at or after dataStart
            // leaves the headers whole, so the bank opens.
            const EngineResult expected = cut < 4 ? ENGINE_ERR_FORMAT
                : cut < dataStart                 ? ENGINE_ERR_FILE_LOAD
                                                  : kOpens;
            openAndFetchAll({"cut", part, expected});
            // Stops at the first failing cut and reports where it was, instead of repeating the
            // failure for every later byte.
            if (HasFailure()) {
                ADD_FAILURE() << "cut at " << cut << " of " << whole.size();
                return;
            }
        }
    }
}

TEST(HostileBanks, DamagedHeadersGetAClearTextAndNoMoreThanTheDataHolds)
{
    const Bytes fsb4 = buildFsb4(pcmFsb4()); // two PCM16 mono sounds of 40 frames
    const Bytes fsb5 = buildFsb5(pcmFsb5());
    const struct {
        const char* what;
        Bytes bytes;
        EngineResult fetch;
        // The expected start of the engine's damage text for sub-sound 0. An empty string means no
        // damage is reported.
        const char* damage;
        std::uint32_t pcmBytes; ///< when fetched
    } cases[] = {
        {"frames 0x10000000", edited(fsb4, [](Bytes& b) { setU32(b, 0x30 + 0x20, 0x10000000); }),
            ENGINE_OK, "data holds 40 of 268435456 frames", 80},
        {"255 channels", edited(fsb4, [](Bytes& b) { setU16(b, 0x30 + 0x3E, 255); }), ENGINE_OK,
            "data holds 0 of 40 frames", 0}, // 80 bytes hold no whole frame of 510
        {"65535 channels", edited(fsb4, [](Bytes& b) { setU16(b, 0x30 + 0x3E, 0xFFFF); }),
            ENGINE_ERR_FILE_LOAD, "65535 channels: a sound has 1 to 255", 0},
        {"no channels", edited(fsb4, [](Bytes& b) { setU16(b, 0x30 + 0x3E, 0); }),
            ENGINE_ERR_FILE_LOAD, "0 channels: a sound has 1 to 255", 0},
        {"rate 0x7fffffff", edited(fsb4, [](Bytes& b) { setU32(b, 0x30 + 0x34, 0x7FFFFFFF); }),
            ENGINE_ERR_FILE_LOAD, "rate of 2147483647 Hz is outside 1 to 1000000 Hz", 0},
        {"rate 0", edited(fsb4, [](Bytes& b) { setU32(b, 0x30 + 0x34, 0); }), ENGINE_ERR_FILE_LOAD,
            "rate of 0 Hz is outside 1 to 1000000 Hz", 0},
        {"rate 1000001", edited(fsb4, [](Bytes& b) { setU32(b, 0x30 + 0x34, 1000001); }),
            ENGINE_ERR_FILE_LOAD, "rate of 1000001 Hz is outside 1 to 1000000 Hz", 0},
        {"FSB5 rate chunk of 0xffffffff",
            edited(fsb5, [](Bytes& b) { setU32(b, 0x3C + 12, 0xFFFFFFFF); }), ENGINE_ERR_FILE_LOAD,
            "rate of 4294967295 Hz is outside 1 to 1000000 Hz", 0},
        {"FSB5 frames 2^30", edited(fsb5, [](Bytes& b) { b[0x3C + 7] = 0xFF; }), ENGINE_OK,
            "data holds 24 of", 96}, // 20 frames padded to 32 bytes
        {"an honest header", fsb4, ENGINE_OK, "", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedSystem system;
        AllocationProbe probe;
        EngineSound bank{};
        // Every case here opens. The damage is reported per sub-sound, through the info and the
        // fetch.
        ASSERT_EQ(system.open(c.bytes, bank), ENGINE_OK);
        EngineSubSoundInfo info{};
        ASSERT_EQ(Engine_Sound_GetSubSoundInfo(bank, 0, &info), ENGINE_OK);
        // Compares only the first strlen(c.damage) bytes, so "data holds 24 of" matches whatever
        // total follows. An empty expectation passes this check trivially, which is why the next
        // line checks emptiness separately.
        EXPECT_EQ(std::string(info.damage).substr(0, std::strlen(c.damage)), c.damage);
        EXPECT_EQ(info.damage[0] == '\0', c.damage[0] == '\0');
        EngineSound sub{};
        EXPECT_EQ(FMOD_Sound_GetSubSound(bank, 0, &sub), c.fetch);
        if (c.fetch == ENGINE_OK) {
            std::uint32_t length = 0;
            EXPECT_EQ(FMOD_Sound_GetLength(sub, &length, ENGINE_UNIT_PCMBYTES), ENGINE_OK);
            EXPECT_EQ(length, c.pcmBytes);
            // The fetched length must agree with the info. For the honest header, 40 frames × 1
            // channel × 2 bytes = 80.
            EXPECT_EQ(info.dataFrames * static_cast<std::uint32_t>(info.channels) * 2, length);
        }
        // The header claiming 268435456 frames would need 512 MB of PCM16 at 2 bytes a frame. The
        // peak must stay under 64 MB because the data holds only 40 frames.
        EXPECT_LT(probe.peak(), 64u << 20);
    }
}

TEST(HostileBanks, LongNamesAreCutOnlyBetweenCharacters)
{
    // With the 255-byte limit, 254 D plus the 2-byte é is 256 bytes, so the name is cut to 254
    // bytes, not 255. 253 D plus the 3-byte € is also 256 bytes, so it is cut to 253. 252 D, €, x
    // loses only the x and keeps 255 bytes.
    const std::string d254(254, 'D');
    const struct {
        std::string stored;
        std::string given; ///< the 255-byte limit of the interface applied
    } cases[] = {
        {d254 + "\xc3\xa9", d254}, // "é" would be cut after its first byte
        {std::string(253, 'D') + "\xe2\x82\xac", std::string(253, 'D')}, // "€" after two
        {std::string(252, 'D') + "\xe2\x82\xac" + "x", std::string(252, 'D') + "\xe2\x82\xac"},
        {d254 + "\xe9x", d254 + "\xe9"}, // Latin-1 bytes are cut anywhere
        {d254 + "xy", d254 + "x"},
    };
    for (const auto& c : cases) {
        // A fresh bank for each case, with only sub-sound 0's name replaced.
        Fsb5Bank named = pcmFsb5();
        named.subs[0].name = c.stored;
        ScopedSystem system;
        EngineSound bank{};
        ASSERT_EQ(system.open(buildFsb5(named), bank), ENGINE_OK);
        EngineSubSoundInfo info{};
        ASSERT_EQ(Engine_Sound_GetSubSoundInfo(bank, 0, &info), ENGINE_OK);
        // Streams the expected length so that a failure shows where the cut should have been.
        EXPECT_EQ(std::string(info.name), c.given) << c.given.size();
    }
}
