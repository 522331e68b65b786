#include "ui/MainForm.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include "engine/Keys.h"
#include "engine/Listing.h"
#include "engine/Reporting.h"
#include "export/SaveCommands.h"
#include "playback/Playback.h"
#include "state/AppState.h"
#include "state/PathBytes.h"
#include "ui/AudioGrid.h"
#include "ui/EventColumn.h"
#include "ui/FocusFrame.h"
#include "ui/ListMenus.h"
#include "ui/Looks.h"
#include "ui/PlayerControls.h"
#include "ui/ProgressGauge.h"
#include "ui/ReplaceTools.h"
#include "ui/SubSoundPanel.h"

TMainForm* MainForm = nullptr;

FormSeam* CurrentForm()
{
    return MainForm;
}

namespace {

constexpr int InitialRowCount = 20;
constexpr int RowHeight = 18;
constexpr int PlayTimerIntervalMs = 50;

// The window at its first size: the table and the group boxes where the layout puts them,
// the sub-sound list between them. Growing, the table takes most of the room, the list the
// rest, and the group boxes stay at the bottom.
constexpr int FormWidth = 377;
constexpr int TableHeight = 209;
// Caption, filter, waveform and list, between table and group boxes.
constexpr int SubSoundAreaHeight = 227;
constexpr int BottomHeight = 81; // the group boxes and the labels below the list
constexpr int FormHeight = 305 + SubSoundAreaHeight;
// The smallest the window gets, so that it fits a small screen or a large scale factor: the
// group boxes side by side and whole, the table and the sub-sound list a few rows each.
constexpr int TableMinHeight = 3 * RowHeight + 8;
constexpr int SubSoundMinHeight = 128;
constexpr int FormMinHeight = 8 + TableMinHeight + 4 + SubSoundMinHeight + 7 + BottomHeight;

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

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::WindowMinMaxButtonsHint)
{
    MainForm = this;
    CreateControls();
    FormCreate();

    connect(OpenBtn, &QPushButton::clicked, this, &TMainForm::OpenBtnClick);
    connect(SaveBtn, &QPushButton::clicked, this, &TMainForm::SaveBtnClick);
    connect(SaveAllBtn, &QPushButton::clicked, this, &TMainForm::SaveAllBtnClick);
    connect(SaveSubSoundsBtn, &QPushButton::clicked, this, &TMainForm::SaveSubSoundsBtnClick);
    connect(PlayBtn, &QPushButton::clicked, this, &TMainForm::PlayBtnClick);
    connect(StopBtn, &QPushButton::clicked, this, &TMainForm::StopBtnClick);
    connect(AudioList, &AudioGrid::SelectCell, this,
        [this](int column, int qtRow) { AudioListSelectCell(column, qtRow + 1); });
    connect(AudioList, &AudioGrid::Activated, this, &TMainForm::PlayBtnClick);
    connect(AudioList, &AudioGrid::DeletePressed, this, &TMainForm::DeleteSelectedRows);
    connect(SubSoundList, &QTreeWidget::itemActivated, this, [this] { PlayBtnClick(); });
    // Only the user's moves: keys, clicks beside the handle, drags and the wheel.
    connect(Volume, &QSlider::actionTriggered, this, [this] { VolumeChange(); });
    connect(PlayTimer, &QTimer::timeout, this, &TMainForm::PlayTimerTimer);
    connect(UrlLbl, &QLabel::linkActivated, this, [this] { UrlLblClick(); });
    UrlLbl->installEventFilter(this);
    Volume->installEventFilter(this);
    Menus = new ListMenus(*this);
    Player = new PlayerControls(this, LoopBtn);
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
    setAcceptDrops(true);
    QFont formFont = font();
    formFont.setPointSize(8);
    setFont(formFont);
    setAutoFillBackground(true);
    // The layout's place and size where the screen has room for them (at any scale factor),
    // else as much as fits, down to where every control still shows.
    setMinimumSize(FormWidth, FormMinHeight);
    const QRect available = screen()->availableGeometry();
    setGeometry(FirstGeometry({205, 153}, {FormWidth, FormHeight}, minimumSize(), available,
        AssumedFrame(qMax(36, 2 * fontMetrics().height()))));

    AudioList = new AudioGrid(this);
    AudioList->setColumnCount(3);
    AudioList->setColumnWidth(FileColumn, 147);
    AudioList->setColumnWidth(NameColumn, 149);
    AudioList->setColumnWidth(StatusColumn, 44);
    // Fonts here may run wider than the layout's own: the Status column takes the room left,
    // so "Playing" is not cut short; File and Name grow to their names first (FitColumns).
    AudioList->horizontalHeader()->setStretchLastSection(true);
    AudioList->verticalHeader()->setMinimumSectionSize(RowHeight);
    AudioList->verticalHeader()->setDefaultSectionSize(RowHeight);
    AudioList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    AudioList->horizontalHeader()->setFixedHeight(RowHeight);
    SetRowCount(InitialRowCount);
    AudioList->SetCurrentRowQuietly(0);

    SubSounds = new SubSoundPanel(this);
    new EventColumn(SubSounds);
    SubSoundLbl = SubSounds->Caption;
    SaveSubSoundsBtn = SubSounds->SaveAllBtn;
    SubSoundFormatBox = new QComboBox;
    SubSoundFormatBox->addItems(
        {QStringLiteral("WAV"), QStringLiteral("FLAC"), QStringLiteral("As stored")});
    SubSoundFormatBox->setToolTip(
        QStringLiteral("What Save writes of chosen sub-sounds and \"Save all sub-sounds…\" of "
                       "every one: WAV, lossless FLAC, or the stream as the bank stores it (Ogg "
                       "Vorbis, MP3) where a standard file holds it unchanged"));
    SubSounds->AddTool(SubSoundFormatBox);
    Replacing = new ReplaceTools(SubSounds, *this);
    ReplaceBtn = Replacing->ReplaceBtn;
    SaveBankAsBtn = Replacing->SaveBankAsBtn;
    SubSoundList = SubSounds->List;

    FileMenuGB = new QGroupBox(QStringLiteral("File Menu"), this);
    OpenBtn = MakeButton(
        FileMenuGB, {8, 16, 49, 25}, QStringLiteral("Open"), QStringLiteral("Open File"));
    SaveBtn = MakeButton(
        FileMenuGB, {64, 16, 49, 25}, QStringLiteral("Save"), QStringLiteral("Save File"));
    SaveAllBtn = MakeButton(FileMenuGB, {118, 16, 51, 25}, QStringLiteral("Save All"),
        QStringLiteral("Save All File's"));

    PlaybackMenuGB = new QGroupBox(QStringLiteral("Playback Menu"), this);
    PlayBtn = MakeButton(PlaybackMenuGB, {8, 16, 33, 25}, QString(), QStringLiteral("Play"));
    PlayBtn->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    StopBtn = MakeButton(PlaybackMenuGB, {45, 16, 33, 25}, QString(), QStringLiteral("Stop"));
    StopBtn->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
    LoopBtn = MakeButton(PlaybackMenuGB, {82, 16, 33, 25}, QString(), QStringLiteral("Loop"));

    Volume = new QSlider(Qt::Horizontal, PlaybackMenuGB);
    Volume->setGeometry(119, 17, 50, 25);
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
    TimeLbl->setForegroundRole(QPalette::Text); // it lies on the gauge's base colour
    TimeLbl->setToolTip(QStringLiteral("Time"));
    TimeLbl->raise();
    // Fonts here may run wider than the layout's own: then the time takes the gauge's inside.
    if (TimeLbl->fontMetrics().horizontalAdvance(QStringLiteral("Time: 000:00:00/000:00:00"))
        > TimeLbl->width())
        TimeLbl->setGeometry(
            ProgPlay->x() + 1, TimeLbl->y(), ProgPlay->width() - 2, TimeLbl->height());

    CpuLbl = new QLabel(QString::fromLatin1(InitialCpuText), this);
    CopyrateLbl = new QLabel(QStringLiteral("     "), this);
    // A link: underlined, reachable with Tab and opened with Enter as well as by a click.
    UrlLbl = new QLabel(this);
    UrlLbl->setTextFormat(Qt::RichText);
    UrlLbl->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    UrlLbl->setOpenExternalLinks(false);
    UrlLbl->setFocusPolicy(Qt::StrongFocus);
    UrlLbl->setCursor(Qt::PointingHandCursor);
    UrlLbl->setToolTip(QString::fromLatin1(SiteUrl));

    PlayTimer = new QTimer(this);
    PlayTimer->setInterval(PlayTimerIntervalMs);

    new FocusFrame(AudioList);
    new FocusFrame(SubSoundList);
    ApplyPaletteRoles();
    ChainTabOrder();
    PlaceControls();
    AudioList->setFocus();
}

