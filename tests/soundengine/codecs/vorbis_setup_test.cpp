// The table of Vorbis setup headers made at build time: what it holds, that every setup of
// the engine's encoder is in it, and that each is what the rules make from the installed
// libvorbisenc and what libvorbis decodes with.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "codecs/vorbis_setup.h"
#include "setup_rules.h"
#include "soundengine/codecs/corpus_tables.h"

namespace cve {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    // Views the string's characters as bytes without copying; the view is valid only as long as
    // `text`.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const VorbisSetupEntry* entryOf(std::uint32_t crc)
{
    // A linear scan of the table, separate from findVorbisSetup, so the engine's lookup can be
    // checked against it.
    for (const VorbisSetupEntry& entry : vorbisSetupTable()) {
        if (entry.crc == crc)
            return &entry;
    }
    return nullptr;
}

std::vector<std::uint8_t> packetOf(const VorbisSetupEntry& entry)
{
    // Builds an entry's whole setup packet from its pieces.
    return vorbisSetupPacket(entry);
}

bool inBits(const VorbisSetupPiece& piece)
{
    // A piece fits when its offset plus its bit count, rounded up to bytes, stays within
    // vorbisSetupBits. For example, offset 10 with 9 bits needs 12.
    return std::uint64_t{piece.offset} + (piece.bits + 7) / 8 <= vorbisSetupBits().size();
}

TEST(VorbisSetupCrc, MatchesTheZlibPolynomial)
{
    const struct {
        std::string text;
        std::uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    // crc32 must match the common zlib CRC-32 on each of these strings, the empty one included.
    for (const auto& c : cases)
        EXPECT_EQ(crc32(bytesOf(c.text)), c.crc) << '"' << c.text << '"';
}

TEST(VorbisSetupTable, IsSortedAndEachPacketHasItsCrc)
{
    const auto table = vorbisSetupTable();
    ASSERT_FALSE(table.empty());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const VorbisSetupEntry& entry = table[i];
        SCOPED_TRACE(std::to_string(i));
        if (i > 0) {
            // CRCs must be strictly increasing, which also rules out two entries with the same
            // CRC.
            EXPECT_LT(table[i - 1].crc, entry.crc);
        }
        // The entry's remaining piece and each of its books must lie within the shared bits before
        // a packet is built from them.
        ASSERT_TRUE(inBits(entry.rest));
        ASSERT_GE(entry.books, 1u);
        // An entry's books are the run from firstBook to firstBook + books in the shared book
        // list. Each one names a piece in vorbisSetupBooks.
        ASSERT_LE(std::uint64_t{entry.firstBook} + entry.books, vorbisSetupBookLists().size());
        for (const std::uint16_t book :
            vorbisSetupBookLists().subspan(entry.firstBook, entry.books)) {
            ASSERT_LT(book, vorbisSetupBooks().size());
            ASSERT_TRUE(inBits(vorbisSetupBooks()[book]));
        }
        const auto packet = packetOf(entry);
        ASSERT_GT(packet.size(), 7u);
        // A Vorbis setup header starts with packet type 5 followed by the word "vorbis".
        EXPECT_EQ(std::string(packet.begin(), packet.begin() + 7), "\x05vorbis");
        // Each entry is filed under the CRC of its whole built packet.
        EXPECT_EQ(crc32(packet), entry.crc);
        if (entry.rule != VorbisSetupRule::Stock) {
            // All non-Stock entries must share one blocksizes value.
            EXPECT_EQ(entry.blocksizes, 0xB8);
        }
        const auto found = findVorbisSetup(entry.crc);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->bytes, packet);
        // findVorbisSetupEntry must return a pointer into the table itself.
        EXPECT_EQ(findVorbisSetupEntry(entry.crc), &entry);
        EXPECT_EQ(found->blocksizes, entry.blocksizes);
    }
    // CRCs the table is expected not to hold must give no setup and a null entry.
    for (const std::uint32_t crc : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(findVorbisSetup(crc).has_value()) << std::hex << crc;
        EXPECT_EQ(findVorbisSetupEntry(crc), nullptr) << std::hex << crc;
    }
}

