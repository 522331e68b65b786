#include "playback/Playback.h"

#include <algorithm>

#include <QLocale>

#include "engine/Keys.h"
#include "engine/Listing.h"
#include "engine/Reporting.h"
#include "state/AppState.h"
#include "ui/FormSeam.h"

namespace {

constexpr std::uint32_t MinimumEngineVersion = 0x40424;
constexpr char StoppedCpuText[] = "CPU Usage: 0.0%";

QString TwoDigits(std::uint32_t value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

PlayingSound Playing;
std::function<void()> Listener;

void Notify()
{
    if (Listener)
        Listener();
}

// The end of a playback that did not get going: what was opened is released, and the
// display shows that nothing plays.
PlaybackStart EndPlayback(PlaybackStart how)
{
    StopPlayback(true);
    return how;
}

} // namespace

const PlayingSound& CurrentlyPlaying()
{
    return Playing;
}

void SetPlaybackListener(std::function<void()> listener)
{
    Listener = std::move(listener);
}

PlaybackStart StartPlayback(const std::string& path, int index)
{
    State.Playing = true;
    State.Paused = false;
    Playing = {path, index};
    State.PositionMs = 0;
    State.BankSound = {};
    Report(FMOD_System_Create(&State.SoundSystem));
    GiveRunKeys(State.SoundSystem);
    Report(FMOD_System_GetVersion(State.SoundSystem, &State.EngineVersion));
    if (State.EngineVersion < MinimumEngineVersion) {
        ShowErrorBox(QString::fromLatin1(OldEngineMessage));
        // Its close handler releases the system; the program ends once this command returns.
        if (FormSeam* form = CurrentForm())
            form->CloseWindow();
        return PlaybackStart::WindowClosed;
    }
    Report(FMOD_System_Init(State.SoundSystem, EngineChannels, 0, nullptr));
    // A folder, a FIFO or an empty file is told as what it is, and never opened.
    if (const std::string problem = BankFileProblem(path); !problem.empty()) {
        ReportText(QString::fromStdString(problem));
        return EndPlayback(PlaybackStart::Failed);
    }
    if (Report(FMOD_System_CreateSound(
            State.SoundSystem, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &State.BankSound))
        != ENGINE_OK) {
        State.BankSound = {};
        return EndPlayback(PlaybackStart::Failed);
    }
    int subSounds = 0;
    Report(FMOD_Sound_GetNumSubSounds(State.BankSound, &subSounds));

    // Fetching checks the sub-sound without decoding it (it is decoded as it plays); for some
    // codecs it counts the frames of its data, which takes a moment on a long one.
    const EngineSound bank = State.BankSound;
    EngineResult fetched = ENGINE_OK;
    EngineSound sub;
    const bool kept = RunLong(
        DecodingLabel(path, index), [&] { fetched = FMOD_Sound_GetSubSound(bank, index, &sub); });
    State.SubSound = sub;
    if (Report(fetched) != ENGINE_OK)
        return EndPlayback(PlaybackStart::Failed);
    if (!kept)
        return EndPlayback(PlaybackStart::Cancelled);
    Report(FMOD_Sound_GetName(State.SubSound, State.SoundName, SoundNameSize));
    if (Report(FMOD_System_PlaySound(
            State.SoundSystem, ENGINE_CHANNEL_FREE, State.SubSound, false, &State.Channel))
        != ENGINE_OK)
        return EndPlayback(PlaybackStart::Failed);
    FMOD_System_Update(State.SoundSystem);
    const FormSeam* form = CurrentForm();
    const int volume = form ? form->VolumeLevel() : 100;
    Report(FMOD_Channel_SetVolume(State.Channel, static_cast<float>(volume) / 100.0f));
    Report(FMOD_Channel_GetCurrentSound(State.Channel, &State.CurrentSound));
    Report(FMOD_Sound_GetLength(State.CurrentSound, &State.LengthMs, ENGINE_UNIT_MS));
    if (State.Loop)
        Report(Engine_Channel_SetLoop(State.Channel, 1));
    Notify();
    return PlaybackStart::Started;
}

void StopPlayback(bool keepStatus)
{
    if (FormSeam* form = CurrentForm())
        form->StopPlayTimer();
    // A bank that never opened has nothing to release.
    if (State.BankSound.id != 0)
        Report(FMOD_Sound_Release(State.BankSound));
    Report(FMOD_System_Close(State.SoundSystem));
    Report(FMOD_System_Release(State.SoundSystem));
    State.BankSound = {};
    State.Playing = false;
    State.Paused = false;
    Playing = {};
    Notify();
    FormSeam* form = CurrentForm();
    if (!form)
        return;
    form->StopPlayTimer();
    form->SetTimeText(QString::fromLatin1(InitialTimeText));
    form->SetGaugeProgress(0);
    form->SetCpuText(QString::fromLatin1(StoppedCpuText));
    if (!keepStatus)
        for (int row = 1; row < form->RowCount(); ++row)
            form->SetCellText(StatusColumn, row, QString());
}

void MonitorTick()
{
    // Ticks go on while a box is open; a position that fails every tick must not stack one
    // box inside the other, so no tick runs while any box of the program is open.
    if (AnyBoxOpen() || !State.Playing)
        return;
    State.LastResult = FMOD_Channel_GetPosition(State.Channel, &State.PositionMs, ENGINE_UNIT_MS);
    ReportResult(State.LastResult);
    FormSeam* form = CurrentForm();
    if (!State.Playing || !form)
        return;

    float dsp = 0.0f, stream = 0.0f, update = 0.0f, total = 0.0f;
    FMOD_System_GetCPUUsage(State.SoundSystem, &dsp, &stream, &update, &total);
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    form->SetCpuText(
        QStringLiteral("CPU Usage: %1%").arg(locale.toString(static_cast<double>(dsp), 'f', 1)));

    form->SetGaugeMaximum(State.LengthMs);
    form->SetGaugeProgress(State.PositionMs);
    form->SetTimeText(QStringLiteral("Time: ") + FormatTime(State.LengthMs) + QLatin1Char('/')
        + FormatTime(State.PositionMs));

    Notify();
    if (State.PositionMs == State.LengthMs)
        StopPlayback(false);
}

bool TogglePause()
{
    if (!State.Playing)
        return false;
    const bool pause = !State.Paused;
    if (Report(Engine_Channel_SetPaused(State.Channel, pause ? 1 : 0)) == ENGINE_OK)
        State.Paused = pause;
    Notify();
    return true;
}

void SeekPlayback(std::uint32_t ms)
{
    if (!State.Playing)
        return;
    Report(Engine_Channel_SetPosition(State.Channel, std::min(ms, State.LengthMs), ENGINE_UNIT_MS));
    // The gauge and the time follow at once, not at the next tick.
    MonitorTick();
}

void SetPlaybackLoop(bool loop)
{
    State.Loop = loop;
    if (State.Playing)
        Report(Engine_Channel_SetLoop(State.Channel, loop ? 1 : 0));
    Notify();
}

QString FormatTime(std::uint32_t ms)
{
    const std::uint32_t seconds = ms / 1000;
    return TwoDigits(seconds / 60) + QLatin1Char(':') + TwoDigits(seconds % 60) + QLatin1Char(':')
        + TwoDigits(ms / 10 % 100);
}
