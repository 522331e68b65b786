// Play, Stop, the volume and the 50 ms monitor, on the engine's hand-driven output.
#include <csignal>

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "engine/Reporting.h"
#include "support/playback_fixture.h"
#include "ui/AudioGrid.h"
#include "ui/ProgressGauge.h"

namespace {

using cvetest::BoxKind;
using cvetest::ConstantBank;
using cvetest::PlaybackTest;

// 110250 / 44100 = 2.5 s, which is why tests playing these banks expect a LengthMs of 2500.
constexpr std::uint64_t TwoAndAHalfSeconds = 110250; // frames at 44 100 Hz
// Expected box text when the engine is asked about a channel it no longer knows, as when
// State.Channel has been emptied.
const char* const InvalidHandle = "Error:An invalid object handle was used.";

// Minutes are never folded into hours, and hundredths are cut, not rounded. For example, 61234 ms
// is 1 min, 1 s and 234 ms, shown as 01:01:23. 4294967295 ms is 71582 min with 47295 ms left,
// shown as 71582:47:29.
TEST(FormatTimeTest, MinutesSecondsHundredthsWithoutWrap)
{
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00:00:00"},
        {61234, "01:01:23"},
        {5999, "00:05:99"},
        {2500, "00:02:50"},
        {3600000, "60:00:00"},
        {75 * 60000, "75:00:00"},
        {125 * 60000, "125:00:00"},
        {4294967295u, "71582:47:29"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(FormatTime(ms), text) << ms;
}

// Both banks hold 4410 frames, which is 100 ms at 44 100 Hz. Row 0 is the selection before any
// click, and the listed files start at grid row 1.
TEST_F(PlaybackTest, PlayBeforeAnySelectionPlaysTheFirstFile)
{
    OpenFiles({WriteBank("a.fsb", ConstantBank("first", 4410)),
        WriteBank("b.fsb", ConstantBank("second", 4410))});
    ASSERT_EQ(State.SelectedRow, 0);
    // With nothing selected, Play falls back to the first listed file at row 1 instead of
    // reporting an error.
    form->PlayBtnClick();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_TRUE(State.Playing);
    EXPECT_TRUE(form->PlayTimer->isActive());
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Playing");
    EXPECT_EQ(form->CellText(NameColumn, 1), "first");
    EXPECT_EQ(form->CellText(StatusColumn, 2), "");
    // 4410 frames / 44100 Hz = 0.1 s, so the stored length is 100 ms.
    EXPECT_EQ(State.LengthMs, 100u);
    // Render advances the hand-driven output by the given milliseconds and returns the level it
    // produced, so a level above zero means the constant bank is sounding.
    EXPECT_GT(Render(20), 0.0f) << "the first file is what plays";
}

TEST_F(PlaybackTest, PlayWithNothingListedShowsTheErrorBoxOnly)
{
    // An empty list leaves the grid with no file to play, so Play must fail before it creates any
    // engine object.
    OpenFiles({});
    form->PlayBtnClick();
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(dialogs.boxes[0].text, "Not Loaded file. Error code: 10.");
    EXPECT_FALSE(State.Playing);
    EXPECT_FALSE(form->PlayTimer->isActive());
    // The grid keeps its 20 start-up rows; nothing is cleared or resized by the failed Play.
    EXPECT_EQ(form->RowCount(), 20) << "the start-up rows stay";
    for (int column = 0; column < 3; ++column)
        EXPECT_EQ(form->CellText(column, 1), "");
    // A count of zero shows that the error path returned before creating an engine system.
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 0);
}

TEST_F(PlaybackTest, PlayWhilePlayingStopsFirstAndMarksOnlyTheNewRow)
{
    OpenFiles({WriteBank("a.fsb", ConstantBank("first", 4410)),
        WriteBank("b.fsb", ConstantBank("second", 4410)),
        WriteBank("c.fsb", ConstantBank("third", 4410))});
    form->PlayBtnClick();
    // Row 2 is marked by hand, so the second Play must clear every other status cell and not only
    // the row that was playing.
    form->SetCellText(StatusColumn, 2, "Saved");
    // Selecting row 3 makes the next Play switch sounds while the first one is still playing.
    form->AudioListSelectCell(0, 3);
    form->PlayBtnClick();
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(form->CellText(StatusColumn, 1), "");
    EXPECT_EQ(form->CellText(StatusColumn, 2), "");
    EXPECT_EQ(form->CellText(StatusColumn, 3), "Playing");
    EXPECT_EQ(form->CellText(NameColumn, 3), "third");
    EXPECT_EQ(form->CellText(NameColumn, 1), "first") << "names stay";
    // Exactly one system is alive, so the first playback was torn down before the second was
    // created.
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 1) << "the first playback was released";
}