// The setups the engine's encoder makes that no stock encoder does, by rule.
TEST(VorbisSetupTable, HoldsEverySplicedSetupOfTheEngineEncoder)
{
    // A sample of the spliced CRCs grouped by rule, 54 in all. Each must be present and filed
    // under its rule.
    const std::map<VorbisSetupRule, std::vector<std::uint32_t>> spliced = {
        {VorbisSetupRule::L,
            {0x39E4F39A, 0x3F65B737, 0x5949B893, 0x64D54A7C, 0x6760A9B4, 0x8DA25E57, 0x9F62E5DD}},
        {VorbisSetupRule::H0,
            {0x19EA2884, 0x1F2DF74F, 0x2A3A190A, 0x2A685FC6, 0x3F2E053B, 0x3F4F6B79, 0x4218067E,
                0x4D3ABD9E, 0x64BD4583, 0xB03F2DD0, 0xB370DC94, 0xB6F8F21B, 0xB7946790, 0xCAC30A97,
                0xCBAF9F1C, 0xCD089432, 0xD84ECECF, 0xF234B061}},
        {VorbisSetupRule::M0,
            {0x0E05B915, 0x0F2F7D68, 0x2594AF3C, 0x329E91B4, 0x3F0C8399, 0x3FFEA827, 0x434D925C,
                0x49FD480C, 0x59D5BEF9, 0x682EAFCB, 0x68DC8475, 0x7244A8D0, 0x744CA4D0, 0x7913ED7F,
                0x828B17A0, 0x8A34A0E4, 0x90AC8C41, 0xA1A5B6CD, 0xA72297FF, 0xBF3AFB7C, 0xC77C8BAD,
                0xF675B121}},
        {VorbisSetupRule::M1, {0x4DEC603D, 0x6A5436BF, 0xD73C3039, 0xD7913109, 0xE3A83899}},
        {VorbisSetupRule::M2, {0x8C957FD1, 0x8D00698D}},
    };
    for (const auto& [rule, crcs] : spliced) {
        for (const std::uint32_t crc : crcs) {
            const VorbisSetupEntry* entry = entryOf(crc);
            ASSERT_NE(entry, nullptr) << std::hex << crc;
            EXPECT_EQ(entry->rule, rule) << std::hex << crc;
        }
    }
    std::size_t engineSetups = 0;
    // Counts every entry whose rule is not Stock, rule S entries included.
    for (const VorbisSetupEntry& entry : vorbisSetupTable())
        engineSetups += entry.rule != VorbisSetupRule::Stock;
    EXPECT_EQ(engineSetups, 183u);
}

// A CRC and the inclusive range of qualities, in thousandths, that produce it.
struct StockRun {
    std::uint32_t crc;
    int first, last;
};

// The text is pairs of a hex CRC and "first-last"; for example, "AD60CD6A 0-99" gives {0xAD60CD6A,
// 0, 99}. Reading stops at the end of the text or the first pair that fails to read.
std::vector<StockRun> parseRuns(const std::string& text)
{
    std::vector<StockRun> runs;
    std::istringstream in(text);
    std::string crc, range;
    while (in >> crc >> range) {
        const auto dash = range.find('-');
        runs.push_back({static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16)),
            std::stoi(range.substr(0, dash)), std::stoi(range.substr(dash + 1))});
    }
    return runs;
}

