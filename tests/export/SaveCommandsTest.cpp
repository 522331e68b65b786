// The Save and Save All commands with preset folder answers, over banks made here.
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QApplication>
#include <QProgressDialog>
#include <QTreeWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "export/ExtractSound.h"
#include "export/NameClaims.h"
#include "export/NameText.h"
#include "export/SaveWorkers.h"
#include "export/WavWriter.h"
#include "soundengine/testing.h"
#include "support/fsb5_ids.h"
#include "support/pcm_banks.h"
#include "support/save_fixture.h"
#include "support/temp_dir.h"
#include "support/tiny_disk.h"
#include "support/wav_file.h"

using cvetest::BoxKind;
using namespace cvetest;

namespace {

// The title expected on every folder dialog of the save commands; tests compare the recorded
// titles against it.
const QString FolderTitle = QStringLiteral("Select a directory to save");

using SaveTest = cvetest::SaveFixture;

/// Holds each worker of a save before it writes a file after the first `free` ones, until
/// Let() (or 20 s): a save still busy when Cancel is pressed, however fast the machine.
class HeldWorkers {
public:
    // Installs a hook that save workers call with an item's index before writing it. Items below
    // `free` pass straight through. Later ones block until Let() sets go_ or 20 seconds pass, so a
    // stuck test still ends.
    explicit HeldWorkers(std::size_t free)
    {
        corvane::SetBeforeWriteForTesting([this, free](std::size_t item) {
            if (item < free)
                return;
            std::unique_lock lock(mutex_);
            // The predicate form rechecks go_ under the lock, so a Let() that ran before this
            // worker arrived is not missed and a spurious wakeup does not release it.
            let_.wait_for(lock, std::chrono::seconds(20), [&] { return go_; });
        });
    }
    // Releases any worker still held before the hook is removed, so none is left waiting out the
    // 20 s inside a hook that refers to this object.
    ~HeldWorkers()
    {
        Let();
        corvane::SetBeforeWriteForTesting({});
    }
    // Not copyable, because the installed hook holds the address of this object.
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;

