// The player's controls on the engine's hand-driven output: seeking on the gauge and the
// waveform strip, Space, Esc and Ctrl+O, the loop toggle, and the strip's peaks.
#include <thread>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>

#include "playback/Peaks.h"
#include "support/fsb5_ids.h"
#include "support/playback_fixture.h"
#include "ui/AudioGrid.h"
#include "ui/PlayerControls.h"
#include "ui/ProgressGauge.h"
#include "ui/SubSoundPanel.h"
#include "ui/WaveformStrip.h"

namespace {

using cvetest::Bytes;
using cvetest::ConstantBank;
using cvetest::PlaybackTest;

constexpr std::uint64_t TwoAndAHalfSeconds = 110250; // frames at 44 100 Hz
// Tolerance for positions, equal to one period of the 50 ms monitor.
constexpr double TickMs = 50.0;

/// A mono PCM16 bank at 44 100 Hz of `frames` frames alternating between +8000 and -4000,
/// with a stored loop [loopStart, loopEnd] (inclusive) when loopEnd > 0.
Bytes SquareBank(std::uint64_t frames, std::uint32_t loopStart = 0, std::uint32_t loopEnd = 0)
{
    // A single sub-sound named "square" with one PCM16 value per frame.
    cvetest::Fsb5Sub sub;
    sub.name = "square";
    sub.frames = frames;
    for (std::uint64_t i = 0; i < frames; ++i)
        cvetest::putU16(sub.data, static_cast<std::uint16_t>(i % 2 == 0 ? 8000 : -4000));
    if (loopEnd > 0) {
        // The loop chunk holds two 32-bit frame numbers: start, then inclusive end.
        cvetest::Fsb5Chunk loop{cvetest::fsb5::kChunkLoop, {}};
        cvetest::putU32(loop.payload, loopStart);
        cvetest::putU32(loop.payload, loopEnd);
        sub.chunks.push_back(loop);
    }
    cvetest::Fsb5Bank bank;
    bank.subs.push_back(sub);
    return cvetest::buildFsb5(bank);
}

class PlayerTest : public PlaybackTest {
protected:
    // findChild returns the first PlayerControls under the form and is dereferenced unchecked, so
    // the form must contain one.
    PlayerControls& Player() { return *form->findChild<PlayerControls*>(); }