TEST_F(PlaybackTest, StopWhileStoppedChangesNothing)
{
    OpenFiles({WriteBank("a.fsb", ConstantBank("first", 4410))});
    // Set beforehand as markers: if Stop touched the status cell or the time label, these texts
    // would change.
    form->SetCellText(StatusColumn, 1, "Saved");
    form->TimeLbl->setText("kept");
    form->StopBtnClick();
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Saved");
    EXPECT_EQ(form->TimeLbl->text(), "kept");
    EXPECT_FALSE(State.Playing);
}

TEST_F(PlaybackTest, MonitorShowsLengthFirstAndStopsAtTheEnd)
{
    // German formats decimals with a comma, which the CPU pattern below expects while playing.
    // After the stop, the label is the fixed text "0.0%" with a period. The locale is reset to C
    // at the end so later tests format normally.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    OpenFiles({WriteBank("a.fsb", ConstantBank("long", TwoAndAHalfSeconds))});
    form->PlayBtnClick();
    ASSERT_EQ(State.LengthMs, 2500u);

    // The first tick comes before any Render, so the position is still 0.
    form->PlayTimerTimer();
    EXPECT_EQ(State.PositionMs, 0u);
    // The label shows the length first and then the position: 2500 ms becomes 00:02:50, and the
    // position is 00:00:00.
    EXPECT_EQ(form->TimeLbl->text(), "Time: 00:02:50/00:00:00");
    // The gauge's maximum is the length in milliseconds, so its progress can be compared directly
    // with PositionMs.
    EXPECT_EQ(form->ProgPlay->MaxValue(), 2500);
    EXPECT_EQ(form->ProgPlay->Progress(), 0);
    EXPECT_TRUE(QRegularExpression("^CPU Usage: \\d+,\\d%$").match(form->CpuLbl->text()).hasMatch())
        << form->CpuLbl->text().toStdString();
    EXPECT_TRUE(State.Playing);

    // Half of the 2500 ms is rendered, so the tick should find the position near 1250, give or
    // take 5 ms.
    Render(1250);
    form->PlayTimerTimer();
    EXPECT_NEAR(State.PositionMs, 1250.0, 5.0);
    EXPECT_EQ(form->ProgPlay->Progress(), State.PositionMs);
    EXPECT_EQ(form->TimeLbl->text(), "Time: 00:02:50/" + FormatTime(State.PositionMs));
    EXPECT_TRUE(State.Playing);

    // 1300 ms is more than the 1250 ms left, so the position reaches the 2500 ms end and this tick
    // ends playback itself.
    Render(1300);
    form->PlayTimerTimer();
    EXPECT_EQ(State.PositionMs, 2500u);
    EXPECT_FALSE(State.Playing);
    EXPECT_FALSE(form->PlayTimer->isActive());
    // Ending at the sound's end resets the time label, CPU label and gauge just as Stop would.
    EXPECT_EQ(form->TimeLbl->text(), "Time: 00:00:00/00:00:00");
    EXPECT_EQ(form->CpuLbl->text(), "CPU Usage: 0.0%");
    EXPECT_EQ(form->ProgPlay->Progress(), 0);
    EXPECT_EQ(form->CellText(StatusColumn, 1), "");
    EXPECT_EQ(form->CellText(NameColumn, 1), "long");
    // Only the playing state is cleared; the length of the last sound stays readable after the
    // stop.
    EXPECT_EQ(State.LengthMs, 2500u) << "the length is kept after a stop";
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 0);
    QLocale::setDefault(QLocale::c());
}