// The stock setups (rule S) the engine vendor's runtime knows, by channels and rate, with
// the qualities (thousandths) that make each: the only ones a stock encoder can make for new
// audio in a bank.
const struct {
    int channels;
    std::uint32_t rate;
    // The quality ranges need not meet: 1 channel at 44100 has no run for 496-499, and 2 channels
    // at 32000 has none for 103-109.
    const char* runs;
} kEngineStockRuns[] = {
    {1, 32000,
        "AD60CD6A 0-99 704FB87E 100-104 977D3546 105-154 4F739C2D 155-199 "
        "35A86F68 200-204 1F80570A 205-219 070BA3B6 220-254 7973EB10 255-299 "
        "8E53EA46 300-300 1C08A6FF 301-399 6AAD13BC 400-499 D6E0BBD4 500-599 "
        "571C7954 600-699 C55EFA16 700-799 56E8AD09 800-899 B62AD8DF 900-1000 "},
    {1, 44100,
        "E0F25222 0-18 CADA6A40 19-99 84199294 100-116 08474B3B 117-199 "
        "F20A3571 200-215 D8220D13 216-244 B720B682 245-299 782EE3EE 300-305 "
        "5D041107 306-346 41E240A0 347-386 1751F4D5 387-399 61F44196 400-438 "
        "7D121031 439-455 DDDCADEC 456-495 6B88BD52 500-502 F337612F 503-504 "
        "D6E0BBD4 505-599 571C7954 600-699 C55EFA16 700-799 56E8AD09 800-899 "
        "B62AD8DF 900-1000 "},
    {1, 48000,
        "2F8DD637 0-28 9E8A1A84 29-99 910D8EA5 100-103 632B1FAC 104-199 "
        "84CA616C 200-210 AEE2590E 211-299 355295CA 300-307 84D3AC87 308-351 "
        "9835FD20 352-364 782EE3EE 365-395 5D041107 396-399 2BA1A444 400-456 "
        "3747F5E3 457-499 29D547A7 500-500 6B88BD52 507-508 F337612F 509-511 "
        "D6E0BBD4 512-599 571C7954 600-699 C55EFA16 700-799 56E8AD09 800-899 "
        "B62AD8DF 900-1000 "},
    {2, 32000,
        "273FAA21 0-99 95F09CDF 100-102 7BAB8576 110-127 690DD8AB 128-152 "
        "D1BF11DF 153-177 89803B76 178-199 14BE1423 200-202 55780F8F 210-227 "
        "17E106F5 228-252 9F46FC1C 253-277 92D31401 278-299 696C5FE9 300-300 "
        "AF2E687E 301-399 1BBAD506 400-499 20591E7A 500-599 BE82E3B1 600-699 "
        "A4F666FC 700-799 69EF6302 800-899 6D39BF3E 900-1000 "},
    {2, 44100,
        "1FDF9E1C 0-13 6288F31B 14-28 76C75260 29-62 F13EE569 63-99 988E56D5 100-111 "
        "203C9FA1 112-161 28F00387 162-199 C3151226 200-210 4BB2E8CF 211-225 "
        "82D3098A 226-259 C04A00F0 260-299 3BF54B18 300-303 B352B1F1 304-323 "
        "BEC759EC 324-344 3660A305 345-350 B6B3868B 351-364 F42A8FF1 365-384 "
        "7C8D7518 385-399 C2EA917F 400-406 7D6D597B 407-435 6D1CDF90 445-464 "
        "90021EEE 465-493 6C87A72F 500-500 7FC2BBEF 504-504 20591E7A 506-599 "
        "BE82E3B1 600-699 A4F666FC 700-799 69EF6302 800-899 6D39BF3E 900-1000 "},
    {2, 48000,
        "84E079CE 0-7 4CA44146 8-44 CB5DF64F 45-98 30EFA143 100-151 AD11D38D 152-199 "
        "E6F41E4A 200-205 6E53E4A3 206-221 7DE548BB 222-258 3F7C41C1 259-299 "
        "C4C30A29 300-305 4C64F0C0 306-327 38AA59CE 328-349 B00DA327 350-355 "
        "796C4262 356-371 3BF54B18 372-393 B352B1F1 394-399 87C121D5 400-421 "
        "F2781A42 422-453 A68DA568 454-462 6B01EF2B 463-484 961F2E55 485-499 "
        "9650D164 500-500 6C87A72F 507-507 7FC2BBEF 511-511 20591E7A 513-599 "
        "BE82E3B1 600-699 A4F666FC 700-799 69EF6302 800-899 6D39BF3E 900-1000 "},
};

TEST(VorbisEncoderRuns, AreTheStockSetupsOfTheEngineTable)
{
    std::set<std::tuple<std::uint32_t, int, std::uint32_t, int, int>> expected, flagged;
    for (const auto& pair : kEngineStockRuns) {
        for (const StockRun& run : parseRuns(pair.runs))
            expected.emplace(run.crc, pair.channels, pair.rate, run.first, run.last);
    }
    // There must be 135 distinct (CRC, channels, rate, range) tuples across the six channel and
    // rate pairs.
    ASSERT_EQ(expected.size(), 135u);
    for (const VorbisEncoderRun& run : vorbisEncoderRuns()) {
        // Only runs marked inEngineTable must match the list. Every run, marked or not, must have
        // a table entry of rule S.
        if (run.inEngineTable)
            flagged.emplace(
                run.crc, run.channels, run.rate, run.firstThousandths, run.lastThousandths);
        const VorbisSetupEntry* entry = entryOf(run.crc);
        ASSERT_NE(entry, nullptr) << std::hex << run.crc;
        EXPECT_EQ(entry->rule, VorbisSetupRule::S) << std::hex << run.crc;
    }
    // Set equality: no marked run may be missing from the list, and none may be extra.
    EXPECT_EQ(flagged, expected);
}