    // go_ is set under the mutex before notifying, so a waiter checking the predicate cannot miss
    // it.
    void Let()
    {
        const std::lock_guard lock(mutex_);
        go_ = true;
        let_.notify_all();
    }
    // Lets a watcher press Cancel only once, and lets the test check afterwards that Cancel was
    // reached.
    bool Released() const
    {
        const std::lock_guard lock(mutex_);
        return go_;
    }

private:
    // mutable so that the const Released() can lock it.
    mutable std::mutex mutex_;
    std::condition_variable let_;
    bool go_ = false;
};

// With no bank chosen, Save falls back to the first listed bank. One folder dialog opens and no
// box appears. The file takes the sub-sound's name, and only row 1 is marked.
TEST_F(SaveTest, SaveBeforeAnySelectionSavesTheFirstFile)
{
    Open({Bank("a.fsb", "first.wav", Ramp(100, 1)), Bank("b.fsb", "second", Ramp(50, 2))});
    // Rows in the list are counted from 1, so 0 here means no bank is chosen.
    ASSERT_EQ(State.SelectedRow, 0);
    AnswerFolder(out);
    form->SaveBtnClick();
    EXPECT_EQ(dialogs.folderTitles, QStringList{FolderTitle});
    EXPECT_EQ(dialogs.Texts(), QStringList{});
    EXPECT_EQ(DirEntries(out), std::vector<std::string>{"first.wav"});
    EXPECT_EQ(WavData(out + "/first.wav"), Pcm16Bytes(Ramp(100, 1)));
    EXPECT_EQ(form->CellText(NameColumn, 1), "first.wav");
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
    EXPECT_EQ(form->CellText(StatusColumn, 2), "");
}

TEST_F(SaveTest, SelectedRowIsSavedUnderTheExactName)
{
    Open({Bank("a.fsb", "one.wav", Ramp(10, 1)), Bank("b.fsb", "no extension", Ramp(20, 2)),
        Bank("c.fsb", "shot.WAV.bak", Ramp(30, 3))});
    // Each row is saved on its own with its own folder answer. A name without an extension and one
    // ending in ".bak" are written as they stand, with no ".wav" added.
    for (int row : {2, 3}) {
        form->AudioListSelectCell(0, row);
        AnswerFolder(out);
        form->SaveBtnClick();
    }
    EXPECT_EQ(DirEntries(out), (std::vector<std::string>{"no extension", "shot.WAV.bak"}));
    EXPECT_EQ(WavData(out + "/shot.WAV.bak"), Pcm16Bytes(Ramp(30, 3)));
    EXPECT_EQ(form->CellText(StatusColumn, 1), "");
    EXPECT_EQ(form->CellText(StatusColumn, 2), "Saved");
    EXPECT_EQ(form->CellText(NameColumn, 3), "shot.WAV.bak");
}

// With an empty list, a cancelled folder dialog shows no box. Once a folder is chosen, Save
// reports code 11 and Save All reports code 12. Four dialogs open in all.
TEST_F(SaveTest, NothingListedShowsTheBoxOnlyAfterTheFolderWasChosen)
{
    // No folder answer is queued, so the dialog counts as cancelled.
    form->SaveBtnClick(); // cancelled: no box
    form->SaveAllBtnClick();
    EXPECT_EQ(dialogs.Texts(), QStringList{});
    AnswerFolder(out);
    form->SaveBtnClick();
    AnswerFolder(out);
    form->SaveAllBtnClick();
    ASSERT_EQ(dialogs.boxes.size(), 2u);
    EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(dialogs.boxes[0].text, "Not Loaded file. Error code: 11.");
    EXPECT_EQ(dialogs.boxes[1].kind, BoxKind::Error);
    EXPECT_EQ(dialogs.boxes[1].text, "Not Loaded file. Error code: 12.");
    EXPECT_EQ(dialogs.folderTitles, QStringList(4, FolderTitle));
    EXPECT_TRUE(DirEntries(out).empty());
}

// A cancelled Save or Save All leaves playback running and row 1 still shown as Playing.
TEST_F(SaveTest, CancellingTheFolderDialogDoesNothing)
{
    Open({Bank("a.fsb", "x", Ramp(10, 1))});
    form->AudioListSelectCell(0, 1);
    form->PlayBtnClick();
    ASSERT_TRUE(State.Playing);
    const QStringList boxesBefore = dialogs.Texts();
    form->SaveBtnClick();
    form->SaveAllBtnClick();
    EXPECT_TRUE(State.Playing) << "cancelling stopped the playback";
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Playing");
    EXPECT_EQ(dialogs.Texts(), boxesBefore);
    EXPECT_TRUE(DirEntries(out).empty());
}

// Saving another row first stops playback and its timer, and clears row 1's Playing status. Only
// the saved row gets Saved.
TEST_F(SaveTest, SaveWhilePlayingStopsClearsStatusAndMarksOnlyTheSavedRow)
{
    Open({Bank("a.fsb", "playing", Ramp(4000, 1)), Bank("b.fsb", "saved", Ramp(10, 2))});
    form->AudioListSelectCell(0, 1);
    form->PlayBtnClick();
    ASSERT_TRUE(State.Playing);
    ASSERT_EQ(form->CellText(StatusColumn, 1), "Playing");
    form->AudioListSelectCell(0, 2);
    AnswerFolder(out);
    form->SaveBtnClick();
    EXPECT_FALSE(State.Playing);
    EXPECT_FALSE(form->PlayTimer->isActive());
    EXPECT_EQ(form->CellText(StatusColumn, 1), "");
    EXPECT_EQ(form->CellText(StatusColumn, 2), "Saved");
    EXPECT_EQ(form->CellText(NameColumn, 2), "saved");
}

// Each name that would leave the folder is tried alone with Save, then behind a good bank with
// Save, then with Save All.
TEST_F(SaveTest, HostileNamesNeverWriteOutsideTheFolder)
{
    const std::string longName(255, 'n');
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"../x", false},
        {"/tmp/corvane-hostile-absolute", false},
        {"a/b", false},
        {"..", false},
        {".", false},
        {longName, true},
        {"bytes \xff\xfe\x80 not utf-8", true},
    };
    // The good bank is built once for every case. Each hostile bank gets a new file name through
    // n, so the summary line can name it.
    const std::string good = Bank("good.fsb", "good", Ramp(10, 9));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is emptied for each case, so DirEntries sees only this case's files.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        dialogs.boxes.clear();
        const std::string hostile
            = Bank("hostile" + std::to_string(n++) + ".fsb", c.name, Ramp(10, 1));

        // Alone, the fallback fails as well: the application's box names the file.
        Open({hostile});
        form->AudioListSelectCell(0, 1);
        AnswerFolder(out);
        Click(form->SaveBtn);
        // A plain name is written under its UTF-8 form, so bytes that are not UTF-8 still give one
        // file inside the folder.
        if (c.plain) {
            EXPECT_EQ(dialogs.Texts(), QStringList{});
            EXPECT_EQ(DirEntries(out), std::vector<std::string>{corvane::NameAsUtf8(c.name)});
            EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
            continue;
        }
        // A refused name gives one Exception box whose text begins with the folder and a
        // separator, the same wording as a file that cannot be created.
        ASSERT_EQ(dialogs.boxes.size(), 1u);
        EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Exception);
        EXPECT_TRUE(dialogs.boxes[0].text.startsWith(
            "Cannot create file \"" + QString::fromStdString(out) + "/"))
            << dialogs.boxes[0].text.toStdString();
        EXPECT_EQ(form->CellText(StatusColumn, 1), "Failed");

        // Behind a good bank, Save takes its fallback to row 1 and says so; Save All saves
        // the good bank and tells about the other.
        const QString file = QString::fromStdString("hostile" + std::to_string(n - 1) + ".fsb");
        dialogs.boxes.clear();
        Open({good, hostile});
        form->AudioListSelectCell(0, 2);
        AnswerFolder(out);
        // Row 2 is chosen but fails, so Save falls back to row 1 and saves the good bank. One
        // Summary box gives the counts and the fallback, then one Failed line.
        Click(form->SaveBtn);
        ASSERT_EQ(dialogs.Texts().size(), 1);
        QStringList lines = dialogs.Texts()[0].split('\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0],
            "Saved 1 of 2 banks; 1 failed. The first listed bank, good.fsb, was saved in its "
            "place.");
        EXPECT_TRUE(lines[1].startsWith("Failed: " + file + ": ")) << lines[1].toStdString();
        EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Summary);
        dialogs.boxes.clear();
        AnswerFolder(out);
        Click(form->SaveAllBtn);
        ASSERT_EQ(dialogs.Texts().size(), 1);
        lines = dialogs.Texts()[0].split('\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "Saved 1 of 2 banks; 1 failed.");
        EXPECT_TRUE(lines[1].startsWith("Failed: " + file + ": ")) << lines[1].toStdString();
        EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
        EXPECT_EQ(form->CellText(StatusColumn, 2), "Failed");
        // A failed row's name cell stays empty.
        EXPECT_EQ(form->CellText(NameColumn, 2), "");

        // Only the good bank's file exists, and the work directory still holds nothing but out. So
        // "../x" wrote nothing beside the folder, and the absolute name wrote nothing under /tmp.
        EXPECT_EQ(DirEntries(out), std::vector<std::string>{"good"});
        EXPECT_EQ(DirEntries(dir / "work"), std::vector<std::string>{"out"});
        EXPECT_FALSE(std::filesystem::exists("/tmp/corvane-hostile-absolute"));
    }
}

