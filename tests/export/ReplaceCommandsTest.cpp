// "Replace…" and "Save bank as…" through the dialog seam: queued sounds marked in the list,
// the bank rebuilt into a new file that the engine reads back, and refusals that write
// nothing and say every reason in one box.
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "export/WavWriter.h"
#include "support/corpus.h"
#include "support/engine_helpers.h"
#include "support/fsb5_ids.h"
#include "support/save_fixture.h"
#include "support/subprocess.h"
#include "ui/ReplaceTools.h"
#include "ui/SubSoundPanel.h"

using namespace cvetest;

namespace {

class ReplaceTest : public SaveFixture {
protected:
    /// A mono 16-bit WAV of `samples` at 44.1 kHz, as an editor would save it.
    std::string Sound(const std::string& file, const std::vector<std::int16_t>& samples)
    {
        const std::string path = dir / file;
        const std::vector<unsigned char> pcm = Pcm16Bytes(samples);
        corvane::WriteWavFile(path, 1, 16, 44100.0f, pcm.data(), pcm.size());
        return path;
    }
    /// Chooses sub-sound `index` in the list and replaces it by `file` through the dialog.
    void Replace(int index, const std::string& file)
    {
        form->SubSoundList->setCurrentItem(form->SubSoundList->topLevelItem(index));
        dialogs.soundAnswers.push_back(QString::fromStdString(file));
        Click(form->ReplaceBtn);
    }
    void SaveBankAs(const std::string& target)
    {
        dialogs.saveAnswers.push_back(QString::fromStdString(target));
        Click(form->SaveBankAsBtn);
    }
    QString Mark(int index) const
    {
        const QTreeWidgetItem* item = form->SubSoundList->topLevelItem(index);
        return item ? item->text(form->Replacing->Column()) : QStringLiteral("(no such row)");
    }
    /// The PCM of every sub-sound of the bank at `path`, as the engine decodes it.
    static std::vector<std::vector<std::uint8_t>> Decoded(const std::string& path)
    {
        ScopedSystem system;
        EngineSound bank{};
        EXPECT_EQ(
            FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
        int count = 0;
        FMOD_Sound_GetNumSubSounds(bank, &count);
        std::vector<std::vector<std::uint8_t>> pcm;
        for (int i = 0; i < count; ++i) {
            EngineSound sub{};
            EXPECT_EQ(FMOD_Sound_GetSubSound(bank, i, &sub), ENGINE_OK);
            pcm.push_back(lockedBytes(sub));
        }
        FMOD_Sound_Release(bank);
        return pcm;
    }
};

TEST_F(ReplaceTest, TwoQueuedSoundsGoIntoANewBankAndTheOthersStayAsTheyWere)
{
    const std::vector<std::int16_t> kept = Ramp(400, 2);
    const std::string bankPath = Write("music.fsb",
        BuildFsb5Pcm16(
            {{"intro", 1, Ramp(300, 1)}, {"loop", 1, kept}, {"outro", 1, Ramp(200, 3)}}));
    const std::vector<unsigned char> original = ReadFileBytes(bankPath);
    Open({bankPath});
    EXPECT_FALSE(form->SaveBankAsBtn->isEnabled()) << "nothing queued yet";
    EXPECT_TRUE(form->SubSoundList->isColumnHidden(form->Replacing->Column()));

    // Two queued, the first one twice: the later file takes its place.
    const std::vector<std::int16_t> newIntro = Ramp(500, 4); // longer than the old one
    const std::vector<std::int16_t> newOutro = Ramp(150, 5);
    Replace(0, Sound("wrong.wav", Ramp(10, 9)));
    Replace(0, Sound("intro.wav", newIntro));
    Replace(2, Sound("outro.wav", newOutro));
    EXPECT_EQ(dialogs.soundTitles.last(), "Replace sub-sound 2 (outro) with");
    EXPECT_FALSE(form->SubSoundList->isColumnHidden(form->Replacing->Column()));
    EXPECT_EQ(form->SubSoundList->header()->visualIndex(form->Replacing->Column()), 1)
        << "beside the name, seen without scrolling";
    EXPECT_EQ(Mark(0), "Replaced");
    EXPECT_EQ(Mark(1), "");
    EXPECT_EQ(Mark(2), "Replaced");
    EXPECT_EQ(form->SubSoundList->topLevelItem(0)->toolTip(form->Replacing->Column()),
        QString::fromStdString("Replaced by " + (dir / "intro.wav")));
    ASSERT_TRUE(form->SaveBankAsBtn->isEnabled());

    std::filesystem::create_directories(out);
    const std::string target = out + "/music.fsb";
    SaveBankAs(target);
    EXPECT_EQ(dialogs.saveStarts, QStringList{QString::fromStdString(dir / "music.fsb")});
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Rebuilt");
    EXPECT_EQ(ReadFileBytes(bankPath), original) << "the bank itself is never touched";
    EXPECT_EQ(DirEntries(out), std::vector<std::string>{"music.fsb"}) << "and no .part left";

    const auto pcm = Decoded(target);
    ASSERT_EQ(pcm.size(), 3u);
    EXPECT_EQ(pcm[0], Pcm16Bytes(newIntro));
    EXPECT_EQ(pcm[1], Pcm16Bytes(kept));
    EXPECT_EQ(pcm[2], Pcm16Bytes(newOutro));
    // The one box: the sound that grew, which the bank's events may cut.
    ASSERT_EQ(dialogs.Texts(BoxKind::Summary).size(), 1) << dialogs.Texts().join('|').toStdString();
    const QStringList lines = dialogs.Texts(BoxKind::Summary)[0].split('\n');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith("sub-sound 0 (intro): intro.wav; longer than"))
        << lines[1].toStdString();
    EXPECT_EQ(dialogs.Texts().size(), 1);

