// The window's saves shared among worker threads, without the window: the hand-out, the
// names claimed in list order whichever worker is faster, and stopping. Also run under the
// thread sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "export/NameClaims.h"
#include "export/SaveWorkers.h"
#include "support/corpus.h"
#include "support/pcm_banks.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

using namespace cvetest;
using corvane::SaveOutcome;

namespace {

using Stage = SaveOutcome::Stage;

TEST(SaveWorkersTest, EveryItemIsHandedOutExactlyOnce)
{
    const struct {
        unsigned workers;
        std::size_t count;
    } cases[] = {{1, 0}, {1, 5}, {3, 1}, {4, 100}, {8, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.count));
        std::vector<std::atomic<int>> taken(c.count);
        std::atomic<unsigned> highestWorker{0};
        const std::atomic<bool> stop{false};
        corvane::ShareOut(c.workers, c.count, stop, [&](unsigned worker, std::size_t item) {
            taken[item].fetch_add(1);
            unsigned seen = highestWorker.load();
            while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) { }
        });
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(taken[i].load(), 1) << "item " << i;
        EXPECT_LT(highestWorker.load(), c.workers);
    }
}

TEST(SaveWorkersTest, NoItemIsTakenOnceStopped)
{
    constexpr unsigned workers = 4;
    constexpr std::size_t stopAt = 10;
    std::vector<std::atomic<int>> taken(1000);
    std::atomic<bool> stop{false};
    corvane::ShareOut(workers, taken.size(), stop, [&](unsigned, std::size_t item) {
        taken[item].fetch_add(1);
        if (item == stopAt)
            stop.store(true);
    });
    // In increasing order: all before the stop were taken, and each worker took at most one
    // more after it, which it had in hand already.
    for (std::size_t i = 0; i <= stopAt; ++i)
        EXPECT_EQ(taken[i].load(), 1) << i;
    for (std::size_t i = stopAt + workers + 1; i < taken.size(); ++i)
        ASSERT_EQ(taken[i].load(), 0) << i;
}

TEST(SaveWorkersTest, TheWorkersAreTheCoresAtMostOnePerFile)
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(corvane::SaveWorkerCount(0), 1u);
    EXPECT_EQ(corvane::SaveWorkerCount(1), 1u);
    EXPECT_EQ(corvane::SaveWorkerCount(100000), cores);
    EXPECT_EQ(corvane::SaveWorkerCount(2), std::min(2u, cores));
}

std::vector<EngineSystem> Systems(unsigned count)
{
    std::vector<EngineSystem> systems(count);
    for (EngineSystem& system : systems)
        EXPECT_EQ(FMOD_System_Create(&system), ENGINE_OK);
    return systems;
}

struct Saved {
    std::vector<SaveOutcome> outcomes;
    std::size_t finished = 0;
};

Saved SaveWith(unsigned workers, const std::vector<corvane::SaveItem>& items,
    const std::string& folder, corvane::ExportFormat format = corvane::ExportFormat::Wav)
{
    std::filesystem::create_directories(folder);
    corvane::NameClaims claims;
    const std::atomic<bool> stop{false};
    std::atomic<std::size_t> finished{0};
    Saved saved;
    saved.outcomes = corvane::SaveShared(
        items, folder + "/", format, claims, Systems(workers), stop, finished);
    saved.finished = finished.load();
    return saved;
}

/// The two folders hold files of the same names and bytes; how many.
std::size_t ExpectSameFiles(const std::string& folder, const std::string& expected)
{
    const std::vector<std::string> names = DirEntries(folder);
    EXPECT_EQ(names, DirEntries(expected));
    for (const std::string& name : names)
        EXPECT_TRUE(ReadFileBytes(folder + "/" + name) == ReadFileBytes(expected + "/" + name))
            << name << " differs";
    return names.size();
}

std::vector<corvane::SaveItem> AllOf(const std::string& bank, int count)
{
    std::vector<corvane::SaveItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back({bank, i});
    return items;
}

void ExpectSameOutcomes(const std::vector<SaveOutcome>& a, const std::vector<SaveOutcome>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(a[i].stage, b[i].stage);
        EXPECT_EQ(a[i].fileName, b[i].fileName);
        EXPECT_EQ(a[i].damage, b[i].damage);
        EXPECT_EQ(a[i].error.empty(), b[i].error.empty());
        EXPECT_EQ(a[i].checked, b[i].checked);
    }
}

// Names that repeat (also as "x" and "x.wav"), one that leads out of the folder and a
// damaged last one: whichever worker is faster, the names and the bytes are those of the
// save of one after the other.
TEST(SaveWorkersTest, ManyWorkersWriteTheNamesAndBytesOfOne)
{
    TempDir dir;
    const char* names[] = {"a", "b", "a", "a.wav", "../up", "b", "a"};
    std::vector<Fsb5PcmSound> sounds;
    for (int i = 0; i < 40; ++i)
        sounds.push_back({names[i % std::size(names)], 1 + i % 2, Ramp(200 + 50 * i, i)});
    std::vector<unsigned char> bytes = BuildFsb5Pcm16(sounds);
    bytes.resize(bytes.size() - 100); // the last sub-sound loses 50 frames
    const std::string bank = dir.write("repeats.fsb", bytes);
    const std::vector<corvane::SaveItem> items = AllOf(bank, 40);

    const Saved one = SaveWith(1, items, dir / "one");
    const Saved many = SaveWith(6, items, dir / "many");
    ExpectSameOutcomes(many.outcomes, one.outcomes);
    ExpectSameFiles(dir / "many", dir / "one");
    EXPECT_EQ(many.finished, items.size());

    // Each file holds its own sub-sound, under the name the unique-name rule gives in order.
    corvane::NameClaims claims;
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        const SaveOutcome& o = many.outcomes[i];
        const std::string name = names[i % std::size(names)];
        if (name == "../up") {
            EXPECT_EQ(o.stage, Stage::Failed);
            EXPECT_FALSE(o.error.empty());
            EXPECT_EQ(o.fileName, "");
            continue;
        }
        EXPECT_EQ(o.stage, Stage::Written);
        EXPECT_EQ(o.fileName, claims.Claim(name, static_cast<int>(i)));
        std::vector<unsigned char> expected = Pcm16Bytes(sounds[i].samples);
        if (i + 1 == items.size()) {
            const std::size_t frames = sounds[i].samples.size() / 2; // stereo
            EXPECT_EQ(o.damage,
                "data holds " + std::to_string(frames - 25) + " of " + std::to_string(frames)
                    + " frames");
            expected.resize(expected.size() - 100);
        }
        EXPECT_EQ(WavData(dir / "many/" + o.fileName), expected);
    }
}