void TMainForm::ApplyPaletteRoles()
{
    // The layout's white window and table (the 3D highlight colour, as the palette has it) where
    // that still reads with the palette's texts; a dark palette keeps its own window colour.
    QPalette colours = QApplication::palette(this);
    const QColor light = colours.color(QPalette::Light);
    if (ContrastRatio(light, colours.color(QPalette::WindowText)) >= 4.5
        && ContrastRatio(light, colours.color(QPalette::Text)) >= 4.5) {
        colours.setColor(QPalette::Window, light);
        colours.setColor(QPalette::Base, light);
    }
    setPalette(colours);

    // The table's header in the colours of its cells (white fixed cells in the layout).
    QPalette header = colours;
    header.setColor(QPalette::Button, colours.color(QPalette::Base));
    header.setColor(QPalette::Window, colours.color(QPalette::Base));
    header.setColor(QPalette::ButtonText, colours.color(QPalette::Text));
    AudioList->horizontalHeader()->setPalette(header);

    // The site's link in the palette's link colour, made lighter or darker where that does not
    // read on the window.
    QPalette link = colours;
    const QColor linkColour = ReadableOn(colours.color(QPalette::Link),
        colours.color(QPalette::Window), colours.color(QPalette::WindowText));
    link.setColor(QPalette::Link, linkColour);
    link.setColor(QPalette::WindowText, linkColour);
    // Rich text takes a link's colour when it is set, from the program's palette: given here.
    UrlLbl->setText(
        QStringLiteral("<a href=\"%1\" style=\"color: %3\">%2</a>")
            .arg(QString::fromLatin1(SiteUrl), QString::fromLatin1(SiteName), linkColour.name()));
    UrlLbl->setPalette(link);
}

