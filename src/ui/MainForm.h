// The main window: its controls and the handlers of their events.
#pragma once

#include <QWidget>

class AudioGrid;
class ProgressGauge;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

/// The site that UrlLbl names and opens.
inline constexpr char SiteName[] = "Tolvik Audio";
inline constexpr char SiteUrl[] = "https://tolvik.example.org/";

inline constexpr char FormCaption[] = "Corvane Audio Extractor by Tolvik";
inline constexpr char InitialTimeText[] = "Time: 00:00:00/00:00:00";
inline constexpr char InitialCpuText[] = "CPU Usage: 0.0% ";
/// The Open dialog's filters: the banks users have (authoring-tool .bank files and game
/// asset files hold FSB banks), plain FSB files, and everything.
inline constexpr char OpenFilter[]
    = "Sound banks (*.fsb *.bank *.resource *.assets *.resS);;*.fsb;;All files (*)";

/// Table columns.
enum AudioColumn { FileColumn = 0, NameColumn = 1, StatusColumn = 2 };

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    AudioGrid* AudioList;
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
    /// Writing a cell never runs the selection event.
    void SetCellText(int column, int row, const QString& text);
    /// The table's current row (1 at start), 0 when there is none.
    int CurrentRow() const;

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
    void UrlLblClick();

    /// Starts PlayTimer unless it runs already (its period is not restarted).
    void EnablePlayTimer();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
};

/// The one main window while it exists, else nullptr.
extern TMainForm* MainForm;