// Save All's shape: one item for each of several banks, a bank that does not open among them.
TEST(SaveWorkersTest, ItemsOfSeveralBanksAreNamedInListOrder)
{
    TempDir dir;
    std::vector<corvane::SaveItem> items;
    for (int i = 0; i < 24; ++i) {
        const std::string bank = "b" + std::to_string(i) + ".fsb";
        if (i == 1) {
            items.push_back({dir / "missing.fsb", 0});
            continue;
        }
        const char* name = i % 3 == 1 ? "other" : "same";
        items.push_back({dir.write(bank, BuildFsb5Pcm16({{name, 1, Ramp(30 + i, i)}})), 0});
    }
    const Saved saved = SaveWith(5, items, dir / "out");
    ASSERT_EQ(saved.outcomes.size(), items.size());
    EXPECT_EQ(saved.outcomes[1].stage, Stage::Failed);
    EXPECT_EQ(saved.outcomes[1].opened, ENGINE_ERR_FILE_NOT_FOUND);
    EXPECT_EQ(DirEntries(dir / "out").size(), items.size() - 1);
    corvane::NameClaims claims;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i == 1)
            continue;
        SCOPED_TRACE("bank " + std::to_string(i));
        const std::string file = claims.Claim(i % 3 == 1 ? "other" : "same", 0);
        EXPECT_EQ(saved.outcomes[i].fileName, file);
        EXPECT_EQ(WavData(dir / "out/" + file),
            Pcm16Bytes(Ramp(30 + static_cast<int>(i), static_cast<int>(i))));
    }
}

TEST(SaveWorkersTest, AStoppedSaveLeavesTheRestUndoneAndNoPartFile)
{
    TempDir dir;
    std::vector<Fsb5PcmSound> sounds;
    for (int i = 0; i < 30; ++i)
        sounds.push_back({"s" + std::to_string(i), 1, Ramp(3000, i)});
    const std::string bank = dir.write("many.fsb", BuildFsb5Pcm16(sounds));
    const std::string out = dir / "out";
    std::filesystem::create_directories(out);

    // The stop comes as item 5 is about to be written, as Cancel would: its file is made and
    // left at its first piece, and the workers take nothing more.
    std::atomic<bool> stop{false};
    corvane::SetBeforeWriteForTesting([&](std::size_t item) {
        if (item == 5)
            stop.store(true);
    });
    corvane::NameClaims claims;
    std::atomic<std::size_t> finished{0};
    const std::vector<SaveOutcome> outcomes = corvane::SaveShared(
        AllOf(bank, 30), out + "/", corvane::ExportFormat::Wav, claims, Systems(4), stop, finished);
    corvane::SetBeforeWriteForTesting({});

    std::set<std::string> written;
    for (const SaveOutcome& o : outcomes) {
        EXPECT_NE(o.stage, Stage::Failed);
        if (o.stage == Stage::Written)
            written.insert(o.fileName);
    }
    EXPECT_EQ(outcomes[5].stage, Stage::NotDone);
    EXPECT_EQ(outcomes[29].stage, Stage::NotDone);
    EXPECT_EQ(finished.load(), written.size());
    const std::vector<std::string> files = DirEntries(out);
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), written)
        << "only whole files, no temporary one";
}

// The real Vorbis bank of the second corpus, its 167 sub-sounds decoded on every core and
// written as WAV and as FLAC: the bytes of one worker's save. (Its Ogg files as stored each
// get a random stream serial number, so no two saves of them are the same bytes.)
TEST(SaveWorkersCorpusTest, ARealBankOnEveryCoreGivesTheFilesOfOneWorker)
{
    const std::string bank = CorpusDir("corpus-2")
        + "/files/bleach_Assets__Plugins__FMOD_Banks__Desktop__VO.assets.bank";
    if (!std::filesystem::is_regular_file(bank))
        GTEST_SKIP() << "no shared corpus bank at " << bank;
    for (const corvane::ExportFormat format :
        {corvane::ExportFormat::Wav, corvane::ExportFormat::Flac}) {
        SCOPED_TRACE(format == corvane::ExportFormat::Wav ? "WAV" : "FLAC");
        TempDir dir;
        const std::vector<corvane::SaveItem> items = AllOf(bank, 167);
        const Saved one = SaveWith(1, items, dir / "one", format);
        const Saved many = SaveWith(8, items, dir / "many", format);
        ExpectSameOutcomes(many.outcomes, one.outcomes);
        EXPECT_EQ(ExpectSameFiles(dir / "many", dir / "one"), 167u);
    }
}

} // namespace