void TMainForm::ChainTabOrder()
{
    // Reading order: the table, the sub-sound list's row of buttons, its filter and the list,
    // then the group boxes left to right and the link below them.
    std::vector<QWidget*> order{AudioList};
    for (QWidget* control : SubSounds->FocusOrder())
        order.push_back(control);
    for (QWidget* control : {static_cast<QWidget*>(PlayBtn), static_cast<QWidget*>(StopBtn),
             static_cast<QWidget*>(LoopBtn), static_cast<QWidget*>(Volume),
             static_cast<QWidget*>(OpenBtn), static_cast<QWidget*>(SaveBtn),
             static_cast<QWidget*>(SaveAllBtn), static_cast<QWidget*>(UrlLbl)})
        order.push_back(control);
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TMainForm::FitColumns()
{
    // File as wide as its names, then Name as wide as its names, each at least the layout's
    // width where there is room; Status keeps room for what it shows and takes what is left.
    const int status = qMax(AudioList->ContentWidth(StatusColumn), 44);
    const int nameLeast = AudioList->horizontalHeader()->sectionSizeHint(NameColumn) + 24;
    const int room = AudioList->RoomForColumns() - status;
    const int file = AudioList->FitColumn(
        FileColumn, qMax(147, qMin(AudioList->ContentWidth(FileColumn), room - nameLeast)));
    AudioList->FitColumn(NameColumn,
        qMax(nameLeast, qMin(qMax(149, AudioList->ContentWidth(NameColumn)), room - file)));
}

void TMainForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new palette of the program's reaches the window as a change of its own palette.
    if ((event->type() == QEvent::ApplicationPaletteChange
            || event->type() == QEvent::PaletteChange)
        && !applyingPalette_) {
        applyingPalette_ = true;
        ApplyPaletteRoles();
        applyingPalette_ = false;
    }
}

