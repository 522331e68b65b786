#include "export/SaveCommands.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Listing.h"
#include "engine/Reporting.h"
#include "export/ExtractSound.h"
#include "export/NameClaims.h"
#include "playback/Playback.h"
#include "state/AppState.h"

namespace {

const QString SaveFolderTitle = QStringLiteral("Select a directory to save");

/// What one command did with each bank or sub-sound it was asked to save.
struct SaveAccount {
    QString what; ///< "banks", "sub-sounds of FILE"
    int total = 0;
    int saved = 0; ///< whole
    QStringList damaged; ///< "NAME: what the data holds"
    QStringList failed; ///< "NAME: why"
    bool cancelled = false;

    int Tried() const { return saved + static_cast<int>(damaged.size() + failed.size()); }
    bool AsAsked() const { return damaged.isEmpty() && failed.isEmpty() && !cancelled; }

    void Add(ExtractResult result, const QString& name, const QString& detail)
    {
        switch (result) {
        case ExtractResult::Saved:
            ++saved;
            break;
        case ExtractResult::Damaged:
            damaged << name + QStringLiteral(": ") + detail;
            break;
        case ExtractResult::Failed:
            failed << name + QStringLiteral(": ") + detail;
            break;
        }
    }

    /// "Saved N of M banks; D damaged; F failed; cancelled, R not saved.", then one line
    /// for each damaged and each failed one with what happened to it.
    QString Summary() const
    {
        QString text = QStringLiteral("Saved %1 of %2 %3").arg(saved).arg(total).arg(what);
        if (!damaged.isEmpty())
            text += QStringLiteral("; %1 damaged, saved as far as the data goes")
                        .arg(damaged.size());
        if (!failed.isEmpty())
            text += QStringLiteral("; %1 failed").arg(failed.size());
        if (cancelled && Tried() < total)
            text += QStringLiteral("; cancelled, %1 not saved").arg(total - Tried());
        text += QLatin1Char('.');
        for (const QString& line : damaged)
            text += QStringLiteral("\nDamaged: ") + line;
        for (const QString& line : failed)
            text += QStringLiteral("\nFailed: ") + line;
        return text;
    }
};

// The fallback's failure goes to the application's exception box, as an uncaught one
// would; shown from here, so that it never unwinds through Qt's event handling, which is
// not written for exceptions.
ExtractResult ExtractShowingFailure(const std::string& path, const std::string& folder, int index,
    corvane::NameClaims& claims, bool& shown,
    corvane::ExportFormat format = corvane::ExportFormat::Wav)
{
    try {
        return ExtractSound(path, folder, index, &claims, nullptr, format);
    } catch (const std::exception& failure) {
        shown
            = ShowBox(BoxKind::Exception, ExceptionBoxText(QString::fromLocal8Bit(failure.what())));
        return ExtractResult::Failed;
    }
}

/// One attempt of `save`, with the engine's reports gathered: saved, damaged or failed, and
/// why (in `detail`, which `save` is given to fill).
ExtractResult Attempt(const std::function<ExtractResult()>& save, QString& detail)
{
    ReportGathering reports;
    try {
        const ExtractResult result = save();
        if (result == ExtractResult::Failed && detail.isEmpty())
            detail = reports.Take().join(QLatin1Char(' '));
        return result;
    } catch (const std::exception& failure) {
        detail = QString::fromLocal8Bit(failure.what());
        return ExtractResult::Failed;
    }
}

QString FileOfRow(const FormSeam& form, int row)
{
    return form.CellText(FileColumn, row);
}

/// An earlier mark of a row that this command saves again is no longer true.
void ClearMark(FormSeam& form, int row)
{
    const QString status = form.CellText(StatusColumn, row);
    if (status == QLatin1String(SavedText) || status == QLatin1String(FailedText)
        || status == QLatin1String(DamagedText) || status == QLatin1String(CancelledText))
        form.SetCellText(StatusColumn, row, QString());
}

QString SubSoundName(const FormSeam& form, int index)
{
    return form.SubSoundName(index).value_or(QStringLiteral("sub-sound %1").arg(index + 1));
}

/// Saves the sub-sounds `indexes` of the bank at `path` in row `row` in the format chosen
/// beside the list, names made unique within the command, under a progress dialog; tells
/// what did not go as asked at the end.
void SaveSubSounds(FormSeam& form, const std::string& path, int row, const std::string& folder,
    const std::vector<int>& indexes)
{
    const corvane::ExportFormat format = form.SubSoundFormat();
    const QString file = FileOfRow(form, row);
    SaveAccount account;
    account.what = QStringLiteral("sub-sounds of %1").arg(file);
    account.total = static_cast<int>(indexes.size());
    corvane::NameClaims claims;
    {
        const std::unique_ptr<LongTask> work = StartLongWork(
            QStringLiteral("Saving the sub-sounds of %1…").arg(file), account.total);
        // The bank is opened here once for the whole command (and by each worker for its
        // share); what opening it reports is told with each sub-sound that it fails.
        std::optional<SubSoundSaving> saving;
        {
            const ReportGathering opening;
            saving.emplace(path);
        }
        std::vector<corvane::SaveOutcome> outcomes(indexes.size());
        if (saving->OpenFailure().isEmpty()) {
            std::vector<corvane::SaveItem> items;
            items.reserve(indexes.size());
            for (const int index : indexes)
                items.push_back({path, index});
            outcomes = SaveUnder(*work, items, folder, format, claims, [&](int done) {
                return QStringLiteral("Saving sub-sound %1 of %2 of %3…")
                    .arg(std::min(done + 1, account.total))
                    .arg(account.total)
                    .arg(file);
            });
        } else {
            for (corvane::SaveOutcome& outcome : outcomes)
                outcome.stage = corvane::SaveOutcome::Stage::Failed;
        }
        for (int k = 0; k < account.total; ++k) {
            const corvane::SaveOutcome& outcome = outcomes[static_cast<std::size_t>(k)];
            if (outcome.stage == corvane::SaveOutcome::Stage::NotDone) {
                account.cancelled = true; // only Cancel leaves one undone
                continue;
            }
            QString detail;
            const ExtractResult result
                = Attempt([&] { return saving->Take(outcome, detail); }, detail);
            account.Add(result, SubSoundName(form, indexes[static_cast<std::size_t>(k)]), detail);
        }
        {
            const ReportGathering closing; // as each sub-sound's own release was
            saving.reset();
        }
        work->Step(account.total, QString());
    }
    const int written = account.saved + static_cast<int>(account.damaged.size());
    if (account.AsAsked()) {
        form.SetCellText(NameColumn, row, QStringLiteral("%1 sub-sounds").arg(account.total));
        form.SetCellText(StatusColumn, row, QString::fromLatin1(SavedText));
        return;
    }
    form.SetCellText(NameColumn, row,
        written > 0 ? QStringLiteral("%1 of %2 sub-sounds").arg(written).arg(account.total)
                    : QString());
    const char* status = account.cancelled ? CancelledText
        : account.failed.isEmpty()         ? DamagedText
                                           : FailedText;
    form.SetCellText(StatusColumn, row, QString::fromLatin1(status));
    ShowBox(BoxKind::Summary, account.Summary());
}

} // namespace