TEST_F(SaveTest, ABankTheEngineCannotOpenWritesNothingAndKeepsAnOlderFile)
{
    Open({Bank("a.fsb", "older.wav", Ramp(64, 1))});
    AnswerFolder(out);
    form->SaveBtnClick();
    const auto before = ReadFileBytes(out + "/older.wav");
    // A 44-byte WAV header plus 64 mono 16-bit frames of 2 bytes each gives 172 bytes.
    ASSERT_EQ(before.size(), 44u + 128u);

    // The name buffer still holds "older.wav" when these fail to open.
    const std::string garbage = dir / "garbage.fsb";
    WriteBytes(garbage, std::vector<unsigned char>(200, 0x5A));
    // Both a bank of filler bytes and a path that does not exist must fail. Each gives a single
    // Result box starting "Error:" and leaves older.wav byte for byte.
    for (const std::string& bad : {garbage, dir / "missing.fsb"}) {
        SCOPED_TRACE(bad);
        dialogs.boxes.clear();
        Open({bad});
        AnswerFolder(out);
        Click(form->SaveBtn);
        ASSERT_FALSE(dialogs.boxes.empty());
        for (const auto& box : dialogs.boxes)
            EXPECT_EQ(box.kind, BoxKind::Result) << box.text.toStdString();
        EXPECT_TRUE(dialogs.boxes[0].text.startsWith("Error:"))
            << dialogs.boxes[0].text.toStdString();
        // A second box would mean the extraction went on after its first failure.
        EXPECT_EQ(dialogs.boxes.size(), 1u) << "the first failure ends the extraction";
        EXPECT_EQ(ReadFileBytes(out + "/older.wav"), before);
        EXPECT_EQ(DirEntries(out), std::vector<std::string>{"older.wav"});
        EXPECT_EQ(form->CellText(StatusColumn, 1), "Failed");
        EXPECT_EQ(form->CellText(NameColumn, 1), "");
    }
}