void TMainForm::showEvent(QShowEvent* event)
{
    // Controls added to the sub-sound list's row since the window was made take their place.
    ChainTabOrder();
    QWidget::showEvent(event);
}

void TMainForm::PlaceControls()
{
    // Between the table's top and the group boxes: the table, a gap and the sub-sound list.
    const int middle = height() - BottomHeight - 8 - 4 - 7;
    const int designMiddle = FormHeight - BottomHeight - 8 - 4 - 7;
    int tableHeight = TableHeight + qMax(middle - designMiddle, 0) * 3 / 5;
    if (middle < designMiddle) {
        // Smaller than the layout (a small screen): both give up room in proportion.
        tableHeight = qMax(TableMinHeight, middle * TableHeight / designMiddle);
        tableHeight = qMax(TableMinHeight, qMin(tableHeight, middle - SubSoundMinHeight));
    }
    const int innerWidth = width() - 16;
    const int bottom = height() - BottomHeight; // where the group boxes start
    const int panelTop = 8 + tableHeight + 4;

    AudioList->setGeometry(8, 8, innerWidth, tableHeight);
    SubSounds->setGeometry(8, panelTop, innerWidth, bottom - 7 - panelTop);

    FileMenuGB->setGeometry(192, bottom, 177, 49);
    PlaybackMenuGB->setGeometry(8, bottom, 177, 73);
    CopyrateLbl->setGeometry(193, bottom + 58, 15, 13);
    UrlLbl->setGeometry(296, bottom + 58, 69, 13);
    CpuLbl->setGeometry(192, bottom + 58, 88, 13);
    // The CPU text may grow up to the link where this system's font runs wider.
    const int cpuWidth
        = CpuLbl->fontMetrics().horizontalAdvance(QStringLiteral("CPU Usage: 100.0%"));
    if (cpuWidth > CpuLbl->width())
        CpuLbl->resize(qMin(cpuWidth, UrlLbl->x() - 4 - CpuLbl->x()), CpuLbl->height());
    FitColumns();
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceControls();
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
        if (row > 0)
            item->setToolTip(text);
    } else if (!text.isEmpty()) {
        item = new QTableWidgetItem(text);
        if (row == 0) {
            AudioList->setHorizontalHeaderItem(column, item);
        } else {
            item->setToolTip(text);
            AudioList->setItem(row - 1, column, item);
        }
    }
    // A sub-sound's name or a status the column cuts: the columns share the width anew.
    if (row > 0 && column != FileColumn && !text.isEmpty()
        && AudioList->fontMetrics().horizontalAdvance(text) + 8 > AudioList->columnWidth(column))
        FitColumns();
}

void TMainForm::SetCellToolTip(int column, int row, const QString& text)
{
    if (QTableWidgetItem* item = row > 0 ? AudioList->item(row - 1, column) : nullptr)
        item->setToolTip(text);
}

QString TMainForm::CellToolTip(int column, int row) const
{
    const QTableWidgetItem* item = row > 0 ? AudioList->item(row - 1, column) : nullptr;
    return item ? item->toolTip() : QString();
}

int TMainForm::CurrentRow() const
{
    return AudioList->currentRow() + 1;
}

int TMainForm::RowOfFile(const std::string& path) const
{
    return State.FileList ? State.FileList->IndexOf(path) + 1 : 0;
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
    // Cancelled, the dialog changes nothing: the list, the selection and what plays stay.
    const QStringList files = CurrentDialogs().OpenFiles(this, QString::fromLatin1(OpenFilter));
    if (files.isEmpty())
        return;
    if (State.Playing)
        StopPlayback(false);
    // Rows that fall away must not bring old texts back when the table grows again.
    for (int row = 1; row < RowCount(); ++row)
        for (int column = 0; column < AudioList->columnCount(); ++column)
            SetCellText(column, row, QString());
    SetRowCount(2);
    State.FileList->Clear();
    State.LengthMs = 0;
    listedBank_.clear();
    SubSounds->Clear(QStringLiteral("Sub-sounds"));

    AddFiles(files);
    AudioList->HighlightCurrentRow();
    ShowSubSounds();
}