void SaveCommand(FormSeam& form)
{
    const std::optional<std::string> folder = ChooseFolder(SaveFolderTitle);
    if (!folder)
        return;
    const int listed = State.FileList ? State.FileList->Count() : 0;
    if (listed == 0) {
        ShowErrorBox(QString::fromLatin1(NotLoadedSaveMessage));
        return;
    }
    // No selection yet: the first bank, as the fallback takes it, without further ado.
    const bool selected = State.SelectedRow >= 1 && State.SelectedRow <= listed;
    const int row = selected ? State.SelectedRow : 1;
    const std::string path = State.FileList->Item(row - 1);
    ClearMark(form, row);
    const std::vector<int> chosen = form.ChosenSubSounds(path);
    if (chosen.size() > 1) {
        SaveSubSounds(form, path, row, *folder, chosen);
        return;
    }
    const int index = chosen.empty() ? 0 : chosen.front();
    // A chosen sub-sound in the chosen format; the bank's first as the design has it.
    const corvane::ExportFormat format
        = chosen.empty() ? corvane::ExportFormat::Wav : form.SubSoundFormat();
    // The fallback below never replaces the file this command has just written.
    corvane::NameClaims claims;
    bool exceptionShown = false;
    if (!selected) {
        ExtractShowingFailure(path, *folder, index, claims, exceptionShown, format);
        return;
    }
    QString why;
    try {
        ExtractSound(path, *folder, index, &claims, &why, format);
        return;
    } catch (const std::exception& failure) {
        // The file could not be made: fall back to the first bank, and say so. A failure
        // in the fallback is left to the application's exception box.
        why = QString::fromLocal8Bit(failure.what());
    }
    ClearMark(form, 1);
    const ExtractResult fallback
        = ExtractShowingFailure(State.FileList->Item(0), *folder, 0, claims, exceptionShown);
    if (exceptionShown)
        return;
    SaveAccount account;
    account.what = QStringLiteral("banks");
    account.total = 2;
    account.Add(ExtractResult::Failed, FileOfRow(form, row), why);
    account.Add(fallback, FileOfRow(form, 1), form.CellToolTip(StatusColumn, 1));
    QString text = account.Summary();
    if (fallback != ExtractResult::Failed) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        text.insert(end < 0 ? text.size() : end,
            QStringLiteral(" The first listed bank, %1, was saved in its place.")
                .arg(FileOfRow(form, 1)));
    }
    ShowBox(BoxKind::Summary, text);
}

