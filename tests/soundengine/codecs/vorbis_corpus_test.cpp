// The real Vorbis banks of the shared corpus against their reference decodes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "codecs/decoder.h"
#include "soundengine/codecs/vorbis_corpus.h"

namespace cve {
namespace {

using test::corpusDir;

struct TableRow {
    std::vector<std::string> fields;
};

std::vector<TableRow> readTable(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<TableRow> rows;
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        TableRow row;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            row.fields.push_back(field);
        rows.push_back(std::move(row));
    }
    return rows;
}

bool haveCorpus()
{
    return std::filesystem::exists(corpusDir() / "SUBSOUNDS.tsv");
}

// Decodes sub-sound `index` of `file` straight from the bank's bytes.
EngineResult decodeCorpusSubSound(
    const std::string& file, std::size_t index, SubSoundInfo& info, PcmData& pcm)
{
    const auto bank = test::readFile(corpusDir() / "files" / file);
    const auto subs = test::walkFsb5Vorbis(bank);
    if (index >= subs.size())
        return ENGINE_ERR_SUBSOUND_INDEX;
    info = subs[index];
    const auto end = std::min<std::uint64_t>(bank.size(), info.dataOffset + info.dataSize);
    const std::span<const std::uint8_t> data(bank.data() + info.dataOffset, end - info.dataOffset);
    return decodeVorbis(info, data, pcm);
}

TEST(VorbisCorpus, FirstSubSoundsMatchTheReferenceDecodes)
{
    if (!haveCorpus())
        GTEST_SKIP() << "shared corpus not found at " << corpusDir() << " (set CORVANE_SHARED_DIR)";
    int banks = 0;
    for (const TableRow& row : readTable(corpusDir() / "INVENTORY.tsv")) {
        if (row.fields.size() < 7 || row.fields[6] != "VORBIS")
            continue;
        const std::string& file = row.fields[0];
        SCOPED_TRACE(file);
        SubSoundInfo info;
        PcmData pcm;
        ASSERT_EQ(decodeCorpusSubSound(file, 0, info, pcm), ENGINE_OK);
        std::uint32_t refChannels = 0;
        const auto ref
            = test::readWavSamples(corpusDir() / "reference" / (file + ".wav"), refChannels);
        ASSERT_EQ(pcm.channels, refChannels);
        ASSERT_EQ(pcm.bytes.size(), ref.size() * 2) << "frame count differs";
        const auto* ours = reinterpret_cast<const std::int16_t*>(pcm.bytes.data());
        int largest = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < ref.size(); ++i) {
            const int diff = std::abs(int{ours[i]} - int{ref[i]});
            largest = std::max(largest, diff);
            differing += diff != 0;
        }
        std::cout << file << ": " << ref.size() << " samples, " << differing
                  << " differ, largest difference " << largest << "\n";
        EXPECT_LE(largest, 2);
        ++banks;
    }
    EXPECT_GT(banks, 0);
}

TEST(VorbisCorpus, EverySubSoundDecodesToItsSampleCount)
{
    if (!haveCorpus())
        GTEST_SKIP() << "shared corpus not found at " << corpusDir() << " (set CORVANE_SHARED_DIR)";
    for (const TableRow& row : readTable(corpusDir() / "SUBSOUNDS.tsv")) {
        if (row.fields.size() < 7 || row.fields[3] != "VORBIS")
            continue;
        const std::string& file = row.fields[0];
        const auto index = std::stoul(row.fields[1]);
        SCOPED_TRACE(file + " #" + row.fields[1]);
        SubSoundInfo info;
        PcmData pcm;
        ASSERT_EQ(decodeCorpusSubSound(file, index, info, pcm), ENGINE_OK);
        EXPECT_EQ(pcm.frames, std::stoull(row.fields[6]));
        EXPECT_EQ(pcm.bytes.size(), pcm.frames * pcm.channels * 2);
    }
}

} // namespace
} // namespace cve