void TMainForm::AddFiles(const QStringList& files)
{
    if (!State.FileList || files.isEmpty())
        return;
    const int before = State.FileList->Count();
    if (before == 0) {
        // Nothing listed yet: the rows of the first layout go, as Open empties them.
        for (int row = 1; row < RowCount(); ++row)
            for (int column = 0; column < AudioList->columnCount(); ++column)
                SetCellText(column, row, QString());
    }
    for (int i = 0; i < files.size(); ++i) {
        const int row = before + i + 1;
        SetRowCount(before + static_cast<int>(files.size()) + 1);
        // The file system's bytes, whatever their encoding; shown as readable text.
        std::string bytes = PathBytes(files[i]);
        SetCellText(FileColumn, row, DisplayFileName(bytes));
        AudioList->item(row - 1, FileColumn)->setToolTip(files[i]);
        State.FileList->Add(std::move(bytes));
    }
    AudioList->HighlightCurrentRow();
    FitColumns();
    ShowSubSounds();
}

void TMainForm::DeleteSelectedRows()
{
    if (!State.FileList || State.FileList->Count() == 0)
        return;
    std::vector<int> rows; // table rows with a file, highest first
    for (const QModelIndex& index : AudioList->selectionModel()->selectedRows())
        if (index.row() < State.FileList->Count())
            rows.push_back(index.row() + 1);
    if (rows.empty())
        return;
    std::sort(rows.rbegin(), rows.rend());
    if (State.Playing)
        StopPlayback(false);
    const int current = CurrentRow();
    for (const int row : rows) {
        State.FileList->RemoveAt(row - 1);
        AudioList->removeRow(row - 1);
    }
    if (RowCount() < 2)
        SetRowCount(2);
    const int wanted = qBound(1, current, qMax(State.FileList->Count(), 1));
    AudioList->SetCurrentRowQuietly(wanted - 1);
    State.SelectedRow = wanted;
    FitColumns();
    ShowSubSounds();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
}

void TMainForm::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return;
    event->acceptProposedAction();
    AddFiles(files);
}

void TMainForm::AudioListSelectCell(int, int row)
{
    State.SelectedRow = row;
    ShowSubSounds();
}

void TMainForm::ShowSubSounds()
{
    std::string path;
    if (State.FileList && State.FileList->Count() > 0) {
        const int row = State.SelectedRow >= 1 && State.SelectedRow <= State.FileList->Count()
            ? State.SelectedRow
            : 1;
        path = State.FileList->Item(row - 1);
    }
    if (path == listedBank_
        && (SubSoundList->topLevelItemCount() > 0 || path.empty() || path == keyDeclined_))
        return;
    if (path != listedBank_)
        keyDeclined_.clear();
    listedBank_ = path;
    if (path.empty()) {
        SubSounds->Clear(QStringLiteral("Sub-sounds"));
        return;
    }
    BankListing listing = ReadListing(path);
    if (listing.result == ENGINE_ERR_ENCRYPTED || listing.result == ENGINE_ERR_WRONG_KEY) {
        // Asked once each time the bank is listed; a key that fits serves the whole run.
        if (AskForKey(path, DisplayFileName(path), listing.result))
            listing = ReadListing(path);
        else {
            keyDeclined_ = path; // not asked again until another bank has been listed
            if (const int row = RowOfFile(path); row > 0)
                SetCellText(StatusColumn, row, QStringLiteral("Encrypted"));
        }
    }
    SubSounds->ShowBank(path, DisplayFileName(path), listing);
}

std::vector<int> TMainForm::ChosenSubSounds(const std::string& path) const
{
    if (path.empty() || path != listedBank_)
        return {};
    return SubSounds->Chosen();
}

int TMainForm::SubSoundCount() const
{
    return SubSounds->Count();
}

std::optional<QString> TMainForm::SubSoundName(int index) const
{
    const QTreeWidgetItem* item = SubSounds->ItemOf(index);
    if (!item)
        return std::nullopt;
    return item->text(SubNameColumn);
}