TEST_F(PlaybackTest, LengthZeroStopsOnTheFirstTick)
{
    // 40 frames is about 0.9 ms at 44 100 Hz, which truncates to a length of 0 ms.
    OpenFiles({WriteBank("a.fsb", ConstantBank("blip", 40))});
    form->PlayBtnClick();
    ASSERT_EQ(State.LengthMs, 0u);
    ASSERT_TRUE(State.Playing);
    // A zero length counts as already at the end, so the very first tick stops and releases the
    // system.
    form->PlayTimerTimer();
    EXPECT_FALSE(State.Playing);
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 0);
}

TEST_F(PlaybackTest, TheTimerDrivesTheMonitorToTheEnd)
{
    OpenFiles({WriteBank("a.fsb", ConstantBank("short", 4410))});
    form->PlayBtnClick();
    // 120 ms renders past the 100 ms sound. qWaitFor then spins the event loop so the real
    // PlayTimer, not a hand call, finds the end within 2 s.
    Render(120);
    EXPECT_TRUE(QTest::qWaitFor([] { return !State.Playing; }, 2000));
    EXPECT_FALSE(form->PlayTimer->isActive());
}

TEST_F(PlaybackTest, VolumeSliderSetsTheChannelAndReshowsTheLastResultWhenStopped)
{
    form->show();
    // The third argument is the constant sample value, 16384, which is half of full scale.
    OpenFiles({WriteBank("a.fsb", ConstantBank("tone", TwoAndAHalfSeconds, 16384))});
    form->PlayBtnClick();
    ASSERT_GT(Render(50), 0.4f);

    // The slider needs the focus for the key clicks below: Home goes to 0, End to the top, and
    // Left steps down by one to 99.
    form->Volume->setFocus();
    QTest::keyClick(form->Volume, Qt::Key_Home);
    EXPECT_EQ(form->Volume->value(), 0);
    // These 20 ms are rendered and thrown away, so the 50 ms measured next lie wholly after the
    // volume change.
    Render(20);
    EXPECT_EQ(Render(50), 0.0f);
    QTest::keyClick(form->Volume, Qt::Key_End);
    Render(20);
    EXPECT_NEAR(Render(50), 0.5f, 1e-3f) << "16384 of 32768 at full volume";
    QTest::keyClick(form->Volume, Qt::Key_Left);
    EXPECT_EQ(form->Volume->value(), 99);
    EXPECT_TRUE(dialogs.boxes.empty());

    // Stopped: no engine call (a released channel would answer "invalid handle"), but the
    // stored result is shown again.
    form->StopBtnClick();
    // A stored error result is planted. The slider move after Stop may not call the engine, yet it
    // shows this stored result again. PageDown moves two steps, from 99 to 97.
    State.LastResult = ENGINE_ERR_FORMAT;
    QTest::keyClick(form->Volume, Qt::Key_PageDown);
    EXPECT_EQ(form->Volume->value(), 97);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Error:Unsupported file or audio format.");
    EXPECT_EQ(State.LastResult, ENGINE_ERR_FORMAT);
    // With the stored result back to OK, a slider move while stopped shows no further box.
    State.LastResult = ENGINE_OK;
    QTest::keyClick(form->Volume, Qt::Key_Right);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

// Adds one set-up routine that reaches the failing Play through real mouse clicks rather than the
// form's handler methods.
class UnreadableBankTest : public PlaybackTest {
protected:
    /// Plays a good bank a little, then, through the widgets, switches to one the engine
    /// cannot open.
    void PlayTheUnreadableBank()
    {
        // Real mouse clicks need a shown, exposed window to land on its widgets.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        OpenFiles({WriteBank("good.fsb", ConstantBank("good", TwoAndAHalfSeconds)),
            WriteBank("bad.fsb", cvetest::Bytes(64, 0x5A))});
        // A stale name in the bad row lets the tests check that a failed Play clears it.
        form->SetCellText(NameColumn, 2, "stale name");
        QTest::mouseClick(form->PlayBtn, Qt::LeftButton);
        // 500 ms of playing plus one tick leave the position and the gauge above zero, so their
        // reset after the failure can be seen.
        Render(500);
        form->PlayTimerTimer();
        ASSERT_GT(State.PositionMs, 0u);
        ASSERT_GT(form->ProgPlay->Progress(), 0);
        AudioGrid* grid = form->AudioList;
        // Model row 1 in the file column is grid row 2; the assertion that follows confirms the
        // click selected it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
            grid->visualRect(grid->model()->index(1, FileColumn)).center());
        ASSERT_EQ(State.SelectedRow, 2);
        QTest::mouseClick(form->PlayBtn, Qt::LeftButton);
    }
};