    // The queue stays for this run: the list still says so after another bank was shown.
    form->AddFiles({QString::fromStdString(Bank("other.fsb", "x", Ramp(20, 1)))});
    form->AudioListSelectCell(FileColumn, 2);
    EXPECT_TRUE(form->SubSoundList->isColumnHidden(form->Replacing->Column()));
    EXPECT_FALSE(form->SaveBankAsBtn->isEnabled());
    form->AudioListSelectCell(FileColumn, 1);
    EXPECT_EQ(Mark(2), "Replaced");

    // Opened again (Open lists only what it is given): the bank as it is, nothing queued.
    Open({bankPath});
    EXPECT_TRUE(State.Replacements.empty());
    EXPECT_EQ(Mark(2), "");
    EXPECT_FALSE(form->SaveBankAsBtn->isEnabled());
}

TEST_F(ReplaceTest, EveryRefusalIsToldInOneBoxAndNothingIsWritten)
{
    const std::string bankPath
        = Write("voice.fsb", BuildFsb5Pcm16({{"a", 1, Ramp(100, 1)}, {"b", 1, Ramp(100, 2)}}));
    Fsb5Bank xma;
    xma.codec = fsb5::kCodecXma;
    xma.subs.push_back({"x", 8, 0, 512, Bytes(2048, 0), {}});
    const std::string xmaPath = Write("xma.fsb", buildFsb5(xma));
    const std::string notSound = Write("notes.wav", {'h', 'e', 'l', 'l', 'o'});
    const std::string good = Sound("good.wav", Ramp(100, 3));
    Open({bankPath, xmaPath});

    const struct {
        const char* what;
        int row;
        std::vector<std::pair<int, std::string>> replacements;
        std::string target;
        std::vector<QString> reasons; // each starts a line of the box, after its first
    } cases[] = {
        {"the bank itself, and a file that is no sound", 1, {{0, good}, {1, notSound}}, bankPath,
            {QString::fromStdString(bankPath + " is the bank itself"),
                QStringLiteral("sub-sound 1 (b): ")}},
        {"a codec that cannot be encoded here", 2, {{0, good}}, out + "/xma.fsb",
            {QStringLiteral("sub-sound 0 (x): new audio cannot be encoded as XMA here")}},
        // The sound that could not be read replaced by one that can: only the folder is left.
        {"a folder", 1, {{1, good}}, out, {QString::fromStdString(out + " is a folder.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.boxes.clear();
        form->AudioListSelectCell(FileColumn, c.row);
        for (const auto& [index, file] : c.replacements)
            Replace(index, file);
        const std::vector<unsigned char> before = ReadFileBytes(c.row == 1 ? bankPath : xmaPath);
        SaveBankAs(c.target);
        EXPECT_EQ(ReadFileBytes(c.row == 1 ? bankPath : xmaPath), before);
        EXPECT_TRUE(DirEntries(out).empty()) << "nothing written, not even a .part";
        EXPECT_EQ(form->CellText(StatusColumn, c.row), "Failed");
        ASSERT_EQ(dialogs.Texts().size(), 1) << dialogs.Texts().join('|').toStdString();
        const QStringList lines = dialogs.Texts()[0].split('\n');
        ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.reasons.size() + 1));
        EXPECT_TRUE(lines[0].endsWith("was not rebuilt; nothing was written."))
            << lines[0].toStdString();
        for (std::size_t k = 0; k < c.reasons.size(); ++k)
            EXPECT_TRUE(lines[static_cast<qsizetype>(k + 1)].startsWith(c.reasons[k]))
                << lines[static_cast<qsizetype>(k + 1)].toStdString();
    }
}

TEST_F(ReplaceTest, KeepTheBanksSoundTakesAQueuedReplacementBack)
{
    Open({Write("three.fsb",
        BuildFsb5Pcm16({{"a", 1, Ramp(10, 1)}, {"b", 1, Ramp(10, 2)}, {"c", 1, Ramp(10, 3)}}))});
    const std::string sound = Sound("new.wav", Ramp(10, 4));
    Replace(0, sound);
    Replace(2, sound);
    const auto keep = [&](int index) {
        form->SubSoundList->setCurrentItem(form->SubSoundList->topLevelItem(index));
        QMenu menu;
        form->Replacing->AddMenuItems(menu);
        QAction* item = menu.actions().at(1);
        EXPECT_EQ(item->text(), "Keep the bank's sound");
        const bool enabled = item->isEnabled();
        item->trigger();
        return enabled;
    };
    EXPECT_FALSE(keep(1)) << "not replaced: nothing to keep";
    EXPECT_TRUE(keep(0));
    EXPECT_EQ(Mark(0), "");
    EXPECT_EQ(Mark(2), "Replaced");
    EXPECT_TRUE(form->SaveBankAsBtn->isEnabled());
    EXPECT_TRUE(keep(2));
    EXPECT_FALSE(form->SaveBankAsBtn->isEnabled());
    EXPECT_TRUE(form->SubSoundList->isColumnHidden(form->Replacing->Column()));
}

TEST_F(ReplaceTest, ReplaceAsksForOneChosenSubSound)
{
    Open({Write("two.fsb", BuildFsb5Pcm16({{"a", 1, Ramp(10, 1)}, {"b", 1, Ramp(10, 2)}}))});
    Click(form->ReplaceBtn);
    form->SubSoundList->selectAll();
    Click(form->ReplaceBtn);
    EXPECT_EQ(dialogs.Texts(BoxKind::Error),
        (QStringList{"Choose the sub-sound to replace in the list first.",
            "Replace… takes one sub-sound at a time: choose only the one to replace."}));
    EXPECT_TRUE(dialogs.soundTitles.isEmpty());
    // A cancelled file dialog queues nothing.
    form->SubSoundList->setCurrentItem(form->SubSoundList->topLevelItem(1));
    Click(form->ReplaceBtn);
    EXPECT_EQ(dialogs.soundTitles.size(), 1);
    EXPECT_FALSE(form->SaveBankAsBtn->isEnabled());
    EXPECT_TRUE(State.Replacements.empty() || State.Replacements.begin()->second.empty());
}

// A real FSB4 bank of mono and stereo PCM16 at two rates; the new sounds at 44.1 kHz mono,
// so the 22.05 kHz mono sub-sound's is resampled and the 44.1 kHz stereo one's doubled. The window
// writes what the command line writes.
using ReplaceCorpusTest = ReplaceTest;

TEST_F(ReplaceCorpusTest, TheWindowWritesTheBankTheCommandLineWrites)
{
    const std::string bankPath = CorpusDir() + "/files/ns2lua_common.fsb";
    if (!std::filesystem::is_regular_file(bankPath))
        GTEST_SKIP() << "no corpus bank at " << bankPath;
    const std::string first = Sound("first.wav", Ramp(3000, 1));
    const std::string last = Sound("last.wav", Ramp(800, 2));
    Open({bankPath});
    Replace(2, last);
    Replace(0, first);
    const std::string window = dir / "window.fsb";
    SaveBankAs(window);
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Rebuilt");
    EXPECT_EQ(dialogs.Texts(BoxKind::Summary).size(), 1) << "says what was converted";

    const ProcessResult cli = RunProcess(CORVANE_EXTRACT_EXE,
        {"--replace", "0=" + first, "--replace", "2=" + last, "-o", out, bankPath}, "");
    ASSERT_EQ(cli.status, 0) << cli.out << cli.err;
    const std::vector<unsigned char> written = ReadFileBytes(window);
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(written == ReadFileBytes(out + "/ns2lua_common.fsb"));
    const auto pcm = Decoded(window);
    ASSERT_EQ(pcm.size(), 3u);
    std::vector<std::int16_t> both; // the sub-sound is 44.1 kHz stereo: mono to each channel
    for (const std::int16_t v : Ramp(800, 2))
        both.insert(both.end(), {v, v});
    EXPECT_EQ(pcm[2], Pcm16Bytes(both));
}

} // namespace
