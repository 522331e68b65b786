// The bank readers against the real banks of the shared corpus and the generated banks
// next to them. Skipped where the shared folder is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "bank/bank.h"
#include "soundengine/codecs/corpus_tables.h"
#include "support/engine_helpers.h"
#include "support/sha256.h"

using namespace cvetest;

namespace {

// Drops only the last extension: "Music.streams.bank" gives "Music.streams"; a name with no dot
// makes rfind return npos, and substr then keeps the whole name.
std::string stem(const std::string& file)
{
    return file.substr(0, file.rfind('.'));
}

/// Opens every bank a table names and checks each row's header facts through the engine.
void checkHeaderFacts(const std::filesystem::path& folder, const std::vector<TsvRow>& rows,
    const char* indexColumn, const char* samplesColumn)
{
    // The rows of each file are counted first, and that count must equal the number of sub-sounds
    // the engine reports for the bank.
    std::map<std::string, int> rowsPerBank;
    for (const TsvRow& row : rows)
        ++rowsPerBank[row.at("file")];
    cvetest::ScopedSystem system;
    // The map visits files in sorted order; each bank is opened once and the whole table is
    // scanned again for its rows, so the work grows as rows times banks.
    for (const auto& [file, count] : rowsPerBank) {
        EngineSound bank{};
        const std::string path = (folder / file).string();
        ASSERT_EQ(FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK)
            << file;
        int subSounds = 0;
        ASSERT_EQ(FMOD_Sound_GetNumSubSounds(bank, &subSounds), ENGINE_OK);
        EXPECT_EQ(subSounds, count) << file;
        for (const TsvRow& row : rows) {
            if (row.at("file") != file)
                continue;
            const int index = std::stoi(row.at(indexColumn));
            SCOPED_TRACE(file + " sub-sound " + std::to_string(index));
            EngineSubSoundInfo info{};
            ASSERT_EQ(Engine_Sound_GetSubSoundInfo(bank, index, &info), ENGINE_OK);
            std::string name = row.at("name");
            // An unnamed row expects the engine's fallback name: the stem alone for a bank of one
            // sub-sound, or stem_index otherwise, e.g. "a.fsb" with three sub-sounds at index 1
            // gives "a_1".
            if (name.empty())
                name = count > 1 ? stem(file) + "_" + std::to_string(index) : stem(file);
            EXPECT_EQ(info.name, name);
            EXPECT_EQ(info.channels, std::stoi(row.at("channels")));
            EXPECT_EQ(info.rate, std::stoi(row.at("rate")));
            EXPECT_EQ(info.frames, std::stoull(row.at(samplesColumn)));
            // Real banks hold what their headers claim: none is cut or marked damaged.
            EXPECT_EQ(info.dataFrames, info.frames);
            EXPECT_STREQ(info.damage, "");
            std::string codec = row.at("codec");
            // The table tells signed from unsigned 8-bit PCM, but the engine reports both as
            // "PCM8".
            if (codec == "PCM8U" || codec == "PCM8S")
                codec = "PCM8";
            EXPECT_EQ(info.codec, codec);
        }
        ASSERT_EQ(FMOD_Sound_Release(bank), ENGINE_OK);
    }
}

// Failures here only mark the test failed, and the function goes on to return whatever bytes it
// got.
std::vector<std::uint8_t> fetchPcm(EngineSystem system, const std::string& path, int index)
{
    EngineSound bank{};
    EngineSound sub{};
    EXPECT_EQ(FMOD_System_CreateSound(system, path.c_str(), 0, nullptr, &bank), ENGINE_OK);
    EXPECT_EQ(FMOD_Sound_GetSubSound(bank, index, &sub), ENGINE_OK);
    std::vector<std::uint8_t> bytes = cvetest::lockedBytes(sub);
    FMOD_Sound_Release(bank);
    return bytes;
}

std::int16_t s16At(const std::vector<std::uint8_t>& b, std::size_t i)
{
    // Reads sample i as little-endian signed 16-bit; b must hold at least 2*i+2 bytes.
    return static_cast<std::int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
}

} // namespace

TEST(CorpusBanks, EverySubSoundHasTheTableHeaderFacts)
{
    const auto rows = readTsv(corpusDir() / "SUBSOUNDS.tsv");
    if (rows.empty())
        GTEST_SKIP() << "skipped: no corpus under " << corpusDir();
    checkHeaderFacts(corpusDir() / "files", rows, "index", "samples");
}

