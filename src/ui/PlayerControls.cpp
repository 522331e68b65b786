#include "ui/PlayerControls.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QTreeWidget>

#include "playback/Playback.h"
#include "state/AppState.h"
#include "ui/MainForm.h"
#include "ui/ProgressGauge.h"
#include "ui/SubSoundPanel.h"
#include "ui/WaveformStrip.h"

namespace {

constexpr char PlayingText[] = "Playing";
constexpr char PausedText[] = "Paused";
constexpr int StripHeight = 44;
constexpr int StripLeast = 16; // below this the strip is hidden
constexpr int RowLeast = 19; // a row of the sub-sound list, with a pixel to spare
// While the mouse drags, a seek at most this often: each may decode from the sound's start.
constexpr int DragSeekMs = 120;

QShortcut* MakeKey(TMainForm* form, const QKeySequence& keys)
{
    auto* key = new QShortcut(keys, form);
    key->setContext(Qt::WindowShortcut);
    key->setAutoRepeat(false);
    return key;
}

} // namespace

PlayerControls::PlayerControls(TMainForm* form, QPushButton* loopButton)
    : QObject(form)
    , LoopBtn(loopButton)
    , Strip(new WaveformStrip)
    , PauseKey(MakeKey(form, QKeySequence(Qt::Key_Space)))
    , StopKey(MakeKey(form, QKeySequence(Qt::Key_Escape)))
    , OpenKey(MakeKey(form, QKeySequence::Open))
    , form_(form)
{
    LoopBtn->setCheckable(true);
    LoopBtn->setIcon(form->style()->standardIcon(QStyle::SP_BrowserReload));
    LoopBtn->setToolTip(QStringLiteral("Loop: repeat the sub-sound's loop, or the whole "
                                       "sub-sound, until stopped"));
    LoopBtn->setChecked(State.Loop);
    connect(LoopBtn, &QPushButton::toggled, this, [this](bool on) {
        SetPlaybackLoop(on);
        Refresh();
    });

    Strip->setFixedHeight(StripHeight);
    Strip->setFocusPolicy(Qt::NoFocus);
    form->SubSounds->AddAboveList(Strip);
    form->SubSoundList->viewport()->installEventFilter(this);
    connect(Strip, &WaveformStrip::Clicked, this, [this](double fraction) {
        const PlayingSound& playing = CurrentlyPlaying();
        if (State.Playing && playing.path == Strip->Path() && playing.index == Strip->Index())
            SeekTo(fraction);
    });

    form->ProgPlay->installEventFilter(this);
    form->ProgPlay->setCursor(Qt::PointingHandCursor);

    connect(PauseKey, &QShortcut::activated, this, &PlayerControls::PauseKeyPressed);
    connect(StopKey, &QShortcut::activated, form, &TMainForm::StopBtnClick);
    connect(OpenKey, &QShortcut::activated, form, &TMainForm::OpenBtnClick);

    connect(form->SubSounds, &SubSoundPanel::Shown, this, &PlayerControls::Refresh);
    connect(form->SubSoundList, &QTreeWidget::itemSelectionChanged, this, &PlayerControls::Refresh);
    connect(form->SubSoundList, &QTreeWidget::currentItemChanged, this, &PlayerControls::Refresh);
    SetPlaybackListener([this] { Refresh(); });
    Refresh();
}

PlayerControls::~PlayerControls()
{
    SetPlaybackListener({});
}

void PlayerControls::PauseKeyPressed()
{
    // A button that has the focus keeps Space, as everywhere else.
    if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        button && button->window() == form_) {
        button->click();
        return;
    }
    if (!TogglePause())
        form_->PlayBtnClick();
    ShowPauseInStatus();
}

void PlayerControls::ShowPauseInStatus()
{
    const QString from = QString::fromLatin1(State.Paused ? PlayingText : PausedText);
    const QString to = QString::fromLatin1(State.Paused ? PausedText : PlayingText);
    for (int row = 1; row < form_->RowCount(); ++row)
        if (form_->CellText(StatusColumn, row) == from)
            form_->SetCellText(StatusColumn, row, to);
}

void PlayerControls::SeekTo(double fraction)
{
    if (!State.Playing)
        return;
    const double ms = std::clamp(fraction, 0.0, 1.0) * State.LengthMs;
    SeekPlayback(static_cast<std::uint32_t>(std::lround(ms)));
}

void PlayerControls::FitStrip()
{
    // On a small screen the list keeps room for two sub-sounds: the strip gives way first.
    // The room the two share is the list's inside and what the strip takes now.
    const int shared = form_->SubSoundList->viewport()->height() + Strip->height();
    const int height = std::clamp(shared - 2 * RowLeast, 0, StripHeight);
    if (height == Strip->height())
        return;
    Strip->setFixedHeight(height);
    Strip->setVisible(height >= StripLeast);
}

bool PlayerControls::eventFilter(QObject* watched, QEvent* event)
{
    // While the window is being destroyed its controls still send events here: none of
    // them may be touched then.
    if (MainForm != form_)
        return QObject::eventFilter(watched, event);
    if (watched == form_->SubSoundList->viewport() && event->type() == QEvent::Resize)
        FitStrip();
    if (watched == form_->ProgPlay
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
            || event->type() == QEvent::MouseButtonRelease)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const bool press = event->type() == QEvent::MouseButtonPress;
        const bool release = event->type() == QEvent::MouseButtonRelease;
        const bool held = (mouse->buttons() & Qt::LeftButton) != 0;
        if ((press || release) ? mouse->button() == Qt::LeftButton : held) {
            // A drag seeks now and then; the press and the release always.
            if (press || release || !lastDragSeek_.isValid()
                || lastDragSeek_.elapsed() >= DragSeekMs) {
                const ProgressGauge* gauge = form_->ProgPlay;
                const double x = mouse->position().x();
                SeekTo(gauge->width() > 1 ? x / (gauge->width() - 1) : 0.0);
                lastDragSeek_.start();
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PlayerControls::Refresh()
{
    const PlayingSound& playing = CurrentlyPlaying();
    std::string path = playing.path;
    int index = playing.index;
    if (!State.Playing) {
        path = form_->ListedBank();
        index = path.empty() ? -1 : form_->SubSoundToPlay(path);
    }
    // The header's facts where the list shows the bank: the length and the stored loop.
    const SubSoundPanel& panel = *form_->SubSounds;
    const auto& subSounds = panel.Listing().subSounds;
    if (!path.empty() && panel.Bank() == path && index >= 0
        && static_cast<std::size_t>(index) < subSounds.size()) {
        const EngineSubSoundInfo& info = subSounds[static_cast<std::size_t>(index)];
        Strip->ShowSound(
            path, index, info.dataFrames, info.hasLoop != 0, info.loopStart, info.loopEnd);
    } else if (path.empty() || panel.Bank() == path) {
        Strip->ShowSound({}, -1, 0); // nothing listed, or a sub-sound the bank lacks
    } else {
        Strip->ShowSound(path, index, 0);
    }
    Strip->SetLooping(State.Loop);
    Strip->SetPosition(State.Playing && State.LengthMs > 0
            ? static_cast<double>(State.PositionMs) / State.LengthMs
            : -1.0);
}