TEST_F(SaveTest, UnsupportedCodecWritesNothing)
{
    // A bank whose codec the engine does not decode (FSB5 codec id 17, Opus).
    cvetest::Fsb5Bank bank;
    bank.codec = fsb5::kCodecOpus;
    cvetest::Fsb5Sub sub;
    sub.name = "unsupported";
    sub.frames = 64;
    sub.data.assign(64, 0x11);
    bank.subs.push_back(sub);
    const std::string path = dir / "opus.fsb";
    WriteBytes(path, cvetest::buildFsb5(bank));
    Open({path});
    AnswerFolder(out);
    Click(form->SaveBtn);
    // The Result text joins "Error:" and the message with no space between them.
    EXPECT_TRUE(dialogs.Texts(BoxKind::Result).contains("Error:Unsupported file or audio format."))
        << dialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(DirEntries(out).empty());
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Failed");
}

TEST_F(SaveTest, FullDiskLeavesNoFileAndNoSaved)
{
    // A small disk that cannot hold the 120 000 bytes of PCM; where it cannot be mounted, the case
    // is skipped.
    TinyDisk disk(64);
    if (!disk.Mounted())
        GTEST_SKIP() << "full-disk case not run: " << disk.Reason();
    Open({Bank("big.fsb", "big.wav", Ramp(60000, 1))}); // 120 000 bytes of PCM
    AnswerFolder(disk.Dir());
    Click(form->SaveBtn);
    // The failed write gives one Exception box naming the quoted path and the system text for
    // ENOSPC. No file, whole or partial, is left behind.
    ASSERT_EQ(dialogs.boxes.size(), 1u) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Exception);
    const QString text = dialogs.boxes[0].text;
    EXPECT_TRUE(text.contains(QString::fromStdString("\"" + disk.Dir() + "/big.wav\"")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))) << text.toStdString();
    EXPECT_TRUE(DirEntries(disk.Dir()).empty());
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Failed");
}

// Rows 1 and 3 share the name "same". The later bank gets "same-0", as NameClaims::Claim(name, 0)
// gives, rather than replacing the first file. Its Name cell still shows "same".
TEST_F(SaveTest, SaveAllNeverReplacesAFileItWroteItself)
{
    // Two builds of one game hold a sub-sound of the same name: two files, as the command
    // line writes them.
    Open({Bank("a.fsb", "same", Ramp(10, 1)), Bank("b.fsb", "other.wav", Ramp(20, 2), 2),
        Bank("c.fsb", "same", Ramp(30, 3))});
    AnswerFolder(out);
    form->SaveAllBtnClick();
    EXPECT_EQ(dialogs.Texts(), QStringList{});
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(form->CellText(StatusColumn, row), "Saved") << row;
    EXPECT_EQ(DirEntries(out), (std::vector<std::string>{"other.wav", "same", "same-0"}));
    EXPECT_EQ(WavData(out + "/same"), Pcm16Bytes(Ramp(10, 1)));
    EXPECT_EQ(WavData(out + "/same-0"), Pcm16Bytes(Ramp(30, 3)));
    EXPECT_EQ(form->CellText(NameColumn, 3), "same");

    // A file that was there before the command is replaced, as before.
    AnswerFolder(out);
    // A second Save All replaces the files already there, so it writes no further suffixed names.
    form->SaveAllBtnClick();
    EXPECT_EQ(DirEntries(out), (std::vector<std::string>{"other.wav", "same", "same-0"}));
}

TEST_F(SaveTest, SaveAllGathersTheReportsAndNamesEachFailureWithItsReason)
{
    const std::string folder = dir / "a folder.fsb";
    std::filesystem::create_directory(folder);
    const std::string empty = dir / "empty.fsb";
    WriteBytes(empty, {});
    // Seven rows: two good banks, a name that leaves the folder, two missing paths, a folder and
    // an empty file.
    Open({Bank("a.fsb", "a", Ramp(10, 1)), Bank("hostile.fsb", "../x", Ramp(10, 2)),
        Bank("c.fsb", "c", Ramp(10, 3)), dir / "m1.fsb", dir / "m2.fsb", folder, empty});
    AnswerFolder(out);
    Click(form->SaveAllBtn);
    ASSERT_EQ(dialogs.boxes.size(), 1u)
        << "no box before the account: " << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Summary);
    const QStringList lines = dialogs.boxes[0].text.split('\n');
    // A header line plus one line for each of the five failures, in list order, each with its
    // reason.
    ASSERT_EQ(lines.size(), 6) << dialogs.boxes[0].text.toStdString();
    EXPECT_EQ(lines[0], "Saved 2 of 7 banks; 5 failed.");
    EXPECT_TRUE(lines[1].startsWith("Failed: hostile.fsb: ")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "Failed: m1.fsb: File not found.");
    EXPECT_EQ(lines[3], "Failed: m2.fsb: File not found.");
    EXPECT_EQ(lines[4], "Failed: a folder.fsb: The path is a folder, not a file.");
    EXPECT_EQ(lines[5], "Failed: empty.fsb: The file is empty.");
    EXPECT_EQ(DirEntries(out), (std::vector<std::string>{"a", "c"}));
    // The row statuses agree with the summary: only the two good banks are Saved.
    const char* statuses[] = {"Saved", "Failed", "Saved", "Failed", "Failed", "Failed", "Failed"};
    for (int row = 1; row <= 7; ++row)
        EXPECT_EQ(form->CellText(StatusColumn, row), statuses[row - 1]) << row;

    // A single Save still tells at once, in the words of what happened.
    for (const auto& [bank, text] : {std::pair{folder, "Error:The path is a folder, not a file."},
             std::pair{empty, "Error:The file is empty."}}) {
        dialogs.boxes.clear();
        Open({bank});
        AnswerFolder(out);
        Click(form->SaveBtn);
        EXPECT_EQ(dialogs.Texts(), QStringList{text});
    }
}

