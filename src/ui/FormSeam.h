// What the routines behind the window's buttons (Play, Stop, Save, Save All, the result
// reports) see of the window: the controls they write to, the dialogs and message boxes, and
// long work under a progress dialog. The window and the rest of src/ui implement it; the
// routines in src/engine, src/playback and src/export include nothing else of src/ui.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "export/SubSoundExport.h"

class QWidget;

inline constexpr char InitialTimeText[] = "Time: 00:00:00/00:00:00";
inline constexpr char FailedText[] = "Failed";

/// Table columns.
enum AudioColumn { FileColumn = 0, NameColumn = 1, StatusColumn = 2 };
/// Columns of the sub-sound list.
enum SubSoundColumn {
    SubNameColumn = 0,
    SubLengthColumn = 1,
    SubCodecColumn = 2,
    SubChannelsColumn = 3,
    SubRateColumn = 4,
    SubLoopColumn = 5,
};

/// The main window's controls as the routines use them.
class FormSeam {
public:
    virtual ~FormSeam() = default;

    // Rows count as the table shows them: row 0 is the header, data rows are 1 .. RowCount() - 1.
    virtual int RowCount() const = 0;
    virtual QString CellText(int column, int row) const = 0;
    /// Writing a cell never runs the selection event. The cell's tooltip is its whole text.
    virtual void SetCellText(int column, int row, const QString& text) = 0;
    /// A tooltip other than the cell's text (until the text is written again).
    virtual void SetCellToolTip(int column, int row, const QString& text) = 0;
    virtual QString CellToolTip(int column, int row) const = 0;
    /// The row of the file at `path`: its first exact match in FileList + 1, or 0.
    virtual int RowOfFile(const std::string& path) const = 0;

    /// The bank whose sub-sounds the list shows: the selected row's, else the first listed
    /// one's (the bank that Play and Save then act on). Empty when nothing is listed.
    virtual std::string ListedBank() const = 0;
    /// The sub-sounds chosen in the list, in list order, if the list shows `path`; else none.
    virtual std::vector<int> ChosenSubSounds(const std::string& path) const = 0;
    /// How many sub-sounds the list shows.
    virtual int SubSoundCount() const = 0;
    /// The name the list shows for sub-sound `index`; nothing when it has no such row.
    virtual std::optional<QString> SubSoundName(int index) const = 0;
    /// What saving chosen sub-sounds and "Save all sub-sounds…" write, as chosen beside the
    /// list: WAV unless "FLAC" or "As stored" was chosen in this run.
    virtual corvane::ExportFormat SubSoundFormat() const = 0;
    /// Marks the listed sub-sounds whose replacement is queued (State.Replacements) as such,
    /// and the others not.
    virtual void ShowReplacements() = 0;

    /// The volume slider's value, 0 .. 100.
    virtual int VolumeLevel() const = 0;
    /// Stops the 50 ms monitor timer.
    virtual void StopPlayTimer() = 0;
    virtual void SetTimeText(const QString& text) = 0;
    virtual void SetCpuText(const QString& text) = 0;
    /// The progress gauge; its progress is kept within 0 .. its maximum.
    virtual void SetGaugeMaximum(std::int64_t maximum) = 0;
    virtual void SetGaugeProgress(std::int64_t progress) = 0;

    /// Closes the window, as its close button does.
    virtual void CloseWindow() = 0;
};

/// The one main window while it exists, else nullptr.
FormSeam* CurrentForm();

/// What the key dialog of an encrypted bank answered.
struct KeyAnswer {
    enum Choice { Cancel, Key, FindInFolder };
    Choice choice = Cancel;
    std::string key; ///< the bytes typed, for Key
};

