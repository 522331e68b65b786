#include "export/ExtractSound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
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

/// Makes State's engine system and opens the bank at `path` as State.BankSound, reporting
/// what fails; why it could not, or empty. `systemMade` tells whether there is a system to
/// release.
QString OpenBank(const std::string& path, bool& systemMade)
{
    if (const std::string problem = BankFileProblem(path); !problem.empty()) {
        ReportText(QString::fromStdString(problem));
        return QString::fromStdString(problem);
    }
    // The system opens no audio output: nothing here plays.
    Report(FMOD_System_Create(&State.SoundSystem));
    systemMade = true;
    GiveRunKeys(State.SoundSystem);
    Report(FMOD_System_Init(State.SoundSystem, EngineChannels, 0, nullptr));
    State.BankSound = {};
    if (Report(FMOD_System_CreateSound(
            State.SoundSystem, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &State.BankSound))
        != ENGINE_OK)
        return QString::fromLatin1(EngineResultText(State.LastResult));
    return {};
}

/// The row of a written sub-sound (named SoundName): "Saved", or "Damaged" with what its
/// data holds in the tooltip and in `detail`.
ExtractResult MarkWritten(const std::string& path, const QString& damage, QString* detail)
{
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

ExtractResult Failed(const std::string& path, bool bankOpened)
{
    ReleaseQuietly(bankOpened);
    MarkRow(path, QString(), QString::fromLatin1(FailedText));
    return ExtractResult::Failed;
}

/// Frames of the fetched sub-sound that are missing from the bank's data, as the engine
/// tells it ("data holds N of M frames"); empty when it is whole.
QString DamageText(const EngineSubSoundInfo& info)
{
    return QString::fromLatin1(
        info.damage, static_cast<int>(qstrnlen(info.damage, sizeof info.damage)));
}

QString DamageOf(EngineSound bank, int index)
{
    EngineSubSoundInfo info{};
    if (Engine_Sound_GetSubSoundInfo(bank, index, &info) != ENGINE_OK)
        return {};
    return DamageText(info);
}

/// Why an outcome of SaveShared wrote nothing, its engine results reported in the order a
/// save of that sub-sound alone reports them; empty when it was written.
QString FailureOf(const corvane::SaveOutcome& outcome)
{
    for (const EngineResult result : {outcome.opened, outcome.checked, outcome.described}) {
        if (Report(result) != ENGINE_OK)
            return QString::fromLatin1(EngineResultText(result));
    }
    if (!outcome.error.empty())
        return QString::fromLocal8Bit(outcome.error);
    if (Report(outcome.written) != ENGINE_OK)
        return QString::fromLatin1(EngineResultText(outcome.written));
    return {};
}

/// The name of the sub-sound written last, as a fetched one leaves it in State.
void KeepSoundName(const std::string& stored)
{
    const std::size_t size = std::min(stored.size(), sizeof State.SoundName - 1);
    std::memcpy(State.SoundName, stored.data(), size);
    State.SoundName[size] = '\0';
}

} // namespace

ExtractResult ExtractSound(const std::string& path, const std::string& folder, int index,
    corvane::NameClaims* claims, QString* detail, corvane::ExportFormat format)
{
    if (State.Playing)
        StopPlayback(false);
    bool systemMade = false;
    if (const QString failure = OpenBank(path, systemMade); !failure.isEmpty()) {
        if (detail)
            *detail = failure;
        if (systemMade)
            return Failed(path, false);
        MarkRow(path, QString(), QString::fromLatin1(FailedText));
        return ExtractResult::Failed;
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
        const corvane::FileKind kind
            = wav ? corvane::FileKind::Wav : corvane::SaveKindOf(bank, index, format);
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
    return MarkWritten(path, damage, detail);
}

SubSoundSaving::SubSoundSaving(const std::string& path)
    : path_(path)
{
    if (State.Playing)
        StopPlayback(false);
    openFailure_ = OpenBank(path, systemMade_);
    if (!openFailure_.isEmpty())
        return;
    bankOpened_ = true;
    int subSounds = 0;
    Report(FMOD_Sound_GetNumSubSounds(State.BankSound, &subSounds));
}

SubSoundSaving::~SubSoundSaving()
{
    if (!systemMade_)
        return;
    if (anySaved_)
        StopPlayback(true);
    else
        ReleaseQuietly(bankOpened_);
}

ExtractResult SubSoundSaving::Take(const corvane::SaveOutcome& outcome, QString& detail)
{
    if (!bankOpened_) {
        detail = openFailure_;
        return ExtractResult::Failed;
    }
    if (const QString why = FailureOf(outcome); !why.isEmpty()) {
        detail = why;
        return ExtractResult::Failed;
    }
    anySaved_ = true;
    KeepSoundName(outcome.storedName);
    if (outcome.damage.empty())
        return ExtractResult::Saved;
    const QString damage = QString::fromStdString(outcome.damage);
    if (FormSeam* form = CurrentForm(); form && form->RowOfFile(path_) > 0)
        form->SetCellToolTip(StatusColumn, form->RowOfFile(path_), damage);
    detail = damage;
    return ExtractResult::Damaged;
}

ExtractResult TakeBankOutcome(
    const std::string& path, const corvane::SaveOutcome& outcome, QString& detail)
{
    if (const QString why = FailureOf(outcome); !why.isEmpty()) {
        detail = why;
        MarkRow(path, QString(), QString::fromLatin1(FailedText));
        return ExtractResult::Failed;
    }
    KeepSoundName(outcome.storedName);
    return MarkWritten(path, QString::fromStdString(outcome.damage), &detail);
}

std::vector<corvane::SaveOutcome> SaveUnder(LongTask& work,
    const std::vector<corvane::SaveItem>& items, const std::string& folder,
    corvane::ExportFormat format, corvane::NameClaims& claims,
    const std::function<QString(int done)>& label)
{
    // Each worker on an engine system of its own (the engine takes a system from one thread
    // at a time), made here, where the keys of this run are.
    std::vector<EngineSystem> systems;
    EngineResult made = ENGINE_OK;
    for (unsigned w = corvane::SaveWorkerCount(items.size()); w > 0; --w) {
        EngineSystem system{};
        made = FMOD_System_Create(&system);
        if (made != ENGINE_OK)
            break;
        GiveRunKeys(system);
        systems.push_back(system);
    }
    if (systems.empty()) {
        std::vector<corvane::SaveOutcome> none(items.size());
        for (corvane::SaveOutcome& outcome : none) {
            outcome.stage = corvane::SaveOutcome::Stage::Failed;
            outcome.opened = made;
        }
        return none;
    }
    std::vector<corvane::SaveOutcome> outcomes;
    std::atomic<std::size_t> finished{0};
    work.Wait(
        [&] {
            outcomes = corvane::SaveShared(
                items, folder, format, claims, std::move(systems), work.CancelFlag(), finished);
        },
        [&] {
            const int done = static_cast<int>(finished.load(std::memory_order_acquire));
            work.Step(done, label(done));
        });
    return outcomes;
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