TEST_F(UnreadableBankTest, AFailedPlayReportsOnceEndsAndSaysFailed)
{
    PlayTheUnreadableBank();
    // Exactly one box is shown for the failure, with the engine's format error text.
    EXPECT_EQ(dialogs.Texts(), QStringList{"Error:Unsupported file or audio format."});
    EXPECT_FALSE(State.Playing);
    EXPECT_FALSE(form->PlayTimer->isActive());
    EXPECT_EQ(form->CellText(StatusColumn, 2), "Failed");
    EXPECT_EQ(form->CellText(NameColumn, 2), "") << "the stale name is gone";
    EXPECT_EQ(form->CellText(StatusColumn, 1), "");
    EXPECT_EQ(form->ProgPlay->Progress(), 0) << "the gauge of the earlier sound";
    EXPECT_EQ(form->TimeLbl->text(), "Time: 00:00:00/00:00:00");
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 0) << "the failed playback is released";

    // Nothing comes back: no tick runs for a playback that ended.
    QTest::qWait(300);
    EXPECT_EQ(dialogs.boxes.size(), 1u);
    form->StopBtnClick();
    EXPECT_EQ(dialogs.boxes.size(), 1u);
}

TEST_F(PlaybackTest, FailingTicksDoNotStackBoxesAndNoTickRunsUnderAnyBox)
{
    form->show();
    OpenFiles({WriteBank("a.fsb", ConstantBank("tone", TwoAndAHalfSeconds))});
    form->PlayBtnClick();
    ASSERT_TRUE(State.Playing);
    // The real channel is kept so it can be restored before Stop. A default-constructed channel
    // makes every position query fail with the invalid-handle result.
    const EngineChannel channel = State.Channel;
    State.Channel = EngineChannel{}; // every position query fails from now on

    // Ticks that arrive while a tick's box is open, by hand and from the real timer.
    dialogs.whileOpen = [this](const cvetest::ShownBox&) {
        form->PlayTimerTimer();
        QTest::qWait(120);
    };
    for (int i = 0; i < 3; ++i)
        form->PlayTimerTimer();
    // Only the three ticks made by the loop report. deepest of 1 shows that no box was ever opened
    // inside another.
    EXPECT_EQ(dialogs.Texts(), QStringList(3, InvalidHandle)) << "every tick that ran reported";
    EXPECT_EQ(dialogs.deepest, 1);

    // Under one of the program's own boxes, no tick runs either.
    dialogs.boxes.clear();
    // Only the program's own error box triggers a tick here. The single box recorded shows that
    // the tick shown under it did nothing.
    dialogs.whileOpen = [this](const cvetest::ShownBox& box) {
        if (box.kind == BoxKind::Error)
            form->PlayTimerTimer();
    };
    ShowErrorBox("Not Loaded file. Error code: 10.");
    EXPECT_EQ(dialogs.Texts(), QStringList{"Not Loaded file. Error code: 10."});

    // Restoring the real channel lets Stop release the playback without a failing engine call.
    State.Channel = channel;
    dialogs.whileOpen = nullptr;
    form->StopBtnClick();
    EXPECT_FALSE(State.Playing);
}

