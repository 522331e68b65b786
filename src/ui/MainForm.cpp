#include "ui/MainForm.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include "engine/Reporting.h"
#include "playback/Playback.h"
#include "state/AppState.h"
#include "ui/AudioGrid.h"
#include "ui/Dialogs.h"
#include "ui/ProgressGauge.h"

TMainForm* MainForm = nullptr;

namespace {

constexpr int InitialRowCount = 20;
constexpr int RowHeight = 18;
constexpr int PlayTimerIntervalMs = 50;

QPushButton* MakeButton(
    QWidget* parent, const QRect& geometry, const QString& text, const QString& hint)
{
    auto* button = new QPushButton(text, parent);
    button->setGeometry(geometry);
    button->setToolTip(hint);
    return button;
}

QLabel* MakeLabel(QWidget* parent, const QRect& geometry, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

/// The file name after the last "/".
QString FileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    MainForm = this;
    CreateControls();
    FormCreate();

    connect(OpenBtn, &QPushButton::clicked, this, &TMainForm::OpenBtnClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TMainForm::SaveBtnClick);
    connect(SaveAllBtn, &QPushButton::clicked, this, &TMainForm::SaveAllBtnClick);
    connect(PlayBtn, &QPushButton::clicked, this, &TMainForm::PlayBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &TMainForm::StopBtnClick);
    connect(AudioList, &AudioGrid::SelectCell, this,
        [this](int column, int qtRow) { AudioListSelectCell(column, qtRow + 1); });
    // Only the user's moves: keys, clicks beside the handle, drags and the wheel.
    connect(Volume, &QSlider::actionTriggered, this, [this] { VolumeChange(); });
    connect(PlayTimer, &QTimer::timeout, this, &TMainForm::PlayTimerTimer);
    UrlLbl->installEventFilter(this);
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::CreateControls()
{
    setWindowTitle(QString::fromLatin1(FormCaption));
    setWindowIcon(QIcon(QStringLiteral(":/corvane-audio-extractor.svg")));
    move(205, 153);
    setFixedSize(377, 305);
    QFont formFont = font();
    formFont.setPointSize(8);
    setFont(formFont);
    QPalette background = palette();
    background.setColor(QPalette::Window, background.color(QPalette::Light));
    background.setColor(QPalette::Base, background.color(QPalette::Light));
    setPalette(background);
    setAutoFillBackground(true);

    AudioList = new AudioGrid(this);
    AudioList->setGeometry(8, 8, 361, 209);
    AudioList->setColumnCount(3);
    AudioList->setColumnWidth(FileColumn, 147);
    AudioList->setColumnWidth(NameColumn, 149);
    AudioList->setColumnWidth(StatusColumn, 44);
    // Fonts here may run wider than the layout's own: the Status column takes the room left,
    // so "Playing" is not cut short.
    AudioList->horizontalHeader()->setStretchLastSection(true);
    AudioList->verticalHeader()->setMinimumSectionSize(RowHeight);
    AudioList->verticalHeader()->setDefaultSectionSize(RowHeight);
    AudioList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    AudioList->horizontalHeader()->setFixedHeight(RowHeight);
    QPalette headerPalette = AudioList->horizontalHeader()->palette();
    headerPalette.setColor(QPalette::Button, Qt::white);
    headerPalette.setColor(QPalette::Window, Qt::white);
    AudioList->horizontalHeader()->setPalette(headerPalette);
    SetRowCount(InitialRowCount);
    AudioList->SetCurrentRowQuietly(0);

    FileMenuGB = new QGroupBox(QStringLiteral("File Menu"), this);
    FileMenuGB->setGeometry(192, 224, 177, 49);
    OpenBtn = MakeButton(
        FileMenuGB, {8, 16, 49, 25}, QStringLiteral("Open"), QStringLiteral("Open File"));
    SaveBtn = MakeButton(
        FileMenuGB, {64, 16, 49, 25}, QStringLiteral("Save"), QStringLiteral("Save File"));
    SaveAllBtn = MakeButton(FileMenuGB, {118, 16, 51, 25}, QStringLiteral("Save All"),
        QStringLiteral("Save All File's"));

    PlaybackMenuGB = new QGroupBox(QStringLiteral("Playback Menu"), this);
    PlaybackMenuGB->setGeometry(8, 224, 177, 73);
    PlayBtn = MakeButton(PlaybackMenuGB, {8, 16, 41, 25}, QString(), QStringLiteral("Play"));
    PlayBtn->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    StopBtn = MakeButton(PlaybackMenuGB, {56, 16, 41, 25}, QString(), QStringLiteral("Stop"));
    StopBtn->setIcon(style()->standardIcon(QStyle::SP_MediaStop));

    Volume = new QSlider(Qt::Horizontal, PlaybackMenuGB);
    Volume->setGeometry(104, 17, 65, 25);
    Volume->setRange(0, 100);
    Volume->setValue(100);
    Volume->setSingleStep(1);
    Volume->setPageStep(2);
    Volume->setTickPosition(QSlider::NoTicks);
    Volume->setToolTip(QStringLiteral("Volume"));

    ProgPlay = new ProgressGauge(PlaybackMenuGB);
    ProgPlay->setGeometry(8, 48, 161, 18);
    ProgPlay->setToolTip(QStringLiteral("Progress"));

    TimeLbl = MakeLabel(PlaybackMenuGB, {27, 50, 118, 13}, QString::fromLatin1(InitialTimeText));
    TimeLbl->setAlignment(Qt::AlignCenter);
    TimeLbl->setToolTip(QStringLiteral("Time"));
    TimeLbl->raise();
    // Fonts here may run wider than the layout's own: then the time takes the gauge's inside.
    if (TimeLbl->fontMetrics().horizontalAdvance(QStringLiteral("Time: 000:00:00/000:00:00"))
        > TimeLbl->width())
        TimeLbl->setGeometry(
            ProgPlay->x() + 1, TimeLbl->y(), ProgPlay->width() - 2, TimeLbl->height());

    CpuLbl = MakeLabel(this, {192, 282, 88, 13}, QString::fromLatin1(InitialCpuText));
    CopyrateLbl = MakeLabel(this, {193, 282, 15, 13}, QStringLiteral("     "));
    UrlLbl = MakeLabel(this, {296, 282, 69, 13}, QString::fromLatin1(SiteName));
    // Likewise the CPU text may grow up to the link.
    const int cpuWidth
        = CpuLbl->fontMetrics().horizontalAdvance(QStringLiteral("CPU Usage: 100.0%"));
    if (cpuWidth > CpuLbl->width())
        CpuLbl->resize(qMin(cpuWidth, UrlLbl->x() - 4 - CpuLbl->x()), CpuLbl->height());
    QPalette link = UrlLbl->palette();
    link.setColor(QPalette::WindowText, Qt::blue);
    UrlLbl->setPalette(link);
    UrlLbl->setCursor(Qt::PointingHandCursor);

    PlayTimer = new QTimer(this);
    PlayTimer->setInterval(PlayTimerIntervalMs);

    setTabOrder(AudioList, SaveBtn);
    setTabOrder(SaveBtn, OpenBtn);
    setTabOrder(OpenBtn, SaveAllBtn);
    setTabOrder(SaveAllBtn, PlayBtn);
    setTabOrder(PlayBtn, StopBtn);
    setTabOrder(StopBtn, Volume);
    AudioList->setFocus();
}

int TMainForm::RowCount() const
{
    return AudioList->rowCount() + 1;
}

void TMainForm::SetRowCount(int rows)
{
    AudioList->setRowCount(qMax(rows - 1, 0));
}

QString TMainForm::CellText(int column, int row) const
{
    const QTableWidgetItem* item
        = row == 0 ? AudioList->horizontalHeaderItem(column) : AudioList->item(row - 1, column);
    return item ? item->text() : QString();
}

void TMainForm::SetCellText(int column, int row, const QString& text)
{
    QTableWidgetItem* item
        = row == 0 ? AudioList->horizontalHeaderItem(column) : AudioList->item(row - 1, column);
    if (item) {
        item->setText(text);
    } else if (!text.isEmpty()) {
        if (row == 0)
            AudioList->setHorizontalHeaderItem(column, new QTableWidgetItem(text));
        else
            AudioList->setItem(row - 1, column, new QTableWidgetItem(text));
    }
}

int TMainForm::CurrentRow() const
{
    return AudioList->currentRow() + 1;
}

void TMainForm::FormCreate()
{
    SetCellText(FileColumn, 0, QStringLiteral("File"));
    SetCellText(NameColumn, 0, QStringLiteral("Name"));
    SetCellText(StatusColumn, 0, QStringLiteral("Status"));
    State.FileList = std::make_unique<PathList>();
    State.Playing = false;
}

void TMainForm::FormClose()
{
    State.FileList.reset();
    if (State.Playing)
        StopPlayback(false);
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TMainForm::OpenBtnClick()
{
    if (State.Playing)
        StopPlayback(false);
    // Rows that fall away must not bring old texts back when the table grows again.
    for (int row = 1; row < RowCount(); ++row)
        for (int column = 0; column < AudioList->columnCount(); ++column)
            SetCellText(column, row, QString());
    SetRowCount(2);
    State.FileList->Clear();
    State.LengthMs = 0;

    const QStringList files = CurrentDialogs().OpenFiles(this, QString::fromLatin1(OpenFilter));
    for (int i = 0; i < files.size(); ++i) {
        SetRowCount(static_cast<int>(files.size()) + 1);
        State.FileList->Add(QFile::encodeName(files[i]).toStdString());
        SetCellText(FileColumn, i + 1, FileNameOf(files[i]));
    }
}

void TMainForm::AudioListSelectCell(int, int row)
{
    State.SelectedRow = row;
}

void TMainForm::EnablePlayTimer()
{
    if (!PlayTimer->isActive())
        PlayTimer->start();
}

void TMainForm::PlayBtnClick()
{
    try {
        if (State.Playing)
            StopPlayback(false);
        const std::string path = State.FileList->Item(State.SelectedRow - 1);
        if (!StartPlayback(path))
            return;
        SetCellText(StatusColumn, State.SelectedRow, QStringLiteral("Playing"));
        SetCellText(NameColumn, State.SelectedRow, SoundNameText());
        EnablePlayTimer();
    } catch (...) {
        if (!State.FileList || State.FileList->Count() == 0) {
            ShowErrorBox(QString::fromLatin1(NotLoadedPlayMessage));
            return;
        }
        if (!StartPlayback(State.FileList->Item(0)))
            return;
        SetCellText(StatusColumn, 1, QStringLiteral("Playing"));
        SetCellText(NameColumn, 1, SoundNameText());
        EnablePlayTimer();
    }
}

void TMainForm::StopBtnClick()
{
    if (State.Playing)
        StopPlayback(false);
}

void TMainForm::VolumeChange()
{
    // The slider may repeat its move while the report is open; those moves set the volume
    // but open no second box inside the first.
    static bool reportOpen = false;
    if (State.Playing)
        State.LastResult = FMOD_Channel_SetVolume(
            State.Channel, static_cast<float>(Volume->sliderPosition()) / 100.0f);
    if (reportOpen)
        return;
    reportOpen = true;
    struct Reset {
        ~Reset() { reportOpen = false; }
    } reset;
    ReportResult(State.LastResult);
}

void TMainForm::PlayTimerTimer()
{
    MonitorTick();
}

void TMainForm::UrlLblClick()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(SiteUrl)));
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == UrlLbl && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton
            && UrlLbl->rect().contains(mouse->position().toPoint()))
            UrlLblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
