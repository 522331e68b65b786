// The main window: its controls and the handlers of their events.
#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "ui/FormSeam.h"

class AudioGrid;
class ListMenus;
class ProgressGauge;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QTreeWidget;
class ReplaceTools;
class PlayerControls;
class SubSoundPanel;

/// The site that UrlLbl names and opens.
inline constexpr char SiteName[] = "Tolvik Audio";
inline constexpr char SiteUrl[] = "https://tolvik.example.org/";

inline constexpr char FormCaption[] = "Corvane Audio Extractor by Tolvik";
inline constexpr char InitialCpuText[] = "CPU Usage: 0.0% ";
/// The Open dialog's filters: the banks users have (authoring-tool .bank files and game
/// asset files hold FSB banks), plain FSB files, and everything.
inline constexpr char OpenFilter[]
    = "Sound banks (*.fsb *.bank *.resource *.assets *.resS);;*.fsb;;All files (*)";

class TMainForm : public QWidget, public FormSeam {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    AudioGrid* AudioList;
    /// The sub-sound list with its caption and buttons; the three below are its parts.
    SubSoundPanel* SubSounds;
    QLabel* SubSoundLbl;
    QPushButton* SaveSubSoundsBtn;
    /// "WAV", "FLAC", "As stored": what saving sub-sounds writes; WAV at every start.
    QComboBox* SubSoundFormatBox;
    /// "Replace…" and "Save bank as…" of the sub-sound list, and its "Status" column.
    ReplaceTools* Replacing;
    QPushButton* ReplaceBtn;
    QPushButton* SaveBankAsBtn;
    QTreeWidget* SubSoundList;
    QGroupBox* FileMenuGB;
    QPushButton* OpenBtn;
    QPushButton* SaveBtn;
    QPushButton* SaveAllBtn;
    QGroupBox* PlaybackMenuGB;
    QPushButton* PlayBtn;
    QPushButton* StopBtn;
    /// The loop toggle; it and the rest of the player's controls are Player's.
    QPushButton* LoopBtn;
    PlayerControls* Player;
    QSlider* Volume;
    ProgressGauge* ProgPlay;
    QLabel* TimeLbl;
    QLabel* CpuLbl;
    QLabel* CopyrateLbl;
    QLabel* UrlLbl;
    QTimer* PlayTimer;
    /// The context menus of the table and the sub-sound list.
    ListMenus* Menus;

    // The table; what the FormSeam members do, FormSeam says.
    int RowCount() const override;
    void SetRowCount(int rows);
    QString CellText(int column, int row) const override;
    void SetCellText(int column, int row, const QString& text) override;
    void SetCellToolTip(int column, int row, const QString& text) override;
    QString CellToolTip(int column, int row) const override;
    /// The table's current row (1 at start), 0 when there is none.
    int CurrentRow() const;
    int RowOfFile(const std::string& path) const override;

    void FormCreate();
    void FormClose();
    void OpenBtnClick();
    void AudioListSelectCell(int column, int row);
    void PlayBtnClick();
    void StopBtnClick();
    void VolumeChange();
    void PlayTimerTimer();
    void SaveBtnClick();
    void SaveAllBtnClick();
    void SaveSubSoundsBtnClick();
    void UrlLblClick();

    /// Lists `files` below the listed ones, as Open lists what it was given; with nothing
    /// listed yet the table becomes exactly these rows. For drops and the command line.
    void AddFiles(const QStringList& files);
    /// Removes the highlighted rows and their files (Delete).
    void DeleteSelectedRows();

    std::string ListedBank() const override { return listedBank_; }
    std::vector<int> ChosenSubSounds(const std::string& path) const override;
    int SubSoundCount() const override;
    std::optional<QString> SubSoundName(int index) const override;
    corvane::ExportFormat SubSoundFormat() const override;
    void ShowReplacements() override;
    /// The sub-sound Play takes for `path`: the current one of the list when it is chosen,
    /// else the first chosen one, else 0.
    int SubSoundToPlay(const std::string& path) const;
    /// Fills the sub-sound list for the bank that Play would take now.
    void ShowSubSounds();

    /// Starts PlayTimer unless it runs already (its period is not restarted).
    void EnablePlayTimer();

    // The playback display and the window itself, as the routines reach them.
    int VolumeLevel() const override;
    void StopPlayTimer() override;
    void SetTimeText(const QString& text) override;
    void SetCpuText(const QString& text) override;
    void SetGaugeMaximum(std::int64_t maximum) override;
    void SetGaugeProgress(std::int64_t progress) override;
    void CloseWindow() override;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateControls();
    void PlaceControls();
    /// Colours from the palette's roles, so that every text reads in a light or dark palette.
    void ApplyPaletteRoles();
    /// Tab in reading order.
    void ChainTabOrder();
    /// The File and Name columns as wide as their names, as far as the others leave room.
    void FitColumns();
    void PlayRow(int row, const std::string& path);

    std::string listedBank_;
    std::string keyDeclined_; // the encrypted bank whose key dialog was cancelled
    bool volumePressed_ = false;
    bool volumeReportPending_ = false;
    bool applyingPalette_ = false;
};

/// The one main window while it exists, else nullptr.
extern TMainForm* MainForm;
