// Real banks of the shared corpora with an MPEG or Vorbis sub-sound replaced by a tone: the
// rebuilt file opens with the same sub-sounds, the new one decodes to the tone within a stated
// SNR once the codec's delay is aligned, every other sub-sound keeps its header and stored
// bytes (and, for a sample of them, its PCM), and a .bank file keeps every chunk around its
// FSB5 but for the sizes that follow the new one. One case per corpus file.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bank/bank.h"
#include "codecs/vorbis_setup.h"
#include "support/corpus.h"
#include "support/rebuild_helpers.h"
#include "support/snr.h"
#include "support/temp_dir.h"
#include "support/tones.h"

using namespace cvetest;

namespace {

// Lowest SNR accepted for the tone in a real bank, after aligning the delay. Measured here
// over the 127 banks: 26 to 71 dB (the lowest MPEG at the banks' own bitrates, Vorbis at
// their own settings).
constexpr double kMinSnrDb = 20.0;
/// Unchanged sub-sounds decoded before and after, besides the stored bytes of all of them.
constexpr std::size_t kDecodedOthers = 6;

bool IsLossy(const std::string& codec)
{
    return codec.rfind("MPEG", 0) == 0 || codec.rfind("VORBIS", 0) == 0;
}

/// The standalone FSB and .bank files of both corpora that hold an MPEG or Vorbis sub-sound.
std::vector<CorpusFile> LossyBanks()
{
    std::set<std::string> first;
    for (auto& row : ReadTsv(CorpusDir("corpus") + "/INVENTORY.tsv")) {
        if (row["all_codecs"].find("MPEG") != std::string::npos
            || row["all_codecs"].find("VORBIS") != std::string::npos)
            first.insert(row["file"]);
    }
    std::set<std::string> second;
    for (auto& row : ReadTsv(CorpusDir("corpus-2") + "/SUBSOUNDS.tsv")) {
        if (IsLossy(row["codec"]))
            second.insert(row["file"]);
    }
    std::vector<CorpusFile> files;
    for (const CorpusFile& f : CorpusFiles()) {
        const std::string ext = std::filesystem::path(f.file).extension().string();
        const auto& lossy = f.corpus == "corpus" ? first : second;
        if ((ext == ".fsb" || ext == ".bank") && lossy.count(f.file))
            files.push_back(f);
    }
    return files;
}

/// The sub-sound to replace: the lossy one nearest the middle, so that others follow it.
std::optional<std::size_t> Chosen(const cve::BankInfo& bank)
{
    std::optional<std::size_t> best;
    const std::size_t middle = bank.subSounds.size() / 2;
    for (std::size_t i = 0; i < bank.subSounds.size(); ++i) {
        const cve::Codec codec = bank.subSounds[i].codec;
        if (codec != cve::Codec::Mpeg && codec != cve::Codec::Vorbis)
            continue;
        const auto distance
            = [middle](std::size_t k) { return k > middle ? k - middle : middle - k; };
        if (!best || distance(i) < distance(*best))
            best = i;
    }
    return best;
}

/// Decoded PCM of sub-sound `index` of the bank `bytes`, through the public interface.
Bytes DecodedSub(const Bytes& bytes, const char* name, std::size_t index)
{
    ScopedSystem system;
    EngineSound bank{};
    EXPECT_EQ(system.open(bytes, bank, name), ENGINE_OK);
    EngineSound sub{};
    EXPECT_EQ(FMOD_Sound_GetSubSound(bank, static_cast<int>(index), &sub), ENGINE_OK);
    Bytes pcm = lockedBytes(sub);
    FMOD_Sound_Release(bank);
    return pcm;
}

/// A .bank file: every byte before the FSB5 is as it was but the RIFF size, the "SND "
/// chunk's size and the size in the table entry of the FSB5 (its offset, then its size);
/// every byte after it too.
void ExpectFevChunksKept(const Bytes& before, const Bytes& after, std::uint64_t fsbAt,
    std::uint64_t oldEnd, std::uint64_t newEnd)
{
    const auto oldSize = static_cast<std::uint32_t>(oldEnd - fsbAt);
    const auto newSize = static_cast<std::uint32_t>(newEnd - fsbAt);
    ASSERT_GE(after.size(), fsbAt);
    std::set<std::size_t> sizeFields{4}; // where a changed u32 may start
    for (std::size_t at = 12; at + 8 <= fsbAt;) {
        const std::uint32_t size = getU32(before, at + 4);
        if (std::string(before.begin() + static_cast<std::ptrdiff_t>(at),
                before.begin() + static_cast<std::ptrdiff_t>(at) + 4)
            == "SND ")
            sizeFields.insert(at + 4);
        at += 8 + size + (size & 1);
    }
    std::size_t entries = 0;
    for (std::size_t at = 0; at + 8 <= fsbAt; ++at) {
        if (getU32(before, at) == fsbAt && getU32(before, at + 4) == oldSize) {
            sizeFields.insert(at + 4);
            EXPECT_EQ(getU32(after, at + 4), newSize);
            ++entries;
        }
    }
    EXPECT_LE(entries, 1u);
    for (std::size_t at = 0; at < fsbAt; ++at) {
        if (after[at] == before[at])
            continue;
        const bool inField = std::any_of(sizeFields.begin(), sizeFields.end(),
            [at](std::size_t field) { return at >= field && at < field + 4; });
        ASSERT_TRUE(inField) << "byte " << at << " changed";
    }
    EXPECT_EQ(getU32(after, 4), after.size() - 8);
    ASSERT_EQ(after.size() - newEnd, before.size() - oldEnd);
    EXPECT_TRUE(std::equal(before.begin() + static_cast<std::ptrdiff_t>(oldEnd), before.end(),
        after.begin() + static_cast<std::ptrdiff_t>(newEnd)));
}

std::uint64_t Fsb5End(const Bytes& file, std::uint64_t at)
{
    const std::uint64_t base = getU32(file, at + 4) == 1 ? 0x3C : 0x40;
    return at + base + getU32(file, at + 0x0C) + getU32(file, at + 0x10) + getU32(file, at + 0x14);
}

class LossyRebuildCorpus : public ::testing::TestWithParam<CorpusFile> { };

TEST_P(LossyRebuildCorpus, OneSubSoundReplacedByAToneTheRestAsItWas)
{
    const CorpusFile& f = GetParam();
    const Bytes original = ReadFileBytes(f.path());
    const char* name = f.file.c_str();
    const cve::BankInfo before = readBankBytes(original);
    const std::optional<std::size_t> chosen = Chosen(before);
    ASSERT_TRUE(chosen.has_value()) << "no MPEG or Vorbis sub-sound listed";
    const std::size_t index = *chosen;
    const cve::SubSoundInfo old = before.subSounds[index];

    ScopedSystem system;
    EngineSound opened{};
    ASSERT_EQ(system.open(original, opened, name), ENGINE_OK);
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    char note[256] = {};
    const EngineResult format = Engine_Sound_GetReplaceFormat(
        opened, static_cast<int>(index), &rate, &channels, note, sizeof note);
    FMOD_Sound_Release(opened);
    if (format == ENGINE_ERR_FORMAT && old.codec == cve::Codec::Vorbis && old.channels > 2)
        GTEST_SKIP() << "sub-sound " << index << " is Vorbis of " << old.channels
                     << " channels, which cannot be encoded: " << note;
    ASSERT_EQ(format, ENGINE_OK) << note;

    const std::vector<float> tone = toneFrames(rate, rate, channels); // one second
    const Rebuilt rebuilt = rebuild(original,
        {{static_cast<int>(index), ENGINE_REPLACE_PCM_FLOAT, tone.data(),
            tone.size() * sizeof(float), rate}},
        name);
    ASSERT_EQ(rebuilt.result, ENGINE_OK) << rebuilt.reason;
    const cve::BankInfo after = readBankBytes(rebuilt.bytes);
    ASSERT_EQ(after.subSounds.size(), before.subSounds.size());

    // The new sound.
    const cve::SubSoundInfo sub = after.subSounds[index];
    EXPECT_EQ(sub.name, old.name);
    EXPECT_EQ(sub.codec, old.codec);
    EXPECT_EQ(sub.channels, old.channels);
    EXPECT_EQ(sub.rate, rate);
    const std::vector<float> decoded = pcm16AsFloat(DecodedSub(rebuilt.bytes, name, index));
    ASSERT_EQ(decoded.size(), sub.frames * channels);
    const Aligned aligned = alignAndCompare(decoded, tone, channels, 3000);
    if (old.codec == cve::Codec::Vorbis) {
        EXPECT_EQ(aligned.delay, 0u);
        EXPECT_EQ(sub.frames, rate);
        const auto own = cve::vorbisEncoderSettingFor(old.vorbisSetupCrc, old.rate);
        if (own && own->rate == old.rate && own->channels == old.channels) {
            EXPECT_EQ(sub.vorbisSetupCrc, old.vorbisSetupCrc);
        } else {
            bool known = false;
            for (const cve::VorbisEncoderRun& run : cve::vorbisEncoderRuns())
                known |= run.crc == sub.vorbisSetupCrc && run.rate == rate && run.inEngineTable;
            EXPECT_TRUE(known) << std::hex << sub.vorbisSetupCrc;
        }
    } else {
        EXPECT_EQ(sub.frames, rate + aligned.delay);
    }
    EXPECT_GE(aligned.snrDb, kMinSnrDb) << "delay " << aligned.delay;
    RecordProperty("snr_db", std::to_string(aligned.snrDb));

    // The others: headers and stored bytes all, PCM of a few (the neighbours first).
    std::vector<std::size_t> decodedOthers;
    for (std::size_t k = 1; decodedOthers.size() < kDecodedOthers && k < before.subSounds.size();
         ++k) {
        for (const std::size_t i : {index + k, index - k}) {
            if (i < before.subSounds.size() && decodedOthers.size() < kDecodedOthers)
                decodedOthers.push_back(i);
        }
    }
    for (std::size_t i = 0; i < before.subSounds.size(); ++i) {
        if (i == index)
            continue;
        cve::SubSoundInfo a = before.subSounds[i];
        cve::SubSoundInfo b = after.subSounds[i];
        ASSERT_EQ(storedBytes(rebuilt.bytes, b), storedBytes(original, a)) << i;
        a.dataOffset = b.dataOffset = 0;
        EXPECT_EQ(a, b) << i;
    }
    for (const std::size_t i : decodedOthers)
        EXPECT_EQ(DecodedSub(rebuilt.bytes, name, i), DecodedSub(original, name, i)) << i;

    if (old.container == cve::Container::Bank)
        ExpectFevChunksKept(original, rebuilt.bytes, old.bankOffset,
            Fsb5End(original, old.bankOffset), Fsb5End(rebuilt.bytes, old.bankOffset));
}

INSTANTIATE_TEST_SUITE_P(Files, LossyRebuildCorpus, ::testing::ValuesIn(LossyBanks()),
    [](const ::testing::TestParamInfo<CorpusFile>& p) { return CorpusFileTestName(p.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LossyRebuildCorpus);

TEST(LossyRebuildCorpusFiles, AreThere)
{
    if (!CorpusPresent())
        GTEST_SKIP() << "skipped: no shared corpus under " << CorpusDir()
                     << ", so no real MPEG or Vorbis bank was rebuilt";
    EXPECT_FALSE(LossyBanks().empty());
}

} // namespace