// What the settings file says makes each setup, as the generator read it.
struct SettingLine {
    cvesetup::Setting setting;
    std::uint32_t crc;
    float last;
};

std::vector<SettingLine> settingLines()
{
    // CORVANE_VORBIS_SETUP_SETTINGS names the settings file at build time. If the file cannot be
    // opened, no lines are read and the test's emptiness check fails.
    std::ifstream in(CORVANE_VORBIS_SETUP_SETTINGS);
    std::vector<SettingLine> lines;
    std::string text;
    while (std::getline(in, text)) {
        // Blank lines and lines starting with '#' are skipped.
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream fields(text);
        std::string crc, rule;
        SettingLine line{};
        // The fields, in order, are: hex CRC, rule name, channels, rate, first quality and last
        // quality.
        fields >> crc >> rule >> line.setting.channels >> line.setting.rate >> line.setting.quality
            >> line.last;
        line.crc = static_cast<std::uint32_t>(std::stoul(crc, nullptr, 16));
        // An unknown rule name is read as Stock.
        line.setting.rule = cvesetup::ruleFromName(rule).value_or(cvesetup::Rule::Stock);
        lines.push_back(line);
    }
    return lines;
}

// Every setup rebuilt by its rule from the installed libvorbisenc equals the table's packet,
// and libvorbis takes it after the identification header the decoder builds. Fails when the
// installed library makes other setups than the ones the settings were swept with.
TEST(VorbisSetupRebuild, EverySetupOfTheTableIsMadeAgainAndDecodes)
{
    const auto lines = settingLines();
    ASSERT_FALSE(lines.empty()) << CORVANE_VORBIS_SETUP_SETTINGS;
    std::set<std::uint32_t> rebuilt;
    for (const SettingLine& line : lines) {
        const cvesetup::Setting& s = line.setting;
        SCOPED_TRACE(std::string(cvesetup::ruleName(s.rule)) + " " + std::to_string(s.channels)
            + " ch " + std::to_string(s.rate) + " Hz q " + std::to_string(s.quality));
        if (s.rule != cvesetup::Rule::Stock) {
            // The rule named is the one the engine's encoder uses all along the run.
            EXPECT_EQ(cvesetup::engineRule(s.channels, s.rate, s.quality), s.rule);
            EXPECT_EQ(cvesetup::engineRule(s.channels, s.rate, line.last), s.rule);
        }
        // Several lines can name the same CRC; each CRC is rebuilt only once.
        if (!rebuilt.insert(line.crc).second)
            continue;
        const VorbisSetupEntry* entry = entryOf(line.crc);
        // Every CRC in the settings file must be a table entry.
        ASSERT_NE(entry, nullptr);
        const auto made = cvesetup::makeSetup(s);
        ASSERT_TRUE(made.has_value());
        EXPECT_EQ(crc32(made->bytes), line.crc);
        EXPECT_EQ(made->bytes, packetOf(*entry));
        EXPECT_EQ(made->blocksizes, entry->blocksizes);
        // libvorbis must accept the rebuilt setup after the decoder's own identification header.
        EXPECT_TRUE(cvesetup::decoderAccepts(s.channels, s.rate, *made));
        // Rule S is the stock packet itself: the splice puts it together unchanged.
        if (s.rule == cvesetup::Rule::S) {
            const auto stock
                = cvesetup::makeSetup({cvesetup::Rule::Stock, s.channels, s.rate, s.quality});
            ASSERT_TRUE(stock.has_value());
            EXPECT_EQ(stock->bytes, made->bytes);
        }
    }
    // Together with the entry check above, equal counts mean every table entry is produced by some
    // settings line.
    EXPECT_EQ(rebuilt.size(), vorbisSetupTable().size());
}

// The stock encoder, given the setting the table names, makes the setup asked for.
std::uint32_t stockCrc(const VorbisEncoderSetting& setting)
{
    // Asks the unchanged stock encoder for the setting's channels, rate and quality; returns 0
    // when makeSetup gives nothing.
    const auto made = cvesetup::makeSetup({cvesetup::Rule::Stock, setting.channels,
        static_cast<long>(setting.rate), setting.quality});
    return made ? crc32(made->bytes) : 0;
}