TEST_F(PlaybackTest, AHeldVolumeSliderReportsOnceWhenReleased)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // A stored error result makes the first slider move after the release show a box. This test
    // checks that the box does not appear while the button is still held.
    State.LastResult = ENGINE_ERR_FORMAT;
    // Beside the handle, which sits at the right end at 100: the groove pages down, and keeps
    // paging while the button is held.
    const QPoint groove(6, form->Volume->height() / 2);
    QTest::mousePress(form->Volume, Qt::LeftButton, {}, groove);
    QTest::qWait(800);
    EXPECT_TRUE(dialogs.boxes.empty()) << "no box while the mouse holds the slider";
    QTest::mouseRelease(form->Volume, Qt::LeftButton, {}, groove);
    const int released = form->Volume->value();
    // One page step from 100 would give 98, so a value below 98 proves the press repeated.
    EXPECT_LT(released, 98) << "the held button repeated";
    QTest::qWait(300);
    EXPECT_EQ(dialogs.Texts(), QStringList{"Error:Unsupported file or audio format."});
    // 300 ms after the release, one box has shown and the slider has not moved any further.
    EXPECT_EQ(form->Volume->value(), released) << "the slider ran on after the release";
}

TEST_F(PlaybackTest, SdlLeavesTheTerminationSignalsToTheProgram)
{
    // The real output (SDL's dummy driver under the tests): its set-up must not take over
    // SIGINT and SIGTERM, or they no longer end the program while a sound plays.
    EngineTesting_UseManualOutput(false);
    OpenFiles({WriteBank("a.fsb", ConstantBank("tone", TwoAndAHalfSeconds))});
    form->PlayBtnClick();
    ASSERT_TRUE(State.Playing);
    ASSERT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join('|').toStdString();
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action { };
        // A null new action makes sigaction only read the current disposition into action.
        ASSERT_EQ(sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
    form->StopBtnClick();
}

TEST_F(PlaybackTest, OldEngineWarnsClosesTheWindowAndLeavesNothingOpen)
{
    // The version is set before Play, so the program's version check sees a value it rejects as
    // old, as the expected warning text says.
    EngineTesting_SetReportedVersion(0x40423);
    OpenFiles({WriteBank("a.fsb", ConstantBank("first", 4410))});
    form->show();
    form->PlayBtnClick();
    // The close handler's stop has no bank to release: the warning is the only box.
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(dialogs.boxes[0].text, "You are using an old version of FMOD. Error code: 0.");
    // The warning closes the window, and the close clears the file list and playing state without
    // a second box.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(State.FileList, nullptr);
    EXPECT_FALSE(State.Playing);
    EXPECT_FALSE(form->PlayTimer->isActive());
    EXPECT_EQ(form->CellText(StatusColumn, 1), "") << "Play returned at once";
    const EngineTestingCounts live = EngineTesting_LiveObjects();
    // The system, sound and channel counts together are zero, so nothing from the rejected Play is
    // left alive.
    EXPECT_EQ(live.systems + live.sounds + live.channels, 0);
}

TEST_F(PlaybackTest, OldEngineEndsTheProgram)
{
    EngineTesting_SetReportedVersion(0x40423);
    OpenFiles({WriteBank("a.fsb", ConstantBank("first", 4410))});
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Play is queued to run inside the event loop started by exec. The 5000 ms timer exits with 99
    // only if the program never quits on its own, so 0 means the old-version path ended the loop.
    QTimer::singleShot(0, form.get(), [this] { form->PlayBtnClick(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 0);
}

TEST_F(PlaybackTest, OpenAndClosingTheWindowStopPlaybackFirst)
{
    OpenFiles({WriteBank("a.fsb", ConstantBank("first", TwoAndAHalfSeconds))});
    form->PlayBtnClick();
    ASSERT_TRUE(State.Playing);
    // Opening new files while a sound plays must stop it and release its system first.
    OpenFiles({WriteBank("b.fsb", ConstantBank("second", TwoAndAHalfSeconds))});
    EXPECT_FALSE(State.Playing);
    EXPECT_EQ(EngineTesting_LiveObjects().systems, 0);

    form->show();
    form->PlayBtnClick();
    ASSERT_TRUE(State.Playing);
    // Closing the window stops playback, drops the file list and frees every engine object without
    // any box.
    form->close();
    EXPECT_FALSE(State.Playing);
    EXPECT_EQ(State.FileList, nullptr);
    const EngineTestingCounts live = EngineTesting_LiveObjects();
    EXPECT_EQ(live.systems + live.sounds + live.channels, 0);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

} // namespace
