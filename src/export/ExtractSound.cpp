#include "export/ExtractSound.h"

#include <exception>

#include <QFile>

#include "engine/Keys.h"
#include "engine/Listing.h"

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

/// The file `format` makes of sub-sound `index`: how the bank stores it matters only for
/// the stream as stored; a sub-sound whose stored form cannot be told is written decoded.
corvane::FileKind KindOf(EngineSound bank, int index, corvane::ExportFormat format)
{
    int stored = ENGINE_STORED_DECODED;
    EngineStoredFormat storedFormat{};
    if (format == corvane::ExportFormat::Original
        && Engine_Sound_GetStoredFormat(bank, index, &storedFormat) == ENGINE_OK)
        stored = storedFormat.kind;
    return corvane::FileKindFor(format, stored);
}

/// Frames of the fetched sub-sound that are missing from the bank's data, as the engine
/// tells it ("data holds N of M frames"); empty when it is whole.
QString DamageOf(EngineSound bank, int index)
{
    EngineSubSoundInfo info{};
    if (Engine_Sound_GetSubSoundInfo(bank, index, &info) != ENGINE_OK)
        return {};
    return QString::fromLatin1(
        info.damage, static_cast<int>(qstrnlen(info.damage, sizeof info.damage)));
}

} // namespace

ExtractResult ExtractSound(const std::string& path, const std::string& folder, int index,
    corvane::NameClaims* claims, QString* detail, corvane::ExportFormat format)
{
    if (State.Playing)
        StopPlayback(false);
    if (const std::string problem = BankFileProblem(path); !problem.empty()) {
        ReportText(QString::fromStdString(problem));
        if (detail)
            *detail = QString::fromStdString(problem);
        MarkRow(path, QString(), QString::fromLatin1(FailedText));
        return ExtractResult::Failed;
    }

    // The system opens no audio output: nothing here plays.
    Report(FMOD_System_Create(&State.SoundSystem));
    GiveRunKeys(State.SoundSystem);
    Report(FMOD_System_Init(State.SoundSystem, EngineChannels, 0, nullptr));
    State.BankSound = {};
    if (Report(FMOD_System_CreateSound(
            State.SoundSystem, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &State.BankSound))
        != ENGINE_OK) {
        if (detail)
            *detail = QString::fromLatin1(EngineResultText(State.LastResult));
        return Failed(path, false);
    }
    int subSounds = 0;
    Report(FMOD_Sound_GetNumSubSounds(State.BankSound, &subSounds));
    // Fetching checks the sub-sound without decoding it; for some codecs it counts the
    // frames of its data, which takes a moment on a long one.
    const EngineSound bank = State.BankSound;
    EngineResult fetched = ENGINE_OK;
    EngineSound sub;
    RunLong(
        DecodingLabel(path, index), [&] { fetched = FMOD_Sound_GetSubSound(bank, index, &sub); });
    State.SubSound = sub;
    // Without the sub-sound there is nothing to write, and SoundName would still hold the
    // name of an earlier export, whose file must not be overwritten.
    if (Report(fetched) != ENGINE_OK
        || Report(FMOD_Sound_GetName(State.SubSound, State.SoundName, SoundNameSize))
            != ENGINE_OK) {
        if (detail)
            *detail = QString::fromLatin1(EngineResultText(State.LastResult));
        return Failed(path, true);
    }
    const QString damage = DamageOf(bank, index);

    try {
        const std::string name = corvane::NameAsUtf8(
            std::string_view(State.SoundName, qstrnlen(State.SoundName, SoundNameSize)));
        // WAV keeps the design's name as it is; the other formats name their extension.
        const bool wav = format == corvane::ExportFormat::Wav;
        const corvane::FileKind kind = wav ? corvane::FileKind::Wav : KindOf(bank, index, format);
        const std::string named = wav ? name : corvane::NameWithExtension(name, kind);
        std::string output = corvane::OutputPathOrThrow(folder, named);
        if (claims)
            output = corvane::OutputPathOrThrow(folder, claims->Claim(named, index));
        // The whole decode happens here (the lock, or the stream of another format), on a
        // worker thread under the long-work dialog; what it throws is thrown again here.
        EngineResult written = ENGINE_OK;
        std::exception_ptr failure;
        RunLong(DecodingLabel(path, index), [&] {
            try {
                written = wav
                    ? corvane::WriteSubSoundWav(sub, output)
                    : corvane::ExportSubSound(bank, index, kind, output, name, std::nullopt);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (failure)
            std::rethrow_exception(failure);
        if (Report(written) != ENGINE_OK) {
            if (detail)
                *detail = QString::fromLatin1(EngineResultText(written));
            return Failed(path, true); // the engine handed out no PCM; nothing was written
        }
    } catch (const std::exception& error) {
        if (detail)
            *detail = QString::fromLocal8Bit(error.what());
        Failed(path, true);
        throw;
    }

    StopPlayback(true);
    if (!damage.isEmpty()) {
        MarkRow(path, SoundNameText(), QString::fromLatin1(DamagedText));
        if (FormSeam* form = CurrentForm(); form && form->RowOfFile(path) > 0)
            form->SetCellToolTip(StatusColumn, form->RowOfFile(path), damage);
        if (detail)
            *detail = damage;
        return ExtractResult::Damaged;
    }
    MarkRow(path, SoundNameText(), QString::fromLatin1(SavedText));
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
