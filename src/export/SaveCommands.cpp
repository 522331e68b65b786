#include "export/SaveCommands.h"

#include <memory>
#include <string>
#include <vector>

#include "engine/Reporting.h"
#include "export/ExtractSound.h"
#include "export/NameClaims.h"
#include "state/AppState.h"

namespace {

const QString SaveFolderTitle = QStringLiteral("Select a directory to save");
constexpr int NamesInSummary = 3;

// The fallback's failure goes to the application's exception box, as an uncaught one
// would; shown from here, so that it never unwinds through Qt's event handling, which is
// not written for exceptions. True when the file was saved.
bool ExtractShowingFailure(
    const std::string& path, const std::string& folder, int index, bool& shown)
{
    try {
        return ExtractSound(path, folder, index) == ExtractResult::Saved;
    } catch (const std::exception& failure) {
        shown
            = ShowBox(BoxKind::Exception, ExceptionBoxText(QString::fromLocal8Bit(failure.what())));
        return false;
    }
}

/// One attempt: saved, or failed (by the engine or by the file).
bool Attempt(const std::string& path, const std::string& folder, int index,
    corvane::NameClaims* claims = nullptr)
{
    try {
        return ExtractSound(path, folder, index, claims) == ExtractResult::Saved;
    } catch (const std::exception&) {
        return false;
    }
}

/// "Saved N of M banks; K failed: a, b, c and 2 more; cancelled, R not saved."
QString SaveSummary(
    int saved, int total, const QStringList& failed, const QString& what, bool cancelled)
{
    QString text = QStringLiteral("Saved %1 of %2 %3").arg(saved).arg(total).arg(what);
    if (!failed.isEmpty()) {
        text += QStringLiteral("; %1 failed: ").arg(failed.size())
            + QStringList(failed.mid(0, NamesInSummary)).join(QStringLiteral(", "));
        if (failed.size() > NamesInSummary)
            text += QStringLiteral(" and %1 more").arg(failed.size() - NamesInSummary);
    }
    const int untried = total - saved - static_cast<int>(failed.size());
    if (cancelled && untried > 0)
        text += QStringLiteral("; cancelled, %1 not saved").arg(untried);
    return text + QLatin1Char('.');
}

QString FileOfRow(const FormSeam& form, int row)
{
    return form.CellText(FileColumn, row);
}

/// An earlier "Saved" or "Failed" of a row that this command saves again is no longer true.
void ClearMark(FormSeam& form, int row)
{
    const QString status = form.CellText(StatusColumn, row);
    if (status == QLatin1String("Saved") || status == QLatin1String(FailedText))
        form.SetCellText(StatusColumn, row, QString());
}

QString SubSoundName(const FormSeam& form, int index)
{
    return form.SubSoundName(index).value_or(QStringLiteral("sub-sound %1").arg(index + 1));
}

/// Saves the sub-sounds `indexes` of the bank at `path` in row `row`, names made unique
/// within the run, under a progress dialog; tells what failed at the end.
void SaveSubSounds(FormSeam& form, const std::string& path, int row, const std::string& folder,
    const std::vector<int>& indexes)
{
    const int total = static_cast<int>(indexes.size());
    const QString file = FileOfRow(form, row);
    corvane::NameClaims claims;
    int saved = 0;
    QStringList failed;
    bool cancelled = false;
    {
        const std::unique_ptr<LongTask> work
            = StartLongWork(QStringLiteral("Saving the sub-sounds of %1…").arg(file), total);
        for (int k = 0; k < total; ++k) {
            if (work->Cancelled()) {
                cancelled = true;
                break;
            }
            work->Step(k,
                QStringLiteral("Saving sub-sound %1 of %2 of %3…").arg(k + 1).arg(total).arg(file));
            if (Attempt(path, folder, indexes[static_cast<std::size_t>(k)], &claims))
                ++saved;
            else
                failed << SubSoundName(form, indexes[static_cast<std::size_t>(k)]);
        }
        work->Step(total, QString());
    }
    if (saved == total) {
        form.SetCellText(NameColumn, row, QStringLiteral("%1 sub-sounds").arg(total));
        form.SetCellText(StatusColumn, row, QStringLiteral("Saved"));
        return;
    }
    form.SetCellText(NameColumn, row,
        saved > 0 ? QStringLiteral("%1 of %2 sub-sounds").arg(saved).arg(total) : QString());
    form.SetCellText(StatusColumn, row, QString::fromLatin1(FailedText));
    ShowBox(BoxKind::Summary,
        SaveSummary(saved, total, failed, QStringLiteral("sub-sounds of %1").arg(file), cancelled));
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
    bool exceptionShown = false;
    if (!selected) {
        ExtractShowingFailure(path, *folder, index, exceptionShown);
        return;
    }
    try {
        ExtractSound(path, *folder, index);
        return;
    } catch (...) {
        // The file could not be made: fall back to the first bank, and say so. A failure
        // in the fallback is left to the application's exception box.
    }
    ClearMark(form, 1);
    const bool saved = ExtractShowingFailure(State.FileList->Item(0), *folder, 0, exceptionShown);
    if (exceptionShown)
        return;
    QStringList failed{FileOfRow(form, row)};
    if (!saved)
        failed << FileOfRow(form, 1);
    QString text = SaveSummary(saved ? 1 : 0, 2, failed, QStringLiteral("banks"), false);
    if (saved)
        text += QStringLiteral(" The first listed bank, %1, was saved in its place.")
                    .arg(FileOfRow(form, 1));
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
    const int total = State.FileList->Count();
    for (int row = 1; row <= total; ++row)
        ClearMark(form, row);
    // A bank that fails is told at the end; the banks after it are saved all the same.
    int saved = 0;
    QStringList failed;
    bool cancelled = false;
    {
        const std::unique_ptr<LongTask> work
            = StartLongWork(QStringLiteral("Saving %1 banks…").arg(total), total);
        for (int i = 0; i < total && State.FileList; ++i) {
            if (work->Cancelled()) {
                cancelled = true;
                break;
            }
            work->Step(i,
                QStringLiteral("Saving bank %1 of %2: %3")
                    .arg(i + 1)
                    .arg(total)
                    .arg(FileOfRow(form, i + 1)));
            if (Attempt(State.FileList->Item(i), *folder, 0))
                ++saved;
            else
                failed << FileOfRow(form, i + 1);
        }
        work->Step(total, QString());
    }
    if (!failed.isEmpty() || cancelled)
        ShowBox(BoxKind::Summary,
            SaveSummary(saved, total, failed, QStringLiteral("banks"), cancelled));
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