TEST(CorpusBanks, SecondCorpusHeaderFactsAndNoneDamaged)
{
    const auto folder = sharedDir() / "corpus-2";
    const auto rows = readTsv(folder / "SUBSOUNDS.tsv");
    if (rows.empty())
        GTEST_SKIP() << "skipped: no corpus under " << folder;
    checkHeaderFacts(folder / "files", rows, "index", "samples");
}

TEST(CorpusBanks, DataRangesMatchTheTable)
{
    const auto rows = readTsv(corpusDir() / "SUBSOUNDS.tsv");
    if (rows.empty())
        GTEST_SKIP() << "skipped: no corpus under " << corpusDir();
    // loaded names the bank now held in `bank`, so adjacent rows of one file share a single read;
    // rows of a file that are not adjacent read it again.
    std::string loaded;
    cve::BankInfo bank;
    for (const TsvRow& row : rows) {
        const std::string& file = row.at("file");
        if (file != loaded) {
            std::shared_ptr<cve::ByteSource> source;
            ASSERT_EQ(
                cve::openFileSource((corpusDir() / "files" / file).c_str(), source), ENGINE_OK);
            ASSERT_EQ(cve::readBank(*source, bank), ENGINE_OK) << file;
            loaded = file;
        }
        // at() throws when the table names an index past the bank's sub-sounds, which fails the
        // test instead of reading out of range.
        const auto& sub = bank.subSounds.at(std::stoul(row.at("index")));
        EXPECT_EQ(sub.dataOffset, std::stoull(row.at("data_offset"))) << file << row.at("index");
        EXPECT_EQ(sub.dataSize, std::stoull(row.at("data_size"))) << file << row.at("index");
    }
}

TEST(CorpusBanks, PcmFirstSubSoundsEqualTheReference)
{
    const auto rows = readTsv(corpusDir() / "SUBSOUNDS.tsv");
    if (rows.empty())
        GTEST_SKIP() << "skipped: no corpus under " << corpusDir();
    cvetest::ScopedSystem system;
    int compared = 0;
    for (const TsvRow& row : rows) {
        const std::string& codec = row.at("codec");
        // Only sub-sound 0 of a PCM bank is compared, since the reference folder holds a single
        // WAV for each file.
        if (row.at("index") != "0" || (codec != "PCM16" && codec != "PCM8"))
            continue;
        const std::string& file = row.at("file");
        SCOPED_TRACE(file);
        const auto reference = wavData(readFileBytes(corpusDir() / "reference" / (file + ".wav")));
        const auto ours = fetchPcm(system.get(), (corpusDir() / "files" / file).string(), 0);
        if (codec == "PCM16") {
            EXPECT_TRUE(ours == reference);
        } else {
            // The engine's 8-bit samples are unsigned bytes, each standing for the reference's
            // 16-bit sample (byte-128)*256: 0xFF gives 32512 and 0x00 gives -32768; hence half as
            // many bytes.
            ASSERT_EQ(ours.size() * 2, reference.size());
            for (std::size_t i = 0; i < ours.size(); ++i)
                ASSERT_EQ((ours[i] - 128) * 256, s16At(reference, i)) << i;
        }
        ++compared;
    }
    // The exact count pins how many such first sub-sounds the corpus holds, so a change to the
    // table shows here.
    EXPECT_EQ(compared, 13);
}

TEST(SynthBanks, EverySubSoundHasTheTableHeaderFacts)
{
    const auto rows = readTsv(corpusDir() / "synth" / "SYNTH.tsv");
    if (rows.empty())
        GTEST_SKIP() << "skipped: no generated banks under " << corpusDir() / "synth";
    checkHeaderFacts(corpusDir() / "synth" / "banks", rows, "subsound", "samples");
}