void SaveAllCommand(FormSeam& form)
{
    const std::optional<std::string> folder = ChooseFolder(SaveFolderTitle);
    if (!folder)
        return;
    if (!State.FileList || State.FileList->Count() == 0) {
        ShowErrorBox(QString::fromLatin1(NotLoadedSaveAllMessage));
        return;
    }
    SaveAccount account;
    account.what = QStringLiteral("banks");
    account.total = State.FileList->Count();
    for (int row = 1; row <= account.total; ++row)
        ClearMark(form, row);
    // A bank that fails is told at the end, with why; the banks after it are saved all the
    // same, and two banks whose sub-sounds share a name give two files. The banks are shared
    // among the workers, each opened by the one that saves it.
    if (State.Playing)
        StopPlayback(false);
    std::vector<std::string> banks;
    std::vector<std::string> problems;
    std::vector<corvane::SaveItem> items;
    for (int i = 0; i < account.total; ++i) {
        banks.push_back(State.FileList->Item(i));
        problems.push_back(BankFileProblem(banks.back())); // never given to the engine
        if (problems.back().empty())
            items.push_back({banks.back(), 0});
    }
    corvane::NameClaims claims;
    {
        const std::unique_ptr<LongTask> work
            = StartLongWork(QStringLiteral("Saving %1 banks…").arg(account.total), account.total);
        const std::vector<corvane::SaveOutcome> outcomes
            = SaveUnder(*work, items, *folder, corvane::ExportFormat::Wav, claims, [&](int done) {
                  const int next = std::min(done + 1, account.total);
                  return QStringLiteral("Saving bank %1 of %2: %3")
                      .arg(next)
                      .arg(account.total)
                      .arg(FileOfRow(form, next));
              });
        auto outcome = outcomes.begin();
        for (int i = 0; i < account.total; ++i) {
            const std::size_t k = static_cast<std::size_t>(i);
            QString detail;
            ExtractResult result = ExtractResult::Failed;
            if (!problems[k].empty()) {
                if (account.cancelled)
                    continue; // after the cancel: not tried
                const QString problem = QString::fromStdString(problems[k]);
                result = Attempt(
                    [&] {
                        ReportText(problem);
                        detail = problem;
                        form.SetCellText(NameColumn, i + 1, QString());
                        form.SetCellText(StatusColumn, i + 1, QString::fromLatin1(FailedText));
                        return ExtractResult::Failed;
                    },
                    detail);
            } else {
                const corvane::SaveOutcome& saved = *outcome++;
                if (saved.stage == corvane::SaveOutcome::Stage::NotDone) {
                    account.cancelled = true; // only Cancel leaves one undone
                    continue;
                }
                result = Attempt([&] { return TakeBankOutcome(banks[k], saved, detail); }, detail);
            }
            account.Add(result, FileOfRow(form, i + 1), detail);
        }
        work->Step(account.total, QString());
    }
    if (!account.AsAsked())
        ShowBox(BoxKind::Summary, account.Summary());
}

void SaveSubSoundsCommand(FormSeam& form)
{
    const std::string path = form.ListedBank();
    const int row = form.RowOfFile(path);
    const int count = form.SubSoundCount();
    if (path.empty() || row < 1 || count == 0)
        return;
    const std::optional<std::string> folder = ChooseFolder(SaveFolderTitle);
    if (!folder)
        return;
    ClearMark(form, row);
    std::vector<int> all(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        all[static_cast<std::size_t>(i)] = i;
    SaveSubSounds(form, path, row, *folder, all);
}
