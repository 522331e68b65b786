/*
 * Queues replacement sounds for sub-sounds of the listed bank, drops them again, and rebuilds the
 * bank with them into a new file. Replace and Keep only edit State.Replacements (bank path, then
 * sub-sound index, then the sound file's path bytes) and redraw it. Save bank as copies that
 * queue, opens the bank once on its own engine system, and prepares each queued sound in index
 * order under a long-work dialog. It writes only when every preparation succeeded and nobody
 * cancelled. Every refusal goes into one box and onto the bank's row.
 */
#include "export/ReplaceCommands.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "engine/Keys.h"
#include "engine/Reporting.h"
#include "export/BankRebuild.h"
#include "state/AppState.h"
#include "state/PathBytes.h"

namespace {

// Qt dialog filters: ";;" separates the choices, and "All files (*)" lets any file be picked.
const QString SoundFilter
    = QStringLiteral("Sounds (*.wav *.flac *.ogg *.oga *.aiff *.aif);;All files (*)");
const QString BankFilter = QStringLiteral("Sound banks (*.fsb *.bank *.resource *.assets *.resS);;"
                                          "All files (*)");

// Where the dialogs start: the folder chosen last in this run.
QString lastSoundFolder;
QString lastBankFolder;

// The absolute folder of a chosen file, kept so the next dialog opens there.
QString FolderOf(const QString& file)
{
    return QFileInfo(file).absolutePath();
}

QString Text(const std::string& bytes)
{
    return QString::fromLocal8Bit(bytes);
}

// Index 3 with no stored name gives "sub-sound 3"; with the name "boom" it gives "sub-sound 3
// (boom)". The index is shown as passed.
QString SubSoundLabel(const FormSeam& form, int index)
{
    const QString name = form.SubSoundName(index).value_or(QString());
    return name.isEmpty() ? QStringLiteral("sub-sound %1").arg(index)
                          : QStringLiteral("sub-sound %1 (%2)").arg(index).arg(name);
}

/// `reason` without the "sub-sound N: " in front that the command line's lines need.
QString WithoutIndex(const QString& reason, int index)
{
    const QString prefix = QStringLiteral("sub-sound %1: ").arg(index);
    // With index 2, "sub-sound 2: too long" becomes "too long", so the label in front is not
    // doubled. Other reasons pass unchanged.
    return reason.startsWith(prefix) ? reason.mid(prefix.size()) : reason;
}

/// An engine system with the bank open on it, released with it.
class OpenBank {
public:
    // The sub-sound count is read only when opening succeeded, so Count() stays 0 for a bank that
    // did not open.
    explicit OpenBank(const std::string& path)
    {
        FMOD_System_Create(&system_);
        GiveRunKeys(system_);
        result_
            = FMOD_System_CreateSound(system_, path.c_str(), ENGINE_MODE_DEFAULT, nullptr, &bank_);
        if (result_ == ENGINE_OK)
            FMOD_Sound_GetNumSubSounds(bank_, &count_);
    }
    // The sound is released only if it was created, and before the system that created it.
    ~OpenBank()
    {
        if (result_ == ENGINE_OK)
            FMOD_Sound_Release(bank_);
        FMOD_System_Release(system_);
    }
    // Copying is refused so that the sound and the system are released exactly once.
    OpenBank(const OpenBank&) = delete;
    OpenBank& operator=(const OpenBank&) = delete;

    EngineResult Result() const { return result_; }
    EngineSound Sound() const { return bank_; }
    int Count() const { return count_; }

private:
    EngineSystem system_{};
    EngineSound bank_{};
    EngineResult result_ = ENGINE_OK;
    int count_ = 0;
};

void MarkRow(FormSeam& form, int row, const char* status, const QString& tip)
{
    form.SetCellText(StatusColumn, row, QString::fromLatin1(status));
    form.SetCellToolTip(StatusColumn, row, tip);
}

} // namespace

void ReplaceCommand(FormSeam& form)
{
    const std::string path = form.ListedBank();
    const std::vector<int> chosen = form.ChosenSubSounds(path);
    if (path.empty() || chosen.empty()) {
        ShowErrorBox(QStringLiteral("Choose the sub-sound to replace in the list first."));
        return;
    }
    // One chosen file replaces one index, so several chosen rows are refused rather than all given
    // the same file.
    if (chosen.size() > 1) {
        ShowErrorBox(QStringLiteral(
            "Replace… takes one sub-sound at a time: choose only the one to replace."));
        return;
    }
    const int index = chosen.front();
    const std::optional<QString> file = CurrentDialogs().OpenSoundFile(
        QStringLiteral("Replace %1 with").arg(SubSoundLabel(form, index)), lastSoundFolder,
        SoundFilter);
    // A cancelled or empty dialog leaves both the queue and the start folder as they were.
    if (!file || file->isEmpty())
        return;
    lastSoundFolder = FolderOf(*file);
    // A second choice for the same bank and index overwrites the first.
    State.Replacements[path][index] = PathBytes(*file);
    form.ShowReplacements();
}

void KeepBankSoundCommand(FormSeam& form)
{
    const std::string path = form.ListedBank();
    // find, not operator[], so a bank with nothing queued does not gain an empty entry.
    const auto queued = State.Replacements.find(path);
    if (queued == State.Replacements.end())
        return;
    // Chosen indexes that have nothing queued are ignored by erase.
    for (const int index : form.ChosenSubSounds(path))
        queued->second.erase(index);
    form.ShowReplacements();
}

