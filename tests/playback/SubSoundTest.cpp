// The sub-sound list: every sub-sound of the selected bank, played and saved from there; and
// the decode before playback, which keeps the window live.
#include <filesystem>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "support/corpus.h"
#include "support/playback_fixture.h"
#include "support/sha256.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "ui/AudioGrid.h"
#include "ui/SubSoundPanel.h"

namespace {

using cvetest::BoxKind;
using cvetest::PlaybackTest;

/// A bank of several PCM16 sub-sounds, each `frames` long at a level of its own.
cvetest::Bytes SeveralSounds(const std::vector<std::string>& names, std::uint64_t frames)
{
    cvetest::Fsb5Bank bank;
    std::int16_t level = 1000;
    for (const std::string& name : names) {
        cvetest::Fsb5Sub sub;
        sub.name = name;
        sub.frames = frames;
        for (std::uint64_t i = 0; i < frames; ++i)
            cvetest::putU16(sub.data, static_cast<std::uint16_t>(level));
        level = static_cast<std::int16_t>(level + 1000);
        bank.subs.push_back(sub);
    }
    return cvetest::buildFsb5(bank);
}

class SubSoundTest : public PlaybackTest {
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void ClickRow(int row)
    {
        AudioGrid* grid = form->AudioList;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
            grid->visualRect(grid->model()->index(row - 1, FileColumn)).center());
    }
    QTreeWidgetItem* SubItem(int index) { return form->SubSoundList->topLevelItem(index); }
    void ChooseSubSound(int index, Qt::KeyboardModifiers modifiers = {})
    {
        QTreeWidget* list = form->SubSoundList;
        list->scrollToItem(SubItem(index));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
            list->visualItemRect(SubItem(index)).center());
    }
    void AnswerFolder(const std::filesystem::path& chosen)
    {
        dialogs.folderAnswers.push_back(QString::fromStdString(chosen.string()));
    }
    static std::vector<std::string> Entries(const std::filesystem::path& dir)
    {
        return cvetest::DirEntries(dir.string());
    }
};