/// Every dialog and message box the program shows goes through this one seam, so tests can
/// preset the answers and read what each box said.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// The open dialog for banks; several files may be chosen. Empty when cancelled.
    virtual QStringList OpenFiles(QWidget* parent, const QString& filter) = 0;
    /// The folder chooser, titled `title`, starting in `start` (the home folder when empty).
    /// Nothing when cancelled.
    virtual std::optional<QString> ChooseFolder(const QString& title, const QString& start) = 0;
    /// The "Error:" box of an engine result: application title, no icon, OK, modal to the
    /// whole application. Returns when it is closed.
    virtual void ResultBox(const QString& text) = 0;
    /// The program's own "ERROR" boxes: warning icon, OK, owned by no window, so the main
    /// window stays usable. Returns when it is closed.
    virtual void ErrorBox(const QString& text) = 0;
    /// The box for an exception no handler caught: application title, critical icon, OK.
    virtual void ExceptionBox(const QString& text) = 0;
    /// The account at the end of a save that did not go as asked: application title,
    /// information icon, OK, modal to the whole application.
    virtual void SummaryBox(const QString& text) = 0;
    /// The open dialog for one sound file, titled `title`, starting in the folder `start`
    /// (the home folder when empty). Nothing when cancelled.
    virtual std::optional<QString> OpenSoundFile(
        const QString& title, const QString& start, const QString& filter)
        = 0;
    /// The save dialog, titled `title`, proposing `start` (a folder and a file name); it asks
    /// before an existing file is replaced. Nothing when cancelled.
    virtual std::optional<QString> SaveFileName(
        const QString& title, const QString& start, const QString& filter)
        = 0;
    /// The key dialog for the encrypted bank `file`: `text` says why it asks (the engine's
    /// text); a key field, "Find in game folder…" and Cancel.
    virtual KeyAnswer AskKey(const QString& file, const QString& text) = 0;
};

/// What the program uses now: Qt's own dialogs unless a test installed others.
Dialogs& CurrentDialogs();
/// Installs `dialogs` (not owned); nullptr goes back to Qt's dialogs.
void SetDialogs(Dialogs* dialogs);

/// The kinds of box the program shows.
enum class BoxKind { Result, Error, Exception, Summary };

/// Shows a box of `kind` through CurrentDialogs(), unless a box of that kind is open already
/// (a box whose own loop runs the code that reports again): then nothing is shown. Returns
/// whether the box was shown.
bool ShowBox(BoxKind kind, const QString& text);
/// True while any box of the program is open.
bool AnyBoxOpen();

/// The text of the box for an uncaught exception: `message`, with "." added when its last
/// character sorts after ".".
QString ExceptionBoxText(const QString& message);

/// Work that takes long, on the GUI thread, under a progress dialog that can be cancelled;
/// the window keeps repainting meanwhile.
class LongTask {
public:
    virtual ~LongTask() = default;

    /// Moves the dialog to `done` of its steps with a new label, and lets the window repaint.
    virtual void Step(int done, const QString& label) = 0;
    /// True once the user pressed Cancel (or closed the dialog).
    virtual bool Cancelled() const = 0;
    /// The same, to be read on any thread: set the moment the user cancels, so that worker
    /// threads stop at once.
    virtual const std::atomic<bool>& CancelFlag() const = 0;
    /// Runs `work` on a worker thread as RunLong does, and calls `poll` on this thread every
    /// few milliseconds while it runs and once when it has returned (`poll` may call Step).
    virtual void Wait(const std::function<void()>& work, const std::function<void()>& poll) = 0;
};

/// Long work of `steps` steps labelled `label`, its dialog shown at once and modal to the
/// whole program. It is the current long work until it is destroyed.
std::unique_ptr<LongTask> StartLongWork(const QString& label, int steps);

/// Runs `work` through the current long work if there is one, else under a busy dialog
/// labelled `label` that appears only when the work takes a noticeable time. `work` runs on
/// a worker thread and must touch nothing of Qt nor of the program's state that the GUI
/// thread uses. Returns false when the user cancelled while it ran (the work has finished
/// all the same).
bool RunLong(const QString& label, const std::function<void()>& work);

/// "Decoding sub-sound N of FILE…" for sub-sound `index` of the bank at `path` (bytes).
QString DecodingLabel(const std::string& path, int index);