    /// Shows the window and makes it the active one, as the keys need.
    void ShowActive()
    {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    /// A mouse event of `type` at `x` on `widget`, the left button held (or let go).
    static void Mouse(QWidget* widget, QEvent::Type type, int x)
    {
        const QPointF at(x, widget->height() / 2);
        // On a release no button is still held, and a move carries no button of its own; only the
        // held set says the left button is down.
        const Qt::MouseButtons held
            = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        // sendEvent delivers the event at once, so any seek it causes has happened when Mouse
        // returns.
        QApplication::sendEvent(widget, &event);
    }

    static int XAt(const QWidget* widget, double fraction)
    {
        // Maps a share from 0 to 1 onto pixels 0 to width - 1. For example, with width 201, 0.5
        // gives x = 100.
        return static_cast<int>(std::lround(fraction * (widget->width() - 1)));
    }
};

TEST_F(PlayerTest, AClickOnTheGaugePlaysOnFromThatShareOfTheLength)
{
    OpenFiles({WriteBank("a.fsb", ConstantBank("tone", TwoAndAHalfSeconds))});
    form->PlayBtnClick();
    Render(300);
    // Each share seeks to share × 2500 ms. The loop stops at 1.0 because there is nothing left to
    // play on from the end.
    for (const double share : {0.5, 0.1, 0.9, 0.0, 1.0}) {
        SCOPED_TRACE(share);
        ASSERT_TRUE(State.Playing);
        Mouse(form->ProgPlay, QEvent::MouseButtonPress, XAt(form->ProgPlay, share));
        Mouse(form->ProgPlay, QEvent::MouseButtonRelease, XAt(form->ProgPlay, share));
        EXPECT_NEAR(State.PositionMs, share * 2500, TickMs) << "shown at once";
        EXPECT_EQ(form->ProgPlay->Progress(), State.PositionMs);
        if (share == 1.0)
            break;
        Render(100);
        form->PlayTimerTimer();
        // 100 ms rendered after the seek moves the position on from the seek point, so playback
        // continues from the clicked place.
        EXPECT_NEAR(State.PositionMs, share * 2500 + 100, TickMs);
        EXPECT_GT(Render(20), 0.0f) << "it plays on";
    }
    // At the very end the sound ends as it does by itself.
    Render(20);
    form->PlayTimerTimer();
    EXPECT_FALSE(State.Playing);
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

TEST_F(PlayerTest, ADragOnTheGaugeSeeksAsItGoesAndWhereItIsLetGo)
{
    OpenFiles({WriteBank("a.fsb", ConstantBank("tone", TwoAndAHalfSeconds))});
    form->PlayBtnClick();
    QWidget* gauge = form->ProgPlay;
    // A press alone seeks: 0.2 × 2500 = 500 ms.
    Mouse(gauge, QEvent::MouseButtonPress, XAt(gauge, 0.2));
    EXPECT_NEAR(State.PositionMs, 500, TickMs);
    // The move to 0.4 seeks to 1000 ms. The move to 0.5 follows too soon and is skipped. The
    // release at 0.6 always seeks, to 1500 ms.
    QTest::qWait(150); // longer than a drag waits between two seeks
    Mouse(gauge, QEvent::MouseMove, XAt(gauge, 0.4));
    EXPECT_NEAR(State.PositionMs, 1000, TickMs);
    Mouse(gauge, QEvent::MouseMove, XAt(gauge, 0.5)); // at once after the last: not yet
    Mouse(gauge, QEvent::MouseButtonRelease, XAt(gauge, 0.6));
    EXPECT_NEAR(State.PositionMs, 1500, TickMs);

    // A click while nothing plays does nothing.
    form->StopBtnClick();
    // With nothing playing, a press on the gauge neither seeks nor moves its progress from 0.
    Mouse(gauge, QEvent::MouseButtonPress, XAt(gauge, 0.5));
    EXPECT_FALSE(State.Playing);
    EXPECT_EQ(form->ProgPlay->Progress(), 0);
}

TEST_F(PlayerTest, SpacePausesAndResumesEscStopsAndCtrlOOpens)
{
    ShowActive();
    const QString bank = WriteBank("a.fsb", ConstantBank("tone", TwoAndAHalfSeconds));
    OpenFiles({bank});
    // The grid takes the focus so Space reaches the player and not a button.
    form->AudioList->setFocus();

    QTest::keyClick(form->AudioList, Qt::Key_Space);
    ASSERT_TRUE(State.Playing) << "Space plays when nothing does";
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Playing");
    Render(400);

    QTest::keyClick(form->AudioList, Qt::Key_Space);
    EXPECT_TRUE(State.Paused);
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Paused");
    // A tick reads the paused position, about the 400 ms rendered. After 300 ms of silent
    // rendering, the next tick finds the same value.
    form->PlayTimerTimer();
    const std::uint32_t at = State.PositionMs;
    EXPECT_NEAR(at, 400, TickMs);
    EXPECT_EQ(Render(300), 0.0f) << "silent while paused";
    form->PlayTimerTimer();
    EXPECT_EQ(State.PositionMs, at) << "the position holds";

    // Seeking while paused moves the position and keeps the pause.
    Mouse(form->ProgPlay, QEvent::MouseButtonPress, XAt(form->ProgPlay, 0.5));
    EXPECT_NEAR(State.PositionMs, 1250, TickMs);
    EXPECT_EQ(Render(100), 0.0f);
    EXPECT_TRUE(State.Paused);

    QTest::keyClick(form->AudioList, Qt::Key_Space);
    EXPECT_FALSE(State.Paused);
    EXPECT_EQ(form->CellText(StatusColumn, 1), "Playing");
    EXPECT_GT(Render(100), 0.0f);
    form->PlayTimerTimer();
    // Resumed from 1250 ms, 100 ms of rendering brings the position near 1350.
    EXPECT_NEAR(State.PositionMs, 1350, TickMs);

    // A button with the focus keeps Space: here Stop.
    form->StopBtn->setFocus();
    // Space on a focused button presses that button, so here it stops playback instead of pausing.
    QTest::keyClick(form->StopBtn, Qt::Key_Space);
    EXPECT_FALSE(State.Playing);

    form->PlayBtnClick();
    ASSERT_TRUE(State.Playing);
    form->AudioList->setFocus();
    QTest::keyClick(form->AudioList, Qt::Key_Escape);
    EXPECT_FALSE(State.Playing);
    EXPECT_EQ(form->CellText(StatusColumn, 1), "");

    const QString other = WriteBank("b.fsb", ConstantBank("other", 4410));
    // The queued answer is what the open dialog returns. The call count of 2 includes the dialog
    // shown by the fixture's own OpenFiles.
    dialogs.openAnswers.push_back({other});
    QTest::keyClick(form->AudioList, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs.openDialogCalls, 2) << "the first Open and Ctrl+O";
    EXPECT_EQ(State.FileList->Count(), 1);
    EXPECT_EQ(form->CellText(FileColumn, 1), "b.fsb");
    EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
}

TEST_F(PlayerTest, TheLoopTogglePlaysTheLoopUntilStopped)
{
    struct Case {
        const char* what;
        Bytes bank;
        double loopStartMs, loopEndMs; ///< the end: just after the last frame
    };
    // The stored loop runs from frame 22050 to 44099, which is 500 to 1000 ms. The whole-sound
    // case loops 22050 frames, 0 to 500 ms.
    const Case cases[] = {
        {"a stored loop", SquareBank(TwoAndAHalfSeconds, 22050, 44099), 500, 1000},
        {"the whole sound", SquareBank(22050), 0, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenFiles({WriteBank("loop.fsb", c.bank)});
        // The toggle is set before Play so the loop applies from the first pass.
        Player().LoopBtn->setChecked(true);
        form->PlayBtnClick();
        ASSERT_TRUE(State.Playing);
        const double length = c.loopEndMs - c.loopStartMs;
        // Past the loop's end, a little into the next pass, and so on a few times.
        Render(static_cast<int>(c.loopEndMs) + 200);
        form->PlayTimerTimer();
        EXPECT_NEAR(State.PositionMs, c.loopStartMs + 200, TickMs) << "wrapped at the loop end";
        // Each further pass renders exactly one loop length, so every tick lands at the same point
        // again.
        for (int pass = 0; pass < 4; ++pass) {
            Render(static_cast<int>(length));
            form->PlayTimerTimer();
            EXPECT_NEAR(State.PositionMs, c.loopStartMs + 200, TickMs);
        }
        EXPECT_TRUE(State.Playing) << "no end while it loops";
        EXPECT_EQ(form->CellText(StatusColumn, 1), "Playing");

        // Off again: on to the sound's end, where it stops.
        Player().LoopBtn->setChecked(false);
        // 2600 ms is more than the whole 2500 ms sound, so from anywhere in the loop it reaches
        // the end and stops.
        Render(2600);
        form->PlayTimerTimer();
        EXPECT_FALSE(State.Playing);
        EXPECT_TRUE(dialogs.boxes.empty()) << dialogs.Texts().join("|").toStdString();
    }
}

TEST_F(PlayerTest, TheStripGetsItsPeaksOffTheGuiThreadAndMarksThePosition)
{
    OpenFiles({WriteBank("a.fsb", SquareBank(TwoAndAHalfSeconds, 22050, 44099))});
    WaveformStrip& strip = *Player().Strip;
    EXPECT_EQ(strip.Index(), 0) << "the sub-sound Play takes";
    // The peaks arrive asynchronously; the test waits until the strip reports them complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.CurrentPeaks().complete; }, 5000));
    const Peaks& peaks = strip.CurrentPeaks();
    // The thread id is neither the test's own thread nor an empty id, so a separate thread really
    // computed the peaks.
    EXPECT_NE(strip.PeaksThread(), std::this_thread::get_id());
    EXPECT_NE(strip.PeaksThread(), std::thread::id());
    ASSERT_EQ(peaks.low.size(), static_cast<std::size_t>(PeakBuckets));
    EXPECT_EQ(peaks.frames, TwoAndAHalfSeconds);
    for (std::size_t i = 0; i < peaks.low.size(); ++i) {
        // Each bucket spans many alternating frames, so it holds both values: low -4000 and high
        // 8000, scaled by 1/32768.
        ASSERT_EQ(peaks.low[i], -4000 / 32768.0f) << "bucket " << i;
        ASSERT_EQ(peaks.high[i], 8000 / 32768.0f) << "bucket " << i;
    }

    // Playing: the position is marked, and a click on the strip seeks.
    form->PlayBtnClick();
    Render(500);
    form->PlayTimerTimer();
    // 500 ms of 2500 ms gives a marked position of 0.2.
    EXPECT_NEAR(strip.Position(), 0.2, 0.02);
    Mouse(&strip, QEvent::MouseButtonPress, XAt(&strip, 0.75));
    // 0.75 × 2500 = 1875 ms, and the strip's mark follows the seek.
    EXPECT_NEAR(State.PositionMs, 1875, TickMs);
    EXPECT_NEAR(strip.Position(), 0.75, 0.02);
    form->StopBtnClick();
    // A negative position means no mark is drawn.
    EXPECT_LT(strip.Position(), 0.0) << "no position once stopped";
}

TEST_F(PlayerTest, TheStripDrawsInThePalettesColours)
{
    // The resize gives the strip a real size to grab before drawing it.
    form->resize(600, 700);
    OpenFiles({WriteBank("a.fsb", SquareBank(44100))});
    WaveformStrip& strip = *Player().Strip;
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip.CurrentPeaks().complete; }, 5000));
    QPalette dark = strip.palette();
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    strip.setPalette(dark);
    const QImage image = strip.grab().toImage();
    ASSERT_FALSE(image.isNull());
    const int mid = image.height() / 2;
    // The peak sits 8000/32768 of the half height above the middle; 3 pixels further up must be
    // background. For example, a height of 101 gives 0.244 × 50 ≈ 12, so top is mid - 15.
    const int top = mid - static_cast<int>(8000 / 32768.0 * (strip.height() - 1) / 2) - 3;
    EXPECT_EQ(image.pixelColor(image.width() / 2, 2), QColor(30, 30, 30)) << "the background";
    EXPECT_EQ(image.pixelColor(image.width() / 2, mid), QColor(220, 220, 220)) << "the wave";
    EXPECT_EQ(image.pixelColor(image.width() / 2, top), QColor(30, 30, 30)) << "above its peak";
}

TEST(PeaksTest, ALongSoundGivesAsManyPeaksAsAShortOne)
{
    // A minute of stereo PCM16 (10 MB): its PCM is never held, only a piece at a time.
    cvetest::Fsb5Sub sub;
    sub.name = "minute";
    sub.channelCode = 1;
    sub.frames = 44100 * 60;
    for (std::uint64_t i = 0; i < sub.frames; ++i) {
        // Two samples per frame: the first is ±3000 in runs of 50 frames, the second alternates
        // ±100 every frame.
        cvetest::putU16(sub.data, static_cast<std::uint16_t>(i % 100 < 50 ? 3000 : -3000));
        cvetest::putU16(sub.data, static_cast<std::uint16_t>(i % 2 == 0 ? 100 : -100));
    }
    cvetest::Fsb5Bank bank;
    bank.subs.push_back(sub);
    cvetest::TempDir folder;
    const std::string path = folder.write("minute.fsb", cvetest::buildFsb5(bank));
    // Emptying bank and sub drops the test's own copy of the samples once the file is written.
    bank = {};
    sub = {};

    std::atomic<bool> cancel{false};
    int partials = 0;
    // The callback gets partial results while reading, and each one already has the full number of
    // buckets.
    const Peaks peaks = ComputePeaks(path, 0, {}, cancel, [&](const Peaks& part) {
        ++partials;
        EXPECT_EQ(part.low.size(), static_cast<std::size_t>(PeakBuckets));
    });
    ASSERT_EQ(peaks.result, ENGINE_OK);
    EXPECT_TRUE(peaks.complete);
    EXPECT_EQ(peaks.frames, 44100u * 60);
    ASSERT_EQ(peaks.low.size(), static_cast<std::size_t>(PeakBuckets));
    // The ±3000 samples exceed the ±100 ones, so bucket 100's extremes are ±3000 scaled by
    // 1/32768.
    EXPECT_EQ(peaks.low[100], -3000 / 32768.0f);
    EXPECT_EQ(peaks.high[100], 3000 / 32768.0f);

    // Cancelled, it stops and says so.
    cancel = true;
    // With cancel already set, the computation stops and reports the cancelled result instead of
    // peaks.
    EXPECT_EQ(ComputePeaks(path, 0, {}, cancel).result, ENGINE_ERR_CANCELLED);
    // A file that is not a bank gives the engine's reason and no peaks.
    const std::string text = folder.write("notes.fsb", Bytes{'h', 'e', 'l', 'l', 'o'});
    cancel = false;
    const Peaks none = ComputePeaks(text, 0, {}, cancel);
    EXPECT_NE(none.result, ENGINE_OK);
    EXPECT_TRUE(none.low.empty());
}

} // namespace
