// The main window: its controls and the handlers of their events.
#pragma once

#include <string>
#include <vector>

#include <QWidget>

class AudioGrid;
class ProgressGauge;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QTreeWidget;

/// The site that UrlLbl names and opens.
inline constexpr char SiteName[] = "Tolvik Audio";
inline constexpr char SiteUrl[] = "https://tolvik.example.org/";

inline constexpr char FormCaption[] = "Corvane Audio Extractor by Tolvik";
inline constexpr char InitialTimeText[] = "Time: 00:00:00/00:00:00";
inline constexpr char InitialCpuText[] = "CPU Usage: 0.0% ";
inline constexpr char FailedText[] = "Failed";
/// The Open dialog's filters: the banks users have (authoring-tool .bank files and game
/// asset files hold FSB banks), plain FSB files, and everything.
inline constexpr char OpenFilter[]
    = "Sound banks (*.fsb *.bank *.resource *.assets *.resS);;*.fsb;;All files (*)";

/// Table columns.
enum AudioColumn { FileColumn = 0, NameColumn = 1, StatusColumn = 2 };
/// Columns of the sub-sound list.
enum SubSoundColumn { SubNameColumn = 0, SubLengthColumn = 1, SubCodecColumn = 2 };

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    AudioGrid* AudioList;
    QLabel* SubSoundLbl;
    QPushButton* SaveSubSoundsBtn;
    QTreeWidget* SubSoundList;
    QGroupBox* FileMenuGB;
    QPushButton* OpenBtn;
    QPushButton* SaveBtn;
    QPushButton* SaveAllBtn;
    QGroupBox* PlaybackMenuGB;
    QPushButton* PlayBtn;
    QPushButton* StopBtn;
    QSlider* Volume;
    ProgressGauge* ProgPlay;
    QLabel* TimeLbl;
    QLabel* CpuLbl;
    QLabel* CopyrateLbl;
    QLabel* UrlLbl;
    QTimer* PlayTimer;

    // Rows count as the table shows them: row 0 is the header, data rows are 1 .. RowCount() - 1.
    int RowCount() const;
    void SetRowCount(int rows);
    QString CellText(int column, int row) const;
    /// Writing a cell never runs the selection event. The cell's tooltip is its whole text.
    void SetCellText(int column, int row, const QString& text);
    /// The table's current row (1 at start), 0 when there is none.
    int CurrentRow() const;
    /// The row of the file at `path`: its first exact match in FileList + 1, or 0.
    int RowOfFile(const std::string& path) const;

    void FormCreate();
    void FormClose();
    void OpenBtnClick();
    void AudioListSelectCell(int column, int row);
    void PlayBtnClick();
    void StopBtnClick();
    void VolumeChange();
    void PlayTimerTimer();
    void SaveBtnClick(); // src/export/SaveCommands.cpp
    void SaveAllBtnClick(); // src/export/SaveCommands.cpp
    void SaveSubSoundsBtnClick(); // src/export/SaveCommands.cpp
    void UrlLblClick();

    /// Lists `files` below the listed ones, as Open lists what it was given; with nothing
    /// listed yet the table becomes exactly these rows. For drops and the command line.
    void AddFiles(const QStringList& files);
    /// Removes the highlighted rows and their files (Delete).
    void DeleteSelectedRows();

    /// The bank whose sub-sounds the list shows: the selected row's, else the first listed
    /// one's (the bank that Play and Save then act on). Empty when nothing is listed.
    std::string ListedBank() const { return listedBank_; }
    /// The sub-sounds chosen in the list, in list order, if the list shows `path`; else none.
    std::vector<int> ChosenSubSounds(const std::string& path) const;
    /// The sub-sound Play takes for `path`: the current one of the list when it is chosen,
    /// else the first chosen one, else 0.
    int SubSoundToPlay(const std::string& path) const;
    /// Fills the sub-sound list for the bank that Play would take now.
    void ShowSubSounds();

    /// Starts PlayTimer unless it runs already (its period is not restarted).
    void EnablePlayTimer();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void PlaceControls();
    void PlayRow(int row, const std::string& path);
    void SetSubSoundCaption(const QString& text);

    std::string listedBank_;
    bool volumePressed_ = false;
    bool volumeReportPending_ = false;
};

/// The one main window while it exists, else nullptr.
extern TMainForm* MainForm;