TEST_F(SaveTest, ATruncatedBankIsSavedAsFarAsItsDataGoesAndMarkedDamaged)
{
    const std::vector<std::int16_t> samples = Ramp(4000, 1);
    std::vector<unsigned char> bytes = BuildFsb5Pcm16({{"cut", 1, samples}});
    // Ramp(4000) of mono 16-bit audio is 8000 bytes. Keeping 3000 leaves 1500 frames, since 3000 /
    // 2 = 1500. The resize drops the last 8000 bytes and adds back 3000, which holds only because
    // the PCM ends the bank.
    const std::size_t kept = 3000; // of 8000 PCM bytes
    bytes.resize(bytes.size() - samples.size() * 2 + kept);
    const std::string cut = dir / "cut.fsb";
    WriteBytes(cut, bytes);
    Open({Bank("whole.fsb", "whole", Ramp(10, 2)), cut});
    AnswerFolder(out);
    Click(form->SaveAllBtn);
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
    EXPECT_EQ(form->CellText(StatusColumn, 2), "Damaged");
    EXPECT_EQ(form->CellText(NameColumn, 2), "cut");
    const QString damage = form->CellToolTip(StatusColumn, 2);
    // The tooltip carries the numbers worked out above: 1500 of 4000 frames.
    EXPECT_EQ(damage, "data holds 1500 of 4000 frames");
    // The WAV data is exactly the 3000 bytes that were kept.
    EXPECT_EQ(WavData(out + "/cut").size(), kept);
    // A damaged bank is counted apart from saved ones: "Saved 1 of 2" counts only the whole bank.
    EXPECT_EQ(dialogs.Texts(BoxKind::Summary),
        QStringList{"Saved 1 of 2 banks; 1 damaged, saved as far as the data goes.\nDamaged: "
                    "cut.fsb: "
            + damage});

    // Alone, Save marks it too, and never "Saved".
    dialogs.boxes.clear();
    // Saved alone, the cut bank is still marked Damaged, never Saved.
    form->AudioListSelectCell(0, 2);
    AnswerFolder(out);
    Click(form->SaveBtn);
    EXPECT_EQ(form->CellText(StatusColumn, 2), "Damaged");
}

