#include "export/ExtractSound.h"

#include <QFile>

#include "engine/Reporting.h"
#include "export/NameClaims.h"
#include "export/NameText.h"
#include "export/OutputPath.h"
#include "export/SubSoundWav.h"
#include "playback/Playback.h"
#include "state/AppState.h"
#include "ui/FormSeam.h"

namespace {

// The way out of an extraction that did not get to its StopPlayback: release what it
// opened without reporting, so that a failed export leaves no engine system behind and
// shows no boxes about objects that never existed.
void ReleaseQuietly(bool bankOpened)
{
    if (bankOpened)
        FMOD_Sound_Release(State.BankSound);
    FMOD_System_Close(State.SoundSystem);
    FMOD_System_Release(State.SoundSystem);
    State.BankSound = {};
}

void MarkRow(const std::string& path, const QString& name, const QString& status)
{
    FormSeam* form = CurrentForm();
    if (!form)
        return;
    const int row = form->RowOfFile(path);
    if (row < 1)
        return;
    form->SetCellText(NameColumn, row, name);
    form->SetCellText(StatusColumn, row, status);
}

ExtractResult Failed(const std::string& path, bool bankOpened)
{
    ReleaseQuietly(bankOpened);
    MarkRow(path, QString(), QString::fromLatin1(FailedText));
    return ExtractResult::Failed;
}

} // namespace

ExtractResult ExtractSound(
    const std::string& path, const std::string& folder, int index, corvane::NameClaims* claims)
{
    if (State.Playing)
        StopPlayback(false);

    Report(FMOD_System_Create(&State.SoundSystem));
    Report(FMOD_System_Init(State.SoundSystem, EngineChannels, 0, nullptr));
    State.BankSound = {};
    if (Report(FMOD_System_CreateSound(
            State.SoundSystem, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &State.BankSound))
        != ENGINE_OK)
        return Failed(path, false);
    int subSounds = 0;
    Report(FMOD_Sound_GetNumSubSounds(State.BankSound, &subSounds));
    // Fetching decodes the whole sub-sound; the window keeps repainting meanwhile.
    const EngineSound bank = State.BankSound;
    EngineResult fetched = ENGINE_OK;
    EngineSound sub;
    RunLong(
        DecodingLabel(path, index), [&] { fetched = FMOD_Sound_GetSubSound(bank, index, &sub); });
    State.SubSound = sub;
    // Without the sub-sound there is nothing to write, and SoundName would still hold the
    // name of an earlier export, whose file must not be overwritten.
    if (Report(fetched) != ENGINE_OK
        || Report(FMOD_Sound_GetName(State.SubSound, State.SoundName, SoundNameSize)) != ENGINE_OK)
        return Failed(path, true);

    try {
        const std::string name = corvane::NameAsUtf8(
            std::string_view(State.SoundName, qstrnlen(State.SoundName, SoundNameSize)));
        std::string output = corvane::OutputPathOrThrow(folder, name);
        if (claims)
            output = corvane::OutputPathOrThrow(folder, claims->Claim(name, index));
        if (corvane::WriteSubSoundWav(State.SubSound, output) != ENGINE_OK)
            return Failed(path, true); // the engine handed out no PCM; nothing was written
    } catch (...) {
        Failed(path, true);
        throw;
    }

    StopPlayback(true);
    MarkRow(path, SoundNameText(), QStringLiteral("Saved"));
    return ExtractResult::Saved;
}

std::optional<std::string> ChooseFolder(const QString& title)
{
    // Remembered for this run only.
    static QString lastFolder;
    const std::optional<QString> folder = CurrentDialogs().ChooseFolder(title, lastFolder);
    if (!folder || folder->isEmpty())
        return std::nullopt;
    lastFolder = *folder;
    std::string bytes = QFile::encodeName(*folder).toStdString();
    if (bytes.back() != '/')
        bytes += '/';
    return bytes;
}
