// The player's controls of the main window: seeking by a click or drag on the progress gauge
// or the waveform, the loop toggle beside Play, the waveform strip above the sub-sound list,
// and the keys Space (pause and resume), Esc (stop) and Ctrl+O (open). The window owns it.
#pragma once

#include <QElapsedTimer>
#include <QObject>

class QPushButton;
class QShortcut;
class TMainForm;
class WaveformStrip;

class PlayerControls : public QObject {
    Q_OBJECT

public:
    /// Adds its controls to `form`: the strip goes above the sub-sound list, `loopButton`
    /// (placed by the window beside Play) becomes the loop toggle.
    PlayerControls(TMainForm* form, QPushButton* loopButton);
    ~PlayerControls() override;

    QPushButton* LoopBtn;
    WaveformStrip* Strip;
    QShortcut* PauseKey;
    QShortcut* StopKey;
    QShortcut* OpenKey;

    /// Space: presses a button that has the focus; else pauses or resumes what plays, or
    /// plays when nothing does.
    void PauseKeyPressed();
    /// Plays on from `fraction` (0 .. 1) of the length, when something plays.
    void SeekTo(double fraction);
    /// The strip shows the sub-sound that plays, else the one Play would take, with the
    /// position and the loop toggle.
    void Refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowPauseInStatus();
    void FitStrip();

    TMainForm* form_;
    QElapsedTimer lastDragSeek_;
};