TEST(SynthBanks, PcmSubSoundsMatchWhatWasWritten)
{
    const auto rows = readTsv(corpusDir() / "synth" / "SYNTH.tsv");
    if (rows.empty())
        GTEST_SKIP() << "skipped: no generated banks under " << corpusDir() / "synth";
    const std::set<std::string> pcm = {"PCM8U", "PCM8S", "PCM16", "PCM24", "PCM32", "PCMFLOAT"};
    cvetest::ScopedSystem system;
    int compared = 0;
    for (const TsvRow& row : rows) {
        const std::string& codec = row.at("codec");
        // PCM24/32 are refused by the reference decoder; what was written is still the truth.
        const bool target = row.at("oracle_result") == "ok" || codec == "PCM24" || codec == "PCM32";
        if (!pcm.count(codec) || !target)
            continue;
        const std::string& file = row.at("file");
        const int index = std::stoi(row.at("subsound"));
        SCOPED_TRACE(file + " sub-sound " + std::to_string(index));
        const auto ours
            = fetchPcm(system.get(), (corpusDir() / "synth" / "banks" / file).string(), index);
        if (codec != "PCMFLOAT") {
            // Every integer PCM codec is checked by hash against the bytes the generator wrote.
            EXPECT_EQ(cvetest::sha256Hex(ours), row.at("written_pcm_sha256"));
        } else {
            const auto reference = wavData(readFileBytes(corpusDir() / "synth" / "reference"
                / (stem(file) + "." + std::to_string(index) + ".wav")));
            // The engine gives 4 bytes per sample here against the reference's 2, hence the factor
            // of two.
            ASSERT_EQ(ours.size(), reference.size() * 2);
            for (std::size_t i = 0; i < reference.size() / 2; ++i) {
                std::int32_t value;
                std::memcpy(&value, ours.data() + 4 * i, 4);
                // Both sides truncate toward zero.
                ASSERT_LE(std::abs(value / 65536 - s16At(reference, i)), 1) << i;
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// ---- corpus-2: .bank files, asset files and the banks carved out of them ----

namespace {

// The second corpus sits beside the first, under the shared folder rather than corpusDir().
std::filesystem::path corpus2Dir()
{
    return sharedDir() / "corpus-2";
}

} // namespace

TEST(Corpus2Banks, EverySubSoundHasTheTableHeaderFacts)
{
    const auto rows = readTsv(corpus2Dir() / "SUBSOUNDS.tsv");
    if (rows.empty())
        GTEST_SKIP() << "skipped: no corpus under " << corpus2Dir();
    checkHeaderFacts(corpus2Dir() / "files", rows, "index", "samples");
}

// Every row of the reference table a file at a time: each file of the second corpus passes or
// fails on its own. The sub-sounds of the codecs the engine decodes equal the reference's
// PCM (sha256) where it is exact, and its length and samples within 2 where it is lossy.
class Corpus2Decodes : public ::testing::TestWithParam<CorpusFile> { };
// Lets the suite have no instances when CorpusFiles finds no files of the second corpus.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus2Decodes);

namespace {

// The codecs whose PCM the decode test compares; rows of any other codec are passed over.
bool decodedHere(const std::string& codec)
{
    return codec == "PCM16" || codec == "FADPCM" || codec == "VORBIS" || codec == "MPEG"
        || codec == "PCMFLOAT";
}

} // namespace

TEST(Corpus2Banks, TheReferenceRowsCoverEveryDecodedCodecAndNameFilesThatExist)
{
    const auto rows = readTsv(corpus2Dir() / "SUBSOUNDS.tsv");
    if (rows.empty())
        GTEST_SKIP() << "skipped: no corpus under " << corpus2Dir();
    std::set<std::string> present;
    for (const CorpusFile& f : CorpusFiles({"corpus-2"}))
        present.insert(f.file);
    std::map<std::string, int> rowsOf;
    for (const TsvRow& row : rows) {
        EXPECT_TRUE(present.count(row.at("file"))) << row.at("file") << " is not in files/";
        if (decodedHere(row.at("codec")))
            ++rowsOf[row.at("codec")];
    }
    // Exact row counts for each decoded codec pin the reference table, so rows that are lost or
    // added fail here.
    EXPECT_EQ(rowsOf["PCM16"], 80);
    EXPECT_EQ(rowsOf["FADPCM"], 312);
    EXPECT_EQ(rowsOf["VORBIS"], 653);
    EXPECT_EQ(rowsOf["MPEG"], 156);
    EXPECT_EQ(rowsOf["PCMFLOAT"], 3);
}

TEST_P(Corpus2Decodes, EverySubSoundDecodesLikeTheReference)
{
    const std::string& file = GetParam().file;
    const auto rows = readTsv(corpus2Dir() / "SUBSOUNDS.tsv");
    const auto references = readTsv(corpus2Dir() / "REFERENCE_ALL.tsv");
    // References are paired with rows by position r, so both tables must list the same sub-sounds
    // in the same order; the file check below guards each pair.
    ASSERT_EQ(references.size(), rows.size()) << "the two tables of the corpus disagree";
    cvetest::ScopedSystem system;
    EngineSound bank{};
    int compared = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].at("file") != file)
            continue;
        const std::string& codec = rows[r].at("codec");
        const int index = std::stoi(rows[r].at("index"));
        ASSERT_EQ(references[r].at("file"), file);
        if (!decodedHere(codec))
            continue;
        SCOPED_TRACE(file + " sub-sound " + std::to_string(index));
        // The bank is opened on the first decodable row only; bank.id of zero marks it unopened,
        // so a file with no such row is never opened and is skipped at the end.
        if (bank.id == 0) {
            const std::string path = GetParam().path();
            ASSERT_EQ(
                FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
        }
        EngineSound sub{};
        const EngineResult result = FMOD_Sound_GetSubSound(bank, index, &sub);
        ASSERT_EQ(result, ENGINE_OK);
        const auto pcm = cvetest::lockedBytes(sub);
        ++compared;
        // The exact codecs (PCM16, FADPCM, VORBIS) must match the reference's PCM hash byte for
        // byte.
        if (codec != "MPEG" && codec != "PCMFLOAT") {
            EXPECT_EQ(cvetest::sha256Hex(pcm), references[r].at("pcm_data_sha256"));
            continue;
        }
        // Lossy and float: the same length, and within 2 of the reference decode where
        // there is one (the first sub-sound of small banks).
        const std::size_t width = codec == "MPEG" ? 2 : 4;
        const auto channels = std::stoull(rows[r].at("channels"));
        EXPECT_EQ(pcm.size(), std::stoull(references[r].at("frames")) * channels * width);
        const auto reference = wavData(readFileBytes(corpus2Dir() / "reference" / (file + ".wav")));
        // Samples are compared only for sub-sound 0, and only when a reference WAV yielded data.
        if (index != 0 || reference.empty())
            continue;
        ASSERT_EQ(pcm.size() / width, reference.size() / 2);
        for (std::size_t i = 0; i < reference.size() / 2; ++i) {
            // For MPEG the 16-bit sample is used as read; for float its 4 bytes overwrite it and
            // are scaled down by 65536 to 16 bits.
            std::int32_t ours = s16At(pcm, i);
            if (width == 4) {
                std::memcpy(&ours, pcm.data() + 4 * i, 4);
                ours /= 65536;
            }
            ASSERT_LE(std::abs(ours - s16At(reference, i)), 2) << i;
        }
    }
    if (bank.id != 0)
        FMOD_Sound_Release(bank);
    if (compared == 0)
        GTEST_SKIP() << file << " holds no sub-sound of a codec decoded here";
}

// One test instance for each corpus-2 file, each named by CorpusFileTestName, so each file passes
// or fails on its own.
INSTANTIATE_TEST_SUITE_P(Files, Corpus2Decodes, ::testing::ValuesIn(CorpusFiles({"corpus-2"})),
    [](const ::testing::TestParamInfo<CorpusFile>& p) { return CorpusFileTestName(p.param); });

TEST(Corpus2Banks, TheAssetFileHoldsTheFiveCarvedClipsInFileOrder)
{
    const auto whole = corpus2Dir() / "files" / "ggj17b_sharedassets0.resource";
    if (!std::filesystem::exists(whole))
        GTEST_SKIP() << "skipped: no corpus under " << corpus2Dir();
    std::shared_ptr<cve::ByteSource> source;
    ASSERT_EQ(cve::openFileSource(whole.c_str(), source), ENGINE_OK);
    cve::BankInfo bank;
    ASSERT_EQ(cve::readBank(*source, bank), ENGINE_OK);
    ASSERT_EQ(bank.subSounds.size(), 5u);
    // Two of the clips were also carved out on their own, named after their offsets.
    for (const auto& [offset, carved] :
        {std::pair{0x0ull, "ggj17b_sharedassets0.resource_00000000.fsb"},
            std::pair{0x5e980ull, "ggj17b_sharedassets0.resource_0005e980.fsb"}}) {
        SCOPED_TRACE(carved);
        const std::uint64_t at = offset; // a structured binding cannot be captured
        const auto sub = std::find_if(bank.subSounds.begin(), bank.subSounds.end(),
            [at](const cve::SubSoundInfo& s) { return s.bankOffset == at; });
        ASSERT_NE(sub, bank.subSounds.end());
        EXPECT_EQ(sub->container, cve::Container::Embedded);
        std::shared_ptr<cve::ByteSource> alone;
        ASSERT_EQ(cve::openFileSource((corpus2Dir() / "files" / carved).c_str(), alone), ENGINE_OK);
        cve::BankInfo carvedBank;
        ASSERT_EQ(cve::readBank(*alone, carvedBank), ENGINE_OK);
        // The embedded clip's data offset counts from the start of the asset file, so subtracting
        // the clip's offset gives the offset within the carved file, e.g. a data offset of 0x60 in
        // the carved bank is 0x5e9e0 in the asset.
        EXPECT_EQ(sub->dataOffset - offset, carvedBank.subSounds.at(0).dataOffset);
        EXPECT_EQ(sub->dataSize, carvedBank.subSounds.at(0).dataSize);
        EXPECT_EQ(sub->frames, carvedBank.subSounds.at(0).frames);
    }
}