TEST_F(SubSoundTest, TheListFollowsTheSelectedBankAndPlayTakesTheChosenSubSound)
{
    OpenFiles({WriteBank("three.fsb", SeveralSounds({"one", "two", "three.wav"}, 44100)),
        WriteBank("single.fsb", SeveralSounds({"alone"}, 4410)),
        WriteBank("bad.fsb", cvetest::Bytes(64, 0x5A))});
    // Before any selection the list shows the bank that Play takes: the first.
    ASSERT_EQ(form->SubSoundList->topLevelItemCount(), 3);
    EXPECT_EQ(SubItem(2)->text(SubNameColumn), "three.wav");
    EXPECT_EQ(SubItem(2)->text(SubLengthColumn), "00:01:00");
    EXPECT_EQ(SubItem(2)->text(SubCodecColumn), "PCM16");
    EXPECT_EQ(SubItem(2)->toolTip(SubNameColumn), "three.wav");
    EXPECT_EQ(form->SubSoundLbl->toolTip(), "Sub-sounds of three.fsb (3)");

    // Nothing chosen: the first sub-sound, exactly as before.
    form->PlayBtnClick();
    EXPECT_EQ(form->CellText(NameColumn, 1), "one");
    const float first = Render(20);
    EXPECT_GT(first, 0.0f);

    // Chosen there: that one, also by double-click and Enter in the list.
    ChooseSubSound(2);
    QTest::mouseDClick(form->SubSoundList->viewport(), Qt::LeftButton, {},
        form->SubSoundList->visualItemRect(SubItem(2)).center());
    EXPECT_TRUE(State.Playing);
    EXPECT_EQ(form->CellText(NameColumn, 1), "three.wav");
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Playing");
    EXPECT_NEAR(Render(20) / first, 3.0f, 0.01f) << "the third sub-sound's level";
    ChooseSubSound(1);
    QTest::keyClick(form->SubSoundList, Qt::Key_Return);
    EXPECT_EQ(form->CellText(NameColumn, 1), "two");

    // Another bank: its own list, no choice carried over; Enter in the table plays it.
    ClickRow(2);
    ASSERT_EQ(form->SubSoundList->topLevelItemCount(), 1);
    EXPECT_TRUE(form->SubSoundList->selectedItems().isEmpty());
    QTest::keyClick(form->AudioList, Qt::Key_Return);
    EXPECT_EQ(form->CellText(NameColumn, 2), "alone");
    EXPECT_EQ(form->CellText(StatusColumn, 2), "Playing");
    EXPECT_EQ(form->CellText(StatusColumn, 1), "");

    // A bank the engine cannot read: an empty list that says why, and no box for it.
    ClickRow(3);
    EXPECT_EQ(form->SubSoundList->topLevelItemCount(), 0);
    EXPECT_EQ(
        form->SubSoundLbl->toolTip(), "Sub-sounds of bad.fsb: Unsupported file or audio format.");
    EXPECT_FALSE(form->SaveSubSoundsBtn->isEnabled());
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join('|').toStdString();

    // A double-click in the table plays its row.
    const QRect cell = form->AudioList->visualRect(form->AudioList->model()->index(0, NameColumn));
    QTest::mouseDClick(form->AudioList->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(State.SelectedRow, 1);
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Playing");
    EXPECT_EQ(form->CellText(NameColumn, 1), "one");
}

TEST_F(SubSoundTest, SaveTakesTheChosenSubSoundsAndSaveAllSubSoundsTakesEveryOne)
{
    cvetest::TempDir out;
    OpenFiles({WriteBank("same.fsb", SeveralSounds({"a.wav", "same.wav", "same.wav", "b"}, 441))});
    ChooseSubSound(3);
    AnswerFolder(out.path());
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    EXPECT_EQ(Entries(out.path()), std::vector<std::string>{"b"});
    EXPECT_EQ(form->CellText(NameColumn, 1), "b");

    // Two chosen: both, the repeated name made unique as the command line does.
    ChooseSubSound(1);
    ChooseSubSound(2, Qt::ControlModifier);
    AnswerFolder(out.path() / "two");
    std::filesystem::create_directory(out.path() / "two");
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    EXPECT_EQ(Entries(out.path() / "two"), (std::vector<std::string>{"same-2.wav", "same.wav"}));
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");

    AnswerFolder(out.path() / "all");
    std::filesystem::create_directory(out.path() / "all");
    QTest::mouseClick(form->SaveSubSoundsBtn, Qt::LeftButton);
    EXPECT_EQ(Entries(out.path() / "all"),
        (std::vector<std::string>{"a.wav", "b", "same-2.wav", "same.wav"}));
    EXPECT_EQ(form->CellText(NameColumn, 1), "4 sub-sounds");
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join('|').toStdString();

    // Into a folder that is not there: every one fails, and one account says so.
    AnswerFolder(out.path() / "gone");
    QTest::mouseClick(form->SaveSubSoundsBtn, Qt::LeftButton);
    ASSERT_EQ(dialogs.Texts().size(), 1) << dialogs.Texts().join('|').toStdString();
    const QStringList lines = dialogs.Texts()[0].split('\n');
    ASSERT_EQ(lines.size(), 5) << "one line for each, with why";
    EXPECT_EQ(lines[0], "Saved 0 of 4 sub-sounds of same.fsb; 4 failed.");
    const char* names[] = {"a.wav", "same.wav", "same.wav", "b"};
    for (int i = 1; i < 5; ++i)
        EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Failed: %1: Cannot create file \"")
                                            .arg(QString::fromLatin1(names[i - 1]))))
            << lines[i].toStdString();
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Failed");
}

