// Real banks of the shared corpora rebuilt with one sub-sound replaced by a tone: the
// rebuilt bank opens, the replaced sub-sound decodes to the tone (PCM exactly, the ADPCMs
// within a stated SNR), every other one keeps its stored bytes and decodes as before, and a
// .bank file's chunks around its sound bank stay byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "bank/fev_chunks.h"
#include "support/corpus.h"
#include "support/rebuild_helpers.h"
#include "support/snr.h"
#include "support/temp_dir.h"
#include "support/tones.h"

using namespace cvetest;

namespace {

struct RealBank {
    const char* corpus; ///< "corpus", "corpus-2" or "corpus/synth"
    const char* file;
    std::size_t replaced;
    double leastSnrDb; ///< 0: the PCM must come back exactly
};

std::string pathOf(const RealBank& bank)
{
    const std::string corpus = bank.corpus;
    return std::string(CORVANE_SHARED_DIR) + "/" + corpus
        + (corpus == "corpus/synth" ? "/banks/" : "/files/") + bank.file;
}

std::string testName(const RealBank& bank)
{
    std::string name = std::string(bank.corpus) == "corpus-2" ? "c2_"
        : std::string(bank.corpus) == "corpus"                ? "c1_"
                                                              : "synth_";
    for (const char* c = bank.file; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

bool isFev(const Bytes& bytes)
{
    return bytes.size() >= 12 && std::equal(bytes.begin(), bytes.begin() + 4, "RIFF")
        && std::equal(bytes.begin() + 8, bytes.begin() + 12, "FEV ");
}

/// Everything of the .bank `after` but its sound chunk and the sizes that follow it is as
/// in `before`: the bytes up to the FSB5 (the RIFF, "SND " and table sizes aside) and all
/// after the sound chunk.
void expectFevChunksKept(const Bytes& before, const Bytes& after)
{
    const auto chunksBefore = cve::fevChunksOf(*cve::makeMemorySource(before));
    const auto chunksAfter = cve::fevChunksOf(*cve::makeMemorySource(after));
    ASSERT_TRUE(chunksBefore.hasSound && chunksAfter.hasSound);
    ASSERT_EQ(chunksAfter.sound.begin, chunksBefore.sound.begin);
    std::vector<std::uint64_t> sizeFields = chunksBefore.soundSizeFields;
    sizeFields.push_back(4); // the RIFF's
    const auto inSizeField = [&](std::uint64_t at) {
        for (std::uint64_t field : sizeFields)
            if (at >= field && at < field + 4)
                return true;
        // The table's FSB5 sizes: after a u32 and each entry's offset.
        return chunksBefore.hasTable && chunksBefore.tableHasSizes()
            && at >= chunksBefore.table.begin + 8 && at < chunksBefore.table.end
            && (at - chunksBefore.table.begin) % 8 < 4;
    };
    std::size_t differing = 0;
    for (std::uint64_t at = 0; at < chunksBefore.sound.begin; ++at)
        if (!inSizeField(at) && before[at] != after[at])
            ++differing;
    EXPECT_EQ(differing, 0u) << "bytes before the sound chunk's data changed";
    const Bytes tailBefore(
        before.begin() + static_cast<std::ptrdiff_t>(chunksBefore.sound.end), before.end());
    const Bytes tailAfter(
        after.begin() + static_cast<std::ptrdiff_t>(chunksAfter.sound.end), after.end());
    EXPECT_EQ(tailAfter, tailBefore) << "the chunks after the sound chunk changed";
    EXPECT_EQ(getU32(after, 4), after.size() - 8);
}

class RealBankRebuildCorpus : public ::testing::TestWithParam<RealBank> { };

TEST_P(RealBankRebuildCorpus, OnlyTheReplacedSubSoundChanges)
{
    const RealBank& c = GetParam();
    const std::string path = pathOf(c);
    if (!std::filesystem::is_regular_file(path))
        GTEST_SKIP() << "the shared corpus is not here: no " << path;
    const std::string fileName = std::filesystem::path(path).filename().string();
    const BankSnapshot before = snapshotOf(ReadFileBytes(path), fileName.c_str());
    ASSERT_GT(before.info.subSounds.size(), c.replaced);
    const cve::SubSoundInfo old = before.info.subSounds[c.replaced];

    // A second and a half of tone, longer than most of the corpus's sounds.
    const std::size_t frames = old.rate * 3 / 2;
    const std::vector<float> tone = tones(old.channels, old.rate, frames, 0.5);
    const Rebuilt rebuilt = rebuild(before.bytes,
        {pcmReplacement(static_cast<int>(c.replaced), tone, static_cast<int>(old.channels))},
        fileName.c_str());
    ASSERT_EQ(rebuilt.result, ENGINE_OK) << rebuilt.reason;

    const BankSnapshot after = snapshotOf(rebuilt.bytes, fileName.c_str());
    ASSERT_EQ(after.info.subSounds.size(), before.info.subSounds.size());
    for (std::size_t i = 0; i < before.info.subSounds.size(); ++i)
        expectKept(before, after, i, i != c.replaced);
    EXPECT_EQ(after.info.subSounds[c.replaced].frames, frames);
    const double snr = snrDb(tone, after.pcm[c.replaced]);
    if (c.leastSnrDb == 0)
        EXPECT_EQ(snr, 1000.0) << "the PCM is not the tone exactly";
    else
        EXPECT_GE(snr, c.leastSnrDb);
    if (isFev(before.bytes))
        expectFevChunksKept(before.bytes, rebuilt.bytes);
}

const RealBank kRealBanks[] = {
    // FSB4 PCM16, plain and with 32-byte alignment.
    {"corpus", "ns2lua_common.fsb", 1, 0},
    {"corpus", "ns2c_ns2c_a3f7caf.fsb", 20, 0},
    // .bank files of FADPCM sounds from mobile builds.
    {"corpus-2", "kentank_FMOD__Build__Mobile__UI.bank", 2, 30},
    {"corpus-2", "racedemo_Assets__StreamingAssets__Mobile__Others.bank", 0, 30},
    // The generated ADPCM banks beside the first corpus (no real ones were found).
    {"corpus/synth", "fsb31_ima_stereo.fsb", 0, 35},
    {"corpus/synth", "fsb4_ima_6ch.fsb", 1, 35},
    {"corpus/synth", "fsb5_ima_stereo.fsb", 0, 35},
    {"corpus/synth", "fsb31_dsp_basic.fsb", 1, 60},
    {"corpus/synth", "fsb30_dsp_mono_x40.fsb", 0, 60},
    {"corpus/synth", "fsb4_dsp_stereo_flag10.fsb", 0, 60},
    {"corpus/synth", "fsb5_dsp_stereo.fsb", 0, 60},
    {"corpus/synth", "fsb5_dsp_stereo_flag02.fsb", 0, 60},
    {"corpus/synth", "fsb4_psx_stereo.fsb", 0, 45},
    {"corpus/synth", "fsb4_psx_stereo_flag10.fsb", 1, 45},
    {"corpus/synth", "fsb5_psx_stereo_flag02.fsb", 0, 45},
};

INSTANTIATE_TEST_SUITE_P(Writer, RealBankRebuildCorpus, ::testing::ValuesIn(kRealBanks),
    [](const auto& param) { return testName(param.param); });

} // namespace
