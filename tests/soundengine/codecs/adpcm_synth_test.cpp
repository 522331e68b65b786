// The ADPCM decoders on the generated banks of the corpus, through the bank readers: every
// sub-sound the reference decoder reads as intended must come out bit for bit the same.
#include <gtest/gtest.h>

#include "bank/bank.h"
#include "codecs/decoder.h"
#include "soundengine/codecs/corpus_tables.h"
#include "support/sha256.h"

namespace cve {
namespace {

using cvetest::corpusDir;
using cvetest::readFileBytes;
using cvetest::TsvRow;

// Generated banks sit under the corpus's synth directory: the bank files in banks, the table
// SYNTH.tsv, and the reference WAVs in reference.
std::filesystem::path synthDir()
{
    return corpusDir() / "synth";
}

// result starts as a load error, so every early return from decodeSynth also fails the caller's
// ASSERT_EQ against ENGINE_OK, on top of the ADD_FAILURE already recorded.
struct Decoded {
    EngineResult result = ENGINE_ERR_FILE_LOAD;
    PcmData pcm;
};

// Reads the whole bank through the bank reader, picks the sub-sound the row names, and decodes
// only that sub-sound's slice of the file bytes; each step that cannot go on records a failure and
// returns the default Decoded.
Decoded decodeSynth(const TsvRow& row)
{
    Decoded d;
    const auto bytes = readFileBytes(synthDir() / "banks" / row.at("file"));
    BankInfo bank;
    if (readBank(*makeMemorySource(bytes), bank) != ENGINE_OK) {
        ADD_FAILURE() << "bank not read";
        return d;
    }
    const std::size_t index = std::stoul(row.at("subsound"));
    // The bank reader may find fewer sub-sounds than the table names; checking first keeps the
    // index inside the vector.
    if (index >= bank.subSounds.size()) {
        ADD_FAILURE() << "sub-sound missing";
        return d;
    }
    const SubSoundInfo& info = bank.subSounds[index];
    // An offset exactly at the end of the file passes and gives an empty slice; anything past it
    // is refused here, before the subtraction below could wrap.
    if (!decodes(info.codec) || info.dataOffset > bytes.size()) {
        ADD_FAILURE() << "no decoder or data";
        return d;
    }
    // A data size that reaches past the file is cut to the bytes present, e.g. offset 100 and size
    // 500 in a 400-byte file give 300 bytes.
    const auto size = std::min<std::uint64_t>(info.dataSize, bytes.size() - info.dataOffset);
    d.result = decodeWhole(
        info, SoundData({bytes.data() + info.dataOffset, static_cast<std::size_t>(size)}), d.pcm);
    return d;
}

bool isAdpcm(const TsvRow& row)
{
    const std::string& codec = row.at("codec");
    return codec == "IMA" || codec == "DSP" || codec == "PSX";
}

TEST(AdpcmSynth, EveryIntendedLayoutMatchesTheReferenceExactly)
{
    // An absent table reads as no rows, so a missing corpus skips the test instead of failing it.
    const auto rows = cvetest::readTsv(synthDir() / "SYNTH.tsv");
    if (rows.empty())
        GTEST_SKIP() << "generated banks not found under " << synthDir();
    int compared = 0;
    for (const TsvRow& row : rows) {
        // Only rows the reference decoder read as intended are compared here; PSX rows marked as a
        // mismatch belong to the next test.
        if (!isAdpcm(row) || row.at("oracle_result") != "ok")
            continue;
        SCOPED_TRACE(row.at("file") + " sub-sound " + row.at("subsound"));
        const Decoded d = decodeSynth(row);
        ASSERT_EQ(d.result, ENGINE_OK);
        EXPECT_EQ(d.pcm.frames, std::stoull(row.at("samples")));
        // Frame count and the SHA-256 of the 16-bit PCM must both match the table, so a right
        // length with any wrong sample still fails.
        EXPECT_EQ(cvetest::sha256Hex(d.pcm.bytes), row.at("oracle_pcm16_sha256"));
        ++compared;
    }
    // Keeps a table with no qualifying rows from passing vacuously.
    EXPECT_GT(compared, 0);
}

// On PS ADPCM whose sums clip, decoders differ; ours keeps the unclamped sum in single
// precision as history, which gives the reference decodes of these banks exactly too.
TEST(AdpcmSynth, ClippingPsAdpcmMatchesTheReferenceDecode)
{
    const auto rows = cvetest::readTsv(synthDir() / "SYNTH.tsv");
    if (rows.empty())
        GTEST_SKIP() << "generated banks not found under " << synthDir();
    int compared = 0;
    for (const TsvRow& row : rows) {
        // rfind with position 0 is a prefix test: only PSX rows whose oracle_result begins with
        // "mismatch" are taken.
        if (row.at("codec") != "PSX" || row.at("oracle_result").rfind("mismatch", 0) != 0)
            continue;
        SCOPED_TRACE(row.at("file") + " sub-sound " + row.at("subsound"));
        // Drops the four-character extension, e.g. "tone.fsb" becomes "tone", so the reference
        // read is tone.<subsound>.wav.
        const std::string stem = row.at("file").substr(0, row.at("file").size() - 4);
        const auto reference = cvetest::wavData(
            readFileBytes(synthDir() / "reference" / (stem + "." + row.at("subsound") + ".wav")));
        ASSERT_FALSE(reference.empty());
        const Decoded d = decodeSynth(row);
        ASSERT_EQ(d.result, ENGINE_OK);
        std::size_t differing = 0;
        // Counts differing 16-bit samples over the shorter of the two buffers; a difference in
        // length is caught separately by the size check.
        for (std::size_t i = 0; i + 1 < reference.size() && i + 1 < d.pcm.bytes.size(); i += 2)
            differing += reference[i] != d.pcm.bytes[i] || reference[i + 1] != d.pcm.bytes[i + 1];
        EXPECT_EQ(d.pcm.bytes.size(), reference.size());
        EXPECT_EQ(differing, 0u);
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

} // namespace
} // namespace cve
