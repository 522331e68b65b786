// The real Vorbis banks of the shared corpus, read by the bank reader and decoded, against
// their reference decodes and sample counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "bank/bank.h"
#include "codecs/decoder.h"
#include "soundengine/codecs/corpus_tables.h"

namespace cve {
namespace {

using cvetest::corpusDir;
using cvetest::readFileBytes;
using cvetest::readTsv;
using cvetest::TsvRow;

std::vector<TsvRow> vorbisRows(const char* table, const char* codecColumn)
{
    // Keeps only rows whose codec column reads exactly VORBIS. When no rows are kept, the tests
    // skip.
    std::vector<TsvRow> rows;
    for (TsvRow& row : readTsv(corpusDir() / table))
        if (row[codecColumn] == "VORBIS")
            rows.push_back(std::move(row));
    return rows;
}

// Decodes sub-sound `index` of the corpus bank `file` as the engine would.
EngineResult decodeCorpusSubSound(const std::string& file, std::size_t index, PcmData& pcm)
{
    auto bytes = readFileBytes(corpusDir() / "files" / file);
    const auto source = makeMemorySource(bytes);
    BankInfo bank;
    // A reader failure is passed on unchanged.
    if (const EngineResult read = readBank(*source, bank); read != ENGINE_OK)
        return read;
    if (index >= bank.subSounds.size())
        return ENGINE_ERR_SUBSOUND_INDEX;
    const SubSoundInfo& info = bank.subSounds[index];
    // Refuses a sub-sound whose data would end past the file before any of its bytes are read.
    if (info.codec != Codec::Vorbis || info.dataOffset + info.dataSize > bytes.size())
        return ENGINE_ERR_FILE_LOAD;
    return decodeWhole(info, SoundData({bytes.data() + info.dataOffset, info.dataSize}), pcm);
}

TEST(VorbisCorpus, FirstSubSoundsMatchTheReferenceDecodes)
{
    // The sub0_codec column covers only the first sub-sound of each bank.
    const auto rows = vorbisRows("INVENTORY.tsv", "sub0_codec");
    if (rows.empty())
        GTEST_SKIP() << "corpus not found under " << corpusDir() << " (set CORVANE_SHARED_DIR)";
    for (const TsvRow& row : rows) {
        const std::string& file = row.at("file");
        SCOPED_TRACE(file);
        PcmData pcm;
        ASSERT_EQ(decodeCorpusSubSound(file, 0, pcm), ENGINE_OK);
        const auto reference
            = cvetest::wavData(readFileBytes(corpusDir() / "reference" / (file + ".wav")));
        EXPECT_EQ(pcm.frames, std::stoull(row.at("sub0_samples")));
        // With the same channels and 16-bit samples, an equal byte count means an equal frame
        // count.
        ASSERT_EQ(pcm.bytes.size(), reference.size()) << "frame count differs";
        int largest = 0;
        std::size_t differing = 0;
        // The condition i + 1 < size skips a trailing odd byte. Both sides are read as
        // little-endian 16-bit samples.
        for (std::size_t i = 0; i + 1 < reference.size(); i += 2) {
            const auto ours = static_cast<std::int16_t>(pcm.bytes[i] | (pcm.bytes[i + 1] << 8));
            const auto theirs = static_cast<std::int16_t>(reference[i] | (reference[i + 1] << 8));
            const int diff = std::abs(int{ours} - int{theirs});
            largest = std::max(largest, diff);
            differing += diff != 0;
        }
        // Printed for every bank, so the size of the differences shows even when the test passes.
        std::cout << "[ vorbis   ] " << file << ": " << reference.size() / 2 << " samples, "
                  << differing << " differ, largest difference " << largest << "\n";
        // A difference of up to 2 per sample is accepted. A larger one fails this bank, and the
        // loop still goes on to the next.
        EXPECT_LE(largest, 2);
    }
}

TEST(VorbisCorpus, EverySubSoundDecodesToItsSampleCount)
{
    const auto rows = vorbisRows("SUBSOUNDS.tsv", "codec");
    if (rows.empty())
        GTEST_SKIP() << "corpus not found under " << corpusDir() << " (set CORVANE_SHARED_DIR)";
    for (const TsvRow& row : rows) {
        SCOPED_TRACE(row.at("file") + " #" + row.at("index"));
        PcmData pcm;
        ASSERT_EQ(
            decodeCorpusSubSound(row.at("file"), std::stoul(row.at("index")), pcm), ENGINE_OK);
        EXPECT_EQ(pcm.frames, std::stoull(row.at("samples")));
        EXPECT_EQ(pcm.channels, std::stoul(row.at("channels")));
        // The byte count must be exactly frames × channels × 2; for example, 1000 stereo frames
        // are 4000 bytes.
        EXPECT_EQ(pcm.bytes.size(), pcm.frames * pcm.channels * 2);
    }
}

} // namespace
} // namespace cve