// The real bank with the most sub-sounds that opens here, its sub-sound 100 (or its last).
TEST_F(SubSoundTest, ASubSoundDeepInARealBankPlaysAndSavesAsTheReference)
{
    const std::string corpus = cvetest::CorpusDir("corpus-2");
    if (!std::filesystem::is_regular_file(corpus + "/REFERENCE_ALL.tsv"))
        GTEST_SKIP() << "no second corpus at " << corpus;
    const char* const candidates[] = {
        "bleach_Assets__Plugins__FMOD_Banks__Desktop__VO.assets.bank",
        "hatkid_sound__hatkidvoice.fsb",
    };
    std::string file;
    for (const char* candidate : candidates) {
        OpenFiles({QString::fromStdString(corpus + "/files/" + candidate)});
        if (form->SubSoundList->topLevelItemCount() > 1) {
            file = candidate;
            break;
        }
    }
    ASSERT_FALSE(file.empty()) << "none of the banks opens";
    const int index = std::min(100, form->SubSoundList->topLevelItemCount() - 1);
    std::string sha;
    for (auto& row : cvetest::ReadTsv(corpus + "/REFERENCE_ALL.tsv"))
        if (row["file"] == file && row["index"] == std::to_string(index))
            sha = row["pcm_data_sha256"];
    ASSERT_FALSE(sha.empty());
    SCOPED_TRACE(file + " #" + std::to_string(index));

    ChooseSubSound(index);
    const QString name = SubItem(index)->text(SubNameColumn);
    QTest::mouseClick(form->PlayBtn, Qt::LeftButton);
    ASSERT_TRUE(State.Playing) << dialogs.Texts().join('|').toStdString();
    EXPECT_EQ(form->CellText(NameColumn, 1), name);
    EXPECT_GT(Render(100), 0.0f);
    form->PlayTimerTimer();
    EXPECT_NEAR(State.PositionMs, 100.0, 5.0);

    cvetest::TempDir out;
    AnswerFolder(out.path());
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join('|').toStdString();
    const auto pcm = cvetest::WavData((out.path() / name.toStdString()).string());
    EXPECT_EQ(cvetest::sha256Hex(pcm), sha);
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
}

// A long Vorbis sound is decoded as it plays, not before: Play starts it at once, with no
// progress dialog.
TEST_F(SubSoundTest, ALongSoundStartsAtOnceWithoutADecodeDialog)
{
    const std::string bank = cvetest::CorpusDir("corpus-2")
        + "/files/astroboi_sharedassets0.resource_00000000.fsb"; // 4 min of Vorbis
    if (!std::filesystem::is_regular_file(bank))
        GTEST_SKIP() << "no second corpus at " << cvetest::CorpusDir("corpus-2");
    OpenFiles({QString::fromStdString(bank)});

    bool dialogSeen = false;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        dialogSeen = dialogSeen || (progress && progress->isVisible());
    });
    watcher.start();
    QTest::mouseClick(form->PlayBtn, Qt::LeftButton);
    watcher.stop();
    EXPECT_FALSE(dialogSeen) << "nothing is decoded before it plays";
    EXPECT_TRUE(State.Playing);
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Playing");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join('|').toStdString();
}

} // namespace

namespace {

// Saving decodes the whole sound: on a worker thread under the busy dialog, so the window's
// event loop goes on meanwhile.
TEST_F(SubSoundTest, SavingALongSoundKeepsTheWindowLive)
{
    const std::string bank = cvetest::CorpusDir("corpus-2")
        + "/files/astroboi_sharedassets0.resource_00000000.fsb"; // 4 min of Vorbis
    if (!std::filesystem::is_regular_file(bank))
        GTEST_SKIP() << "no second corpus at " << cvetest::CorpusDir("corpus-2");
    OpenFiles({QString::fromStdString(bank)});
    cvetest::TempDir out;
    AnswerFolder(out.path());

    int ticks = 0;
    bool dialogSeen = false;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        ++ticks;
        auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        dialogSeen = dialogSeen || (progress && progress->isVisible());
    });
    watcher.start();
    QTest::mouseClick(form->SaveBtn, Qt::LeftButton);
    watcher.stop();
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved") << dialogs.Texts().join('|').toStdString();
    EXPECT_TRUE(dialogSeen) << "the decode ran under the busy dialog";
    EXPECT_GT(ticks, 10) << "the event loop ran while the sound was decoded";
}

} // namespace