void SaveBankAsCommand(FormSeam& form)
{
    const std::string path = form.ListedBank();
    const int row = form.RowOfFile(path);
    const auto queued = State.Replacements.find(path);
    if (path.empty() || row < 1 || queued == State.Replacements.end() || queued->second.empty()) {
        ShowErrorBox(QStringLiteral(
            "Nothing to rebuild: choose a sub-sound in the list and Replace… it first."));
        return;
    }
    const QString file = DisplayFileName(path);
    // The dialog offers the bank's own name, in the last folder saved to in this run, or else
    // beside the bank.
    const QString folder = lastBankFolder.isEmpty() ? FolderOf(Text(path)) : lastBankFolder;
    const std::optional<QString> answer
        = CurrentDialogs().SaveFileName(QStringLiteral("Save %1, rebuilt, as").arg(file),
            folder + QLatin1Char('/') + file, BankFilter);
    if (!answer || answer->isEmpty())
        return;
    lastBankFolder = FolderOf(*answer);
    const std::string output = PathBytes(*answer);
    const std::map<int, std::string> sounds = queued->second; // the dialogs below run events

    // Everything is checked before anything is written; every reason is told at once.
    QStringList refusals;
    std::error_code ec;
    // The source is refused whether the paths match byte for byte or SameFile reports them alike.
    // A folder target is refused otherwise.
    if (output == path || corvane::SameFile(output, path))
        refusals << QStringLiteral("%1 is the bank itself: the rebuilt bank is never written "
                                   "over the bank it comes from.")
                        .arg(*answer);
    else if (std::filesystem::is_directory(output, ec))
        refusals << QStringLiteral("%1 is a folder.").arg(*answer);

    // The bank is opened even after a target refusal, so that unreadable sounds are reported in
    // the same box.
    OpenBank bank(path);
    std::vector<corvane::PreparedReplacement> prepared;
    bool cancelled = false;
    if (bank.Result() != ENGINE_OK) {
        refusals << QStringLiteral("%1 cannot be read: %2")
                        .arg(file, QString::fromLatin1(EngineResultText(bank.Result())));
    } else {
        // One step per queued sound plus one for writing: 3 sounds give 4 steps, with the write
        // shown at step 3 and the end at 4.
        const int steps = static_cast<int>(sounds.size()) + 1;
        const std::unique_ptr<LongTask> work
            = StartLongWork(QStringLiteral("Rebuilding %1…").arg(file), steps);
        int done = 0;
        for (const auto& entry : sounds) {
            // Named copies: a lambda may not capture a structured binding before C++20's
            // rule reached every compiler (clang 14 refuses it).
            const int index = entry.first;
            const std::string& sound = entry.second;
            // Cancel is only looked at between sounds; a preparation already running finishes
            // first.
            if (work->Cancelled()) {
                cancelled = true;
                break;
            }
            work->Step(done++, QStringLiteral("Reading %1…").arg(DisplayFileName(sound)));
            std::optional<corvane::PreparedReplacement> one;
            std::string why;
            // The exception is caught inside the lambda, so none leaves through RunLong; its
            // message goes into why.
            RunLong(QString(), [&] {
                try {
                    one = corvane::PrepareReplacement(bank.Sound(), bank.Count(), index, sound);
                } catch (const std::exception& e) {
                    why = e.what();
                }
            });
            // A failed preparation becomes a labelled refusal and the loop goes on, so every bad
            // sound is listed together.
            if (one)
                prepared.push_back(std::move(*one));
            else
                refusals << QStringLiteral("%1: %2").arg(
                    SubSoundLabel(form, index), WithoutIndex(Text(why), index));
        }
        // A cancel pressed during the last preparation is also caught here, before anything is
        // written.
        cancelled = cancelled || work->Cancelled();
        // Writing runs only with no refusal and no cancel, which keeps "nothing was written" in
        // the box below true.
        if (refusals.isEmpty() && !cancelled) {
            work->Step(done, QStringLiteral("Writing %1…").arg(*answer));
            std::string why;
            RunLong(QString(), [&] {
                try {
                    corvane::WriteRebuiltBank(bank.Sound(), prepared, output);
                } catch (const std::exception& e) {
                    why = e.what();
                }
            });
            if (!why.empty())
                refusals << Text(why);
        }
        // The progress is completed to the full count whether or not the write ran.
        work->Step(steps, QString());
    }

    // A cancel with no refusals ends silently.
    if (cancelled && refusals.isEmpty())
        return; // nothing was written, as asked
    if (!refusals.isEmpty()) {
        // The row's tooltip holds every reason, one per line.
        MarkRow(form, row, FailedText, refusals.join(QLatin1Char('\n')));
        ShowBox(BoxKind::Summary,
            QStringLiteral("%1 was not rebuilt; nothing was written.\n").arg(file)
                + refusals.join(QLatin1Char('\n')));
        return;
    }
    MarkRow(form, row, RebuiltText, QStringLiteral("Rebuilt into %1").arg(*answer));
    // What the user should know of the new bank: conversions, and sounds that grew.
    QStringList notes;
    // Only sounds with a conversion note, or longer than the one they replace, are listed. Without
    // any, the rebuild ends with no box.
    for (const corvane::PreparedReplacement& p : prepared) {
        QString line
            = QStringLiteral("%1: %2").arg(SubSoundLabel(form, p.index), DisplayFileName(p.file));
        if (!p.note.empty())
            line += QStringLiteral(" (%1)").arg(Text(p.note));
        if (p.Longer())
            line += QStringLiteral("; longer than the sound it replaces (the bank's events may "
                                   "cut it)");
        if (!p.note.empty() || p.Longer())
            notes << line;
    }
    if (!notes.isEmpty())
        ShowBox(BoxKind::Summary,
            QStringLiteral("%1 was rebuilt into %2.\n").arg(file, *answer)
                + notes.join(QLatin1Char('\n')));
}
