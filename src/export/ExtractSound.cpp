#include "export/ExtractSound.h"

#include <QFile>

#include "engine/Reporting.h"
#include "export/OutputPath.h"
#include "export/SubSoundWav.h"
#include "playback/Playback.h"
#include "state/AppState.h"
#include "ui/Dialogs.h"
#include "ui/MainForm.h"

namespace {

constexpr int EngineChannels = 256;

// The way out of an extraction that did not get to its StopPlayback: release what it
// opened without reporting, so that a failed export leaves no engine system behind and
// shows no boxes about objects that never existed.
void ReleaseQuietly(bool bankOpened)
{
    if (bankOpened)
        FMOD_Sound_Release(State.BankSound);
    FMOD_System_Close(State.SoundSystem);
    FMOD_System_Release(State.SoundSystem);
}

void MarkSaved(const std::string& path)
{
    if (!MainForm || !State.FileList)
        return;
    const int row = State.FileList->IndexOf(path) + 1;
    if (row < 1)
        return;
    MainForm->SetCellText(NameColumn, row, SoundNameText());
    MainForm->SetCellText(StatusColumn, row, QStringLiteral("Saved"));
}

} // namespace

void ExtractSound(const std::string& path, const std::string& folder)
{
    if (State.Playing)
        StopPlayback(false);

    Report(FMOD_System_Create(&State.SoundSystem));
    Report(FMOD_System_Init(State.SoundSystem, EngineChannels, 0, nullptr));
    const bool opened = Report(FMOD_System_CreateSound(State.SoundSystem, path.c_str(),
                            ENGINE_MODE_DEFAULT, nullptr, &State.BankSound))
        == ENGINE_OK;
    int subSounds = 0;
    Report(FMOD_Sound_GetNumSubSounds(State.BankSound, &subSounds));
    const bool gotSub
        = Report(FMOD_Sound_GetSubSound(State.BankSound, 0, &State.SubSound)) == ENGINE_OK;
    const bool named
        = Report(FMOD_Sound_GetName(State.SubSound, State.SoundName, SoundNameSize)) == ENGINE_OK;

    // Without the sub-sound there is nothing to write, and SoundName would still hold the
    // name of an earlier export, whose file must not be overwritten.
    if (!opened || !gotSub || !named) {
        ReleaseQuietly(opened);
        return;
    }

    try {
        const std::string output = corvane::OutputPathOrThrow(
            folder, std::string_view(State.SoundName, qstrnlen(State.SoundName, SoundNameSize)));
        if (corvane::WriteSubSoundWav(State.SubSound, output) != ENGINE_OK) {
            ReleaseQuietly(true); // the engine handed out no PCM; nothing was written
            return;
        }
    } catch (...) {
        ReleaseQuietly(true);
        throw;
    }

    StopPlayback(true);
    MarkSaved(path);
}

std::optional<std::string> ChooseFolder(const QString& title)
{
    const std::optional<QString> folder = CurrentDialogs().ChooseFolder(title);
    if (!folder || folder->isEmpty())
        return std::nullopt;
    std::string bytes = QFile::encodeName(*folder).toStdString();
    if (bytes.back() != '/')
        bytes += '/';
    return bytes;
}