namespace {

/// A PCM16 sub-sound of `frames` silent frames at rate index `rateIndex`.
cvetest::Fsb5Sub Silent(const std::string& name, std::uint64_t frames, std::uint32_t rateIndex,
    std::uint32_t channelCode = 0)
{
    cvetest::Fsb5Sub sub;
    sub.name = name;
    sub.frames = frames;
    sub.rateIndex = rateIndex;
    sub.channelCode = channelCode;
    const std::uint32_t channels = channelCode == 0 ? 1 : 2;
    sub.data.assign(static_cast<std::size_t>(frames * 2 * channels), 0);
    return sub;
}

TEST_F(SubSoundTest, TheListShowsChannelsRateAndLoopSortsByAnyColumnAndFilters)
{
    cvetest::Fsb5Bank bank;
    bank.subs.push_back(Silent("Door_Open", 4410, 8)); // 44100 Hz, 100 ms
    bank.subs.push_back(Silent("step_wood", 22050, 5, 1)); // 22050 Hz stereo, 1 s
    cvetest::Fsb5Sub looped = Silent("music_loop", 48000, 9); // 48000 Hz, 1 s
    cvetest::Bytes loop;
    cvetest::putU32(loop, 12000);
    cvetest::putU32(loop, 35999);
    looped.chunks.push_back({3, loop});
    bank.subs.push_back(looped);
    bank.subs.push_back(Silent("door_close", 8820, 8)); // 200 ms
    OpenFiles({WriteBank("mixed.fsb", cvetest::buildFsb5(bank))});

    ASSERT_EQ(form->SubSoundList->topLevelItemCount(), 4);
    EXPECT_EQ(SubItem(1)->text(SubChannelsColumn), "2");
    EXPECT_EQ(SubItem(1)->text(SubRateColumn), "22050");
    EXPECT_EQ(SubItem(2)->text(SubLoopColumn), QString::fromUtf8("00:00:25\u201300:00:75"));
    EXPECT_EQ(SubItem(0)->text(SubLoopColumn), "");
    EXPECT_EQ(form->SubSounds->CountLbl->text(), "4 of 4");

    // A press on a header sorts by it, numbers as numbers; again, the other way; a third
    // time, the bank's order.
    QHeaderView* header = form->SubSoundList->header();
    const auto order = [&] {
        QStringList names;
        for (int row = 0; row < form->SubSoundList->topLevelItemCount(); ++row)
            names << form->SubSoundList->topLevelItem(row)->text(SubNameColumn);
        return names.join(' ');
    };
    const auto press = [&](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    };
    press(SubRateColumn);
    EXPECT_EQ(order(), "step_wood Door_Open door_close music_loop");
    press(SubRateColumn);
    EXPECT_EQ(order(), "music_loop door_close Door_Open step_wood");
    press(SubRateColumn);
    EXPECT_EQ(order(), "Door_Open step_wood music_loop door_close");
    press(SubLengthColumn);
    EXPECT_EQ(order(), "Door_Open door_close step_wood music_loop");
    press(SubNameColumn);
    EXPECT_EQ(order(), "door_close Door_Open music_loop step_wood");

    // Play and Save take the sub-sound by its index, wherever it is shown.
    ChooseSubSound(0); // door_close, sub-sound 3, shown first
    EXPECT_EQ(form->ChosenSubSounds(form->ListedBank()), std::vector<int>{3});
    EXPECT_EQ(form->SubSoundToPlay(form->ListedBank()), 3);

    // The filter: any part of the name, in any case.
    QTest::keyClicks(form->SubSounds->Filter, "DOOR");
    EXPECT_EQ(form->SubSounds->CountLbl->text(), "2 of 4");
    EXPECT_FALSE(SubItem(0)->isHidden());
    EXPECT_FALSE(SubItem(1)->isHidden());
    EXPECT_TRUE(SubItem(2)->isHidden());
    EXPECT_TRUE(SubItem(3)->isHidden());
    form->SubSounds->Filter->setText("wood");
    EXPECT_EQ(form->SubSounds->CountLbl->text(), "1 of 4");
    EXPECT_TRUE(form->ChosenSubSounds(form->ListedBank()).empty()) << "a hidden row is not chosen";
    form->SubSounds->Filter->clear();
    EXPECT_EQ(form->SubSounds->CountLbl->text(), "4 of 4");
}

} // namespace