corvane::ExportFormat TMainForm::SubSoundFormat() const
{
    switch (SubSoundFormatBox->currentIndex()) {
    case 1:
        return corvane::ExportFormat::Flac;
    case 2:
        return corvane::ExportFormat::Original;
    default:
        return corvane::ExportFormat::Wav;
    }
}

void TMainForm::ShowReplacements()
{
    Replacing->Fill();
}

int TMainForm::SubSoundToPlay(const std::string& path) const
{
    const std::vector<int> chosen = ChosenSubSounds(path);
    if (chosen.empty())
        return 0;
    const int current = SubSounds->CurrentChosen();
    return current >= 0 ? current : chosen.front();
}

void TMainForm::EnablePlayTimer()
{
    if (!PlayTimer->isActive())
        PlayTimer->start();
}

int TMainForm::VolumeLevel() const
{
    return Volume->value();
}

void TMainForm::StopPlayTimer()
{
    PlayTimer->stop();
}

void TMainForm::SetTimeText(const QString& text)
{
    TimeLbl->setText(text);
}

void TMainForm::SetCpuText(const QString& text)
{
    CpuLbl->setText(text);
}

void TMainForm::SetGaugeMaximum(std::int64_t maximum)
{
    ProgPlay->SetMaxValue(maximum);
}

void TMainForm::SetGaugeProgress(std::int64_t progress)
{
    ProgPlay->SetProgress(progress);
}

void TMainForm::CloseWindow()
{
    close();
}

void TMainForm::PlayRow(int row, const std::string& path)
{
    switch (StartPlayback(path, SubSoundToPlay(path))) {
    case PlaybackStart::WindowClosed:
        return;
    case PlaybackStart::Failed:
        SetCellText(StatusColumn, row, QString::fromLatin1(FailedText));
        SetCellText(NameColumn, row, QString());
        return;
    case PlaybackStart::Cancelled:
        return;
    case PlaybackStart::Started:
        SetCellText(StatusColumn, row, QStringLiteral("Playing"));
        SetCellText(NameColumn, row, SoundNameText());
        EnablePlayTimer();
        return;
    }
}

void TMainForm::PlayBtnClick()
{
    try {
        if (State.Playing)
            StopPlayback(false);
        const std::string path = State.FileList->Item(State.SelectedRow - 1);
        PlayRow(State.SelectedRow, path);
    } catch (...) {
        if (!State.FileList || State.FileList->Count() == 0) {
            ShowErrorBox(QString::fromLatin1(NotLoadedPlayMessage));
            return;
        }
        PlayRow(1, State.FileList->Item(0));
    }
}

void TMainForm::StopBtnClick()
{
    if (State.Playing)
        StopPlayback(false);
}

void TMainForm::VolumeChange()
{
    if (State.Playing)
        State.LastResult = FMOD_Channel_SetVolume(
            State.Channel, static_cast<float>(Volume->sliderPosition()) / 100.0f);
    // While the mouse holds the slider its moves repeat; a box opened now would take the
    // release and the slider would run on. One report once the mouse lets go.
    if (volumePressed_) {
        volumeReportPending_ = true;
        return;
    }
    ReportResult(State.LastResult);
}

void TMainForm::PlayTimerTimer()
{
    MonitorTick();
}

void TMainForm::SaveBtnClick()
{
    SaveCommand(*this);
}

void TMainForm::SaveAllBtnClick()
{
    SaveAllCommand(*this);
}

void TMainForm::SaveSubSoundsBtnClick()
{
    SaveSubSoundsCommand(*this);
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
    if (watched == UrlLbl && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            UrlLblClick();
            return true;
        }
    }
    if (watched == Volume && event->type() == QEvent::MouseButtonPress)
        volumePressed_ = true;
    if (watched == Volume && event->type() == QEvent::MouseButtonRelease) {
        volumePressed_ = false;
        if (volumeReportPending_) {
            volumeReportPending_ = false;
            // After the slider has taken the release and ended its repeat.
            QTimer::singleShot(0, this, [] { ReportResult(State.LastResult); });
        }
    }
    return QWidget::eventFilter(watched, event);
}