// "Save all sub-sounds…" opens the bank once for all of them: a sub-sound that fails leaves
// it open for the next ones, a damaged one is told, and each file is the one Save of that
// sub-sound alone writes.
TEST_F(SaveTest, SaveAllSubSoundsGoesOnPastAFailureAndWritesWhatSaveOfEachWrites)
{
    const std::vector<std::int16_t> tail = Ramp(4000, 4);
    // "one" appears twice (mono at index 0, stereo at index 2). "../up" must fail, and "cut" is
    // cut to 1500 frames in the same way as above.
    std::vector<unsigned char> bytes = BuildFsb5Pcm16({{"one", 1, Ramp(300, 1)},
        {"../up", 1, Ramp(300, 2)}, {"one", 2, Ramp(600, 3)}, {"cut", 1, tail}});
    bytes.resize(bytes.size() - tail.size() * 2 + 3000);
    const std::string bank = Write("mixed.fsb", bytes);
    Open({bank});
    form->AudioListSelectCell(FileColumn, 1);
    ASSERT_EQ(form->SubSoundCount(), 4);
    AnswerFolder(out);
    Click(form->SaveSubSoundsBtn);

    // The second "one" gets its index as a suffix, "one-2"; "../up" writes nothing.
    EXPECT_EQ(DirEntries(out), (std::vector<std::string>{"cut", "one", "one-2"}));
    // The name cell counts the damaged file among the three written. The status is Failed because
    // one sub-sound failed.
    EXPECT_EQ(form->CellText(NameColumn, 1), "3 of 4 sub-sounds");
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Failed");
    ASSERT_EQ(dialogs.Texts(BoxKind::Summary).size(), 1);
    const QStringList lines = dialogs.Texts(BoxKind::Summary)[0].split('\n');
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0],
        "Saved 2 of 4 sub-sounds of mixed.fsb; 1 damaged, saved as far as the data goes; "
        "1 failed.");
    EXPECT_EQ(lines[1], "Damaged: cut: data holds 1500 of 4000 frames");
    EXPECT_TRUE(lines[2].startsWith("Failed: ../up: ")) << lines[2].toStdString();

    // Each one alone, through Save of the chosen sub-sound.
    const struct {
        int index;
        const char* file;
    } alone[] = {{0, "one"}, {2, "one"}, {3, "cut"}};
    // The names from the run of all sub-sounds, in the same order as `alone`.
    const std::vector<std::string> all = {"one", "one-2", "cut"};
    for (std::size_t k = 0; k < std::size(alone); ++k) {
        const std::string single = dir / ("single" + std::to_string(k));
        std::filesystem::create_directories(single);
        form->SubSoundList->clearSelection();
        form->SubSoundList->topLevelItem(alone[k].index)->setSelected(true);
        AnswerFolder(single);
        Click(form->SaveBtn);
        EXPECT_EQ(ReadFileBytes(single + "/" + alone[k].file), ReadFileBytes(out + "/" + all[k]))
            << all[k];
    }
}

// "Save all sub-sounds…" shares the sub-sounds among the cores; the names, claimed in list
// order before any file is written, and the bytes are those of saving one after the other.
TEST_F(SaveTest, SaveAllSubSoundsOnEveryCoreNamesAndWritesAsOneAfterTheOther)
{
    // Six names repeat over 30 sub-sounds, so many duplicates are claimed while the workers run in
    // parallel.
    const char* names[] = {"v", "w", "v.wav", "v", "w", "v"};
    std::vector<Fsb5PcmSound> sounds;
    for (int i = 0; i < 30; ++i)
        sounds.push_back({names[i % std::size(names)], 1 + i % 2, Ramp(100 + 40 * i, i)});
    Open({Write("voices.fsb", BuildFsb5Pcm16(sounds))});
    form->AudioListSelectCell(FileColumn, 1);
    ASSERT_EQ(form->SubSoundCount(), 30);
    AnswerFolder(out);
    Click(form->SaveSubSoundsBtn);
    EXPECT_EQ(dialogs.Texts(), QStringList{});
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
    EXPECT_EQ(form->CellText(NameColumn, 1), "30 sub-sounds");
    EXPECT_EQ(DirEntries(out).size(), 30u);

    // Names claimed in index order give the names the parallel run must have used. So the names
    // depend only on list order, not on which worker finishes first.
    corvane::NameClaims claims;
    for (int i = 0; i < 30; ++i) {
        const std::string name = names[i % std::size(names)];
        const std::string file = claims.Claim(name, i);
        SCOPED_TRACE(file);
        // The same sub-sound saved alone, through Save of the chosen sub-sound.
        const std::string single = dir / ("single" + std::to_string(i));
        std::filesystem::create_directories(single);
        form->SubSoundList->clearSelection();
        form->SubSoundList->topLevelItem(i)->setSelected(true);
        AnswerFolder(single);
        Click(form->SaveBtn);
        // Each file must match the one saved alone byte for byte, and its data must match the
        // samples it was built from.
        EXPECT_EQ(ReadFileBytes(out + "/" + file), ReadFileBytes(single + "/" + name));
        EXPECT_EQ(
            WavData(out + "/" + file), Pcm16Bytes(sounds[static_cast<std::size_t>(i)].samples));
    }
}