TEST(VorbisEncoderSetting, MakesEachStockSetupAtTheSubSoundsRate)
{
    for (const VorbisEncoderRun& run : vorbisEncoderRuns()) {
        // Each run's CRC, at that run's rate, must give a setting with the same rate and channels.
        // The stock encoder must turn that setting back into the same CRC.
        const auto setting = vorbisEncoderSettingFor(run.crc, run.rate);
        ASSERT_TRUE(setting.has_value()) << std::hex << run.crc;
        EXPECT_EQ(setting->rate, run.rate);
        EXPECT_EQ(setting->channels, run.channels);
        EXPECT_EQ(stockCrc(*setting), run.crc) << std::hex << run.crc;
    }
    // Spliced setups have no stock encoder setting.
    for (const std::uint32_t crc : {0x4DEC603Du, 0x0E05B915u, 0x39E4F39Au, 0x12345678u})
        EXPECT_FALSE(vorbisEncoderSettingFor(crc, 24000).has_value()) << std::hex << crc;
}

TEST(VorbisEncoderSetting, PicksAKnownStockSetupNearTheAsk)
{
    const struct {
        int channels;
        std::uint32_t rate;
        float quality;
        std::uint32_t crc; ///< 0: none
        // The rate and quality of the setup that is picked.
        std::uint32_t pickedRate;
        float pickedQuality;
    } cases[] = {
        {1, 44100, 0.4f, 0x61F44196, 44100, 0.4f},
        {2, 48000, 1.0f, 0x6D39BF3E, 48000, 1.0f},
        {2, 44100, 0.442f, 0x6D1CDF90, 44100, 0.445f}, // a quality no known setup has
        {2, 44100, 0.495f, 0x90021EEE, 44100, 0.493f},
        {1, 24000, 0.3f, 0x8E53EA46, 32000, 0.3f}, // below 32 kHz: at 32 kHz
        {2, 96000, 0.7f, 0xA4F666FC, 48000, 0.7f}, // above: at 48 kHz
        {1, 44100, -0.1f, 0xE0F25222, 44100, 0.0f}, // no known setup below 0
        {2, 44100, 7.0f, 0x6D39BF3E, 44100, 1.0f},
        {3, 48000, 0.5f, 0, 0, 0.0f},
        {0, 48000, 0.5f, 0, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " ch " + std::to_string(c.rate) + " Hz q "
            + std::to_string(c.quality));
        // For example, 2 channels at 44100 and quality 0.442 falls between the runs 407-435 and
        // 445-464 of kEngineStockRuns. It is 3 from 445 against 7 from 435, so 0.445 and
        // 0x6D1CDF90 are picked. Likewise 0.495 is 2 past 493 and 5 before 500, giving 0.493.
        const auto picked = pickVorbisEncoderSetting(c.channels, c.rate, c.quality);
        // The channel counts 3 and 0 have no runs and give no pick.
        if (c.crc == 0) {
            EXPECT_FALSE(picked.has_value());
            continue;
        }
        ASSERT_TRUE(picked.has_value());
        EXPECT_EQ(picked->crc, c.crc);
        EXPECT_EQ(picked->rate, c.pickedRate);
        EXPECT_FLOAT_EQ(picked->quality, c.pickedQuality);
        // The picked setting must reproduce the CRC with the stock encoder.
        EXPECT_EQ(stockCrc(*picked), c.crc);
    }
}

TEST(VorbisSetupTable, HoldsEverySetupCrcOfTheCorpus)
{
    const auto inventory = cvetest::corpusDir() / "INVENTORY.tsv";
    // A missing inventory means there is no corpus, and the test skips.
    if (!std::filesystem::exists(inventory))
        GTEST_SKIP() << "shared corpus not found at " << cvetest::corpusDir()
                     << " (set CORVANE_SHARED_DIR)";
    std::ifstream in(inventory);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Matches every "vorbis crc 0x" followed by eight hex digits anywhere in the inventory text;
    // duplicates collapse in the set.
    const std::regex pattern("vorbis crc 0x([0-9A-Fa-f]{8})");
    std::set<std::uint32_t> crcs;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        crcs.insert(static_cast<std::uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    // Fails when the inventory holds no such CRCs at all.
    ASSERT_FALSE(crcs.empty());
    for (const std::uint32_t crc : crcs)
        EXPECT_TRUE(findVorbisSetup(crc).has_value()) << std::hex << crc;
}

} // namespace
} // namespace cve
