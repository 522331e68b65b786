// Setup headers made again from the generated table and by the run-time search.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "codecs/vorbis_setup.h"
#include "soundengine/codecs/corpus_tables.h"

namespace cve {
namespace {

std::span<const std::uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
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
    for (const auto& c : cases)
        EXPECT_EQ(crc32(bytesOf(c.text)), c.crc) << '"' << c.text << '"';
}

TEST(VorbisSetupTable, IsSortedByCrcWithoutRepeats)
{
    const auto table = knownVorbisSetups();
    ASSERT_FALSE(table.empty());
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_LT(table[i - 1].crc, table[i].crc) << "entry " << i;
}

// Fails when the installed libvorbisenc makes other headers than the one the table was
// generated with: regenerate the table then (tools/vorbis_setup_sweep/README.md).
TEST(VorbisSetupTable, EveryEntryRebuildsToItsCrc)
{
    for (const VorbisSetupSetting& entry : knownVorbisSetups()) {
        const auto rebuilt
            = vorbisSetupSetting(entry.channels, static_cast<long>(entry.rate), entry.quality);
        ASSERT_TRUE(rebuilt.has_value()) << std::hex << entry.crc;
        EXPECT_EQ(rebuilt->crc, entry.crc)
            << int{entry.channels} << " ch " << entry.rate << " Hz q " << entry.quality;
        EXPECT_EQ(rebuilt->blocksizes, entry.blocksizes) << std::hex << entry.crc;
        EXPECT_EQ(findKnownVorbisSetup(entry.crc), &entry);
    }
}

TEST(VorbisSetupTable, HoldsEverySetupCrcOfTheCorpus)
{
    const auto inventory = cvetest::corpusDir() / "INVENTORY.tsv";
    if (!std::filesystem::exists(inventory))
        GTEST_SKIP() << "shared corpus not found at " << cvetest::corpusDir()
                     << " (set CORVANE_SHARED_DIR)";
    std::ifstream in(inventory);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::regex pattern("vorbis crc 0x([0-9A-Fa-f]{8})");
    std::set<std::uint32_t> crcs;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it)
        crcs.insert(static_cast<std::uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
    ASSERT_FALSE(crcs.empty());
    for (const std::uint32_t crc : crcs)
        EXPECT_NE(findKnownVorbisSetup(crc), nullptr) << std::hex << crc;
}

TEST(VorbisSetupHeader, TableEntriesComeBackWithTheirCrcAndBlockSizes)
{
    clearVorbisSetupCache();
    const VorbisSetupSetting& entry = knownVorbisSetups()[knownVorbisSetups().size() / 2];
    // A header found under one setting serves every bank that names its CRC.
    const auto header = vorbisSetupHeader(entry.crc, 7, 12345);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(crc32(header->bytes), entry.crc);
    EXPECT_EQ(header->blocksizes, entry.blocksizes);
}

// Mono at 56 000 Hz makes headers no swept setting makes: only the run-time search finds them.
class VorbisSetupSearch : public ::testing::Test {
protected:
    static constexpr std::uint32_t kRate = 56000;
    void SetUp() override { clearVorbisSetupCache(); }
    void TearDown() override
    {
        setVorbisSearchBudget(std::chrono::milliseconds(4000));
        clearVorbisSetupCache();
    }
};

TEST_F(VorbisSetupSearch, FindsAnUnsweptSettingAndKeepsIt)
{
    const auto wanted = vorbisSetupSetting(1, kRate, 0.37f);
    ASSERT_TRUE(wanted.has_value());
    ASSERT_EQ(findKnownVorbisSetup(wanted->crc), nullptr) << "the sweep covers this setting now";

    std::vector<std::shared_ptr<const VorbisSetupPacket>> results(3);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back(
            [&result, &wanted] { result = vorbisSetupHeader(wanted->crc, 1, kRate); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results) {
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(crc32(result->bytes), wanted->crc);
        EXPECT_EQ(result->bytes, results[0]->bytes);
    }

    // The sweep of the pair is kept for the run: it answers for another of its headers with
    // no time left for a search.
    const auto other = vorbisSetupSetting(1, kRate, 0.8f);
    ASSERT_TRUE(other.has_value());
    ASSERT_NE(other->crc, wanted->crc);
    setVorbisSearchBudget(std::chrono::milliseconds(0));
    const auto found = vorbisSetupHeader(other->crc, 1, kRate);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(crc32(found->bytes), other->crc);
}

TEST_F(VorbisSetupSearch, GivesUpOnACrcNoSettingMakes)
{
    setVorbisSearchBudget(std::chrono::milliseconds(300));
    const std::uint32_t unknown = 0x12345678u;
    ASSERT_EQ(findKnownVorbisSetup(unknown), nullptr);
    EXPECT_EQ(vorbisSetupHeader(unknown, 1, kRate), nullptr);
    EXPECT_EQ(vorbisSetupHeader(unknown, 0, kRate), nullptr);
    EXPECT_EQ(vorbisSetupHeader(unknown, 1, 0), nullptr);
    EXPECT_EQ(vorbisSetupHeader(unknown, 300, kRate), nullptr);
}

} // namespace
} // namespace cve