// Cancel stops every worker at once: what was written stays, whole, and nothing else is.
TEST_F(SaveTest, CancelStopsEveryWorkerOfASaveOfSubSounds)
{
    // Thirty sub-sounds of 2000 frames each, with distinct names so no suffix is claimed.
    std::vector<Fsb5PcmSound> sounds;
    for (int i = 0; i < 30; ++i)
        sounds.push_back({"s" + std::to_string(i), 1, Ramp(2000, i)});
    Open({Write("many.fsb", BuildFsb5Pcm16(sounds))});
    form->AudioListSelectCell(FileColumn, 1);
    // The workers wait with every sub-sound after the third until Cancel has been pressed.
    HeldWorkers held(3);
    QTimer watcher;
    watcher.setInterval(0);
    // The watcher runs each time the event loop turns during the save. Once the progress dialog
    // shows 3 done, it clicks the dialog's push button and releases the held workers. Released()
    // makes it act only once.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (!progress || !progress->isVisible() || progress->value() < 3 || held.Released())
            return;
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
        held.Let();
    });
    watcher.start();
    AnswerFolder(out);
    Click(form->SaveSubSoundsBtn);
    // Click returns only when the save has ended, so the watcher is stopped after it.
    watcher.stop();

    EXPECT_TRUE(held.Released()) << "Cancel was pressed";
    // Exactly the first three files exist, because the held items are released only after Cancel
    // was pressed.
    EXPECT_EQ(DirEntries(out), (std::vector<std::string>{"s0", "s1", "s2"}));
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Cancelled");
    // The name cell counts what was written, and the status says Cancelled rather than Failed.
    EXPECT_EQ(form->CellText(NameColumn, 1), "3 of 30 sub-sounds");
    EXPECT_EQ(dialogs.Texts(BoxKind::Summary),
        QStringList{"Saved 3 of 30 sub-sounds of many.fsb; cancelled, 27 not saved."});
}

TEST_F(SaveTest, SavingOpensNoAudioOutput)
{
    // Forty one-sound banks, saved with Save All, and then the sub-sounds of row 3 are saved too.
    std::vector<std::string> banks;
    for (int i = 0; i < 40; ++i)
        banks.push_back(
            Bank("b" + std::to_string(i) + ".fsb", "s" + std::to_string(i), Ramp(10, i)));
    Open(banks);
    const int opens = EngineTesting_OutputOpens();
    AnswerFolder(out);
    Click(form->SaveAllBtn);
    form->AudioListSelectCell(0, 3);
    AnswerFolder(out);
    Click(form->SaveSubSoundsBtn);
    EXPECT_EQ(DirEntries(out).size(), 40u);
    // The count of audio outputs opened is unchanged by saving, while Play raises it by exactly
    // one.
    EXPECT_EQ(EngineTesting_OutputOpens(), opens) << "the saves opened an audio output";
    form->PlayBtnClick();
    EXPECT_EQ(EngineTesting_OutputOpens(), opens + 1) << "Play opens it";
}

TEST_F(SaveTest, SavingAgainClearsEarlierSavedMarks)
{
    Open({Bank("a.fsb", "a", Ramp(10, 1)), Bank("b.fsb", "b", Ramp(10, 2))});
    AnswerFolder(out);
    Click(form->SaveAllBtn);
    ASSERT_EQ(form->CellText(StatusColumn, 2), "Saved");
    // A folder that went away after it was chosen: nothing can be written there.
    AnswerFolder(dir / "gone");
    Click(form->SaveAllBtn);
    ASSERT_EQ(dialogs.Texts().size(), 1);
    // Both banks fail, and their earlier Saved marks and names are cleared.
    EXPECT_TRUE(dialogs.Texts()[0].startsWith("Saved 0 of 2 banks; 2 failed.\nFailed: a.fsb: "))
        << dialogs.Texts()[0].toStdString();
    for (int row = 1; row <= 2; ++row) {
        EXPECT_EQ(form->CellText(StatusColumn, row), "Failed") << row;
        EXPECT_EQ(form->CellText(NameColumn, row), "") << row;
    }
    dialogs.boxes.clear();
    AnswerFolder(out);
    Click(form->SaveAllBtn);
    form->AudioListSelectCell(0, 2);
    AnswerFolder(dir / "gone");
    Click(form->SaveBtn); // falls back to row 1, which fails as well
    EXPECT_EQ(form->CellText(StatusColumn, 2), "Failed");
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Failed");
    ASSERT_EQ(dialogs.boxes.size(), 1u) << dialogs.Texts().join('|').toStdString();
    // When the fallback fails too, one Exception box is shown rather than a summary.
    EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Exception);
}

TEST_F(SaveTest, RowsAreFoundByTheExactPath)
{
    // Two paths that differ only in case are two rows, and each result lands on the row of its
    // exact path.
    Open({Bank("Bank.fsb", "upper", Ramp(10, 1)), Bank("bank.fsb", "lower", Ramp(10, 2))});
    AnswerFolder(out);
    Click(form->SaveAllBtn);
    EXPECT_EQ(form->CellText(NameColumn, 1), "upper");
    EXPECT_EQ(form->CellText(NameColumn, 2), "lower");
    EXPECT_EQ(form->CellText(StatusColumn, 2), "Saved");
}

// An 8-bit sub-sound name is converted to UTF-8 for the file, the Name cell and the sub-sound list
// alike.
TEST_F(SaveTest, EightBitNamesAreShownAndWrittenAsUtf8)
{
    Open({Bank("latin.fsb", "t\xe4lk \x80.wav", Ramp(10, 1))});
    AnswerFolder(out);
    Click(form->SaveBtn);
    const std::string utf8 = "t\xc3\xa4lk \xe2\x82\xac.wav";
    EXPECT_EQ(DirEntries(out), std::vector<std::string>{utf8});
    EXPECT_EQ(form->CellText(NameColumn, 1), QString::fromUtf8(utf8));
    EXPECT_EQ(form->SubSoundList->topLevelItem(0)->text(SubNameColumn), QString::fromUtf8(utf8));
}

TEST_F(SaveTest, AFileWhoseNameIsNotUtf8OpensAsListed)
{
    // "café.fsb" in Latin-1: Qt's text of the name does not give its bytes back.
    const std::string latin = dir / "caf\xe9.fsb";
    WriteBytes(latin, BuildFsb5Pcm16({{"cafe", 1, Ramp(10, 1)}}));
    Open({latin});
    ASSERT_EQ(State.FileList->Count(), 1);
    // The list keeps the raw bytes of the path, so the bank opens, while the cell shows it as
    // UTF-8 text.
    EXPECT_EQ(State.FileList->Item(0), latin);
    EXPECT_EQ(form->CellText(FileColumn, 1), QString::fromUtf8("caf\xc3\xa9.fsb"));
    AnswerFolder(out);
    Click(form->SaveBtn);
    EXPECT_EQ(dialogs.Texts(), QStringList{});
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
    EXPECT_EQ(DirEntries(out), std::vector<std::string>{"cafe"});
}

TEST_F(SaveTest, TheFolderDialogStartsWhereTheLastOneEnded)
{
    Open({Bank("a.fsb", "a", Ramp(10, 1))});
    AnswerFolder(out);
    Click(form->SaveBtn);
    // No answer is queued, so this dialog is cancelled but still records where it started.
    Click(form->SaveAllBtn); // cancelled: the folder stays
    ASSERT_EQ(dialogs.folderStarts.size(), 2);
    // The second dialog starts in the folder the first one chose.
    EXPECT_EQ(dialogs.folderStarts[1], QString::fromStdString(out));
}

TEST_F(SaveTest, SaveAllShowsProgressKeepsTheWindowLiveAndCanBeCancelled)
{
    std::vector<std::string> banks;
    // Forty banks of 20000 frames each, so a save lasts long enough to be cancelled.
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        banks.push_back(Bank(
            std::string("b").append(n).append(".fsb"), std::string("s").append(n), Ramp(20000, i)));
    }
    Open(banks);
    // The banks are shared among the cores: the workers wait after the third bank until
    // Cancel has been pressed.
    HeldWorkers held(3);
    int ticks = 0;
    int maximum = 0;
    // A timer of no interval runs whenever the window processes its events, so the test
    // does not depend on how busy the machine is.
    QTimer watcher;
    watcher.setInterval(0);
    // Counts event-loop turns, records the dialog's maximum, and once 3 banks are done presses
    // Cancel and releases the held workers.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ++ticks;
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        if (progress && progress->isVisible() && progress->value() >= 3) {
            maximum = progress->maximum();
            QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
            held.Let();
        }
    });
    watcher.start();
    AnswerFolder(out);
    form->SaveAllBtnClick();
    watcher.stop();
    // More than three ticks shows the window kept processing events while saving.
    EXPECT_GT(ticks, 3) << "the window processed its events while saving";
    EXPECT_EQ(maximum, 40);
    const std::size_t written = DirEntries(out).size();
    // The test only bounds the count: at least the three free items, and fewer than all 40.
    EXPECT_GE(written, 3u);
    EXPECT_LT(written, 40u) << "Cancel stopped the run";
    ASSERT_EQ(dialogs.Texts(BoxKind::Summary).size(), 1);
    // The summary uses the actual number written and the rest as not saved.
    EXPECT_EQ(dialogs.Texts(BoxKind::Summary)[0],
        QStringLiteral("Saved %1 of 40 banks; cancelled, %2 not saved.")
            .arg(written)
            .arg(40 - written));
    // The last row was not saved, and its status stays empty rather than showing a failure.
    EXPECT_EQ(form->CellText(StatusColumn, 40), "");
}

} // namespace
