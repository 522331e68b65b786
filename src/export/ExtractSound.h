// Extracting one sub-sound of one listed bank into a chosen folder, and choosing that folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "export/SaveWorkers.h"
#include "export/SubSoundExport.h"

namespace corvane {
class NameClaims;
}
class LongTask;

inline constexpr char SavedText[] = "Saved";
inline constexpr char DamagedText[] = "Damaged";
inline constexpr char CancelledText[] = "Cancelled";

/// Saved whole; Damaged: the bank's data ends before what its header claims, and the file
/// holds what there is; Failed: nothing was written.
enum class ExtractResult { Saved, Damaged, Failed };

/// Extracts sub-sound `index` of the bank at `path` (bytes, as in FileList) into `folder`
/// (bytes, ending in "/"), named after the sub-sound (as UTF-8, other bytes read as
/// Windows-1252) with no extension added, or under the name `claims` hands out for it when
/// given. Marks the bank's row with the name and "Saved" or "Damaged" (what the data holds
/// in the status's tooltip), or with "Failed" and no name. Engine failures are reported
/// (ReportGathering keeps them), the first one ends the extraction; nothing is written when
/// the bank or the sub-sound could not be opened. `detail`, when given, gets why it failed
/// or what is damaged. The decode and the writing run under the long-work dialog, so the
/// window goes on repainting. Throws WavFileError when the file cannot be made there (also
/// for a name that is not a plain file name, which would lead outside the folder) or cannot
/// be written whole; the engine system is released on every way out.
/// With a `format` other than WAV, the file is the one that format makes of the sub-sound,
/// named with its extension (NameWithExtension, before `claims` sees the name) and titled
/// with the sub-sound's name, exactly as the command line's --format writes it.
ExtractResult ExtractSound(const std::string& path, const std::string& folder, int index = 0,
    corvane::NameClaims* claims = nullptr, QString* detail = nullptr,
    corvane::ExportFormat format = corvane::ExportFormat::Wav);

/// The bank at `path` opened for a command that saves several of its sub-sounds (the
/// engine system and the bank in State, as ExtractSound has them), and what each of its
/// sub-sounds' outcomes means: each file is the one ExtractSound writes for its sub-sound,
/// under the same name, with the same result and details (a failure to make the file is a
/// Failed result with its reason, not an exception). The bank's row is left to the command,
/// which marks it once at its end; only a damaged sub-sound's reason goes into the Status
/// tooltip. Stops what plays when made; releases the system when destroyed. Opening
/// reports as ExtractSound does; what it could not open fails every sub-sound with the
/// reason.
class SubSoundSaving {
public:
    explicit SubSoundSaving(const std::string& path);
    ~SubSoundSaving();
    SubSoundSaving(const SubSoundSaving&) = delete;
    SubSoundSaving& operator=(const SubSoundSaving&) = delete;

    /// Empty when the bank is open, else why it is not.
    const QString& OpenFailure() const { return openFailure_; }
    /// What `outcome` (of SaveUnder) means for its sub-sound: its engine results reported in
    /// the order a save of that sub-sound alone reports them, `detail` set to why it failed
    /// or what is damaged. Not for a NotDone outcome.
    ExtractResult Take(const corvane::SaveOutcome& outcome, QString& detail);

private:
    std::string path_;
    QString openFailure_; ///< why the bank is not open; empty when it is
    bool systemMade_ = false;
    bool bankOpened_ = false;
    bool anySaved_ = false;
};

/// What `outcome` (of SaveUnder) of the first sub-sound of the bank at `path` means, told as
/// ExtractSound tells it: its engine results reported in the same order, the bank's row
/// marked with the name and "Saved" or "Damaged" (what the data holds in the tooltip and in
/// `detail`), or with "Failed" and no name (why in `detail`). Not for a NotDone outcome.
ExtractResult TakeBankOutcome(
    const std::string& path, const corvane::SaveOutcome& outcome, QString& detail);

/// Saves `items` into `folder` under `work` (SaveShared): one engine system per worker, made
/// here with the keys of this run, as many workers as the command line's default; the bar
/// moves as items finish, labelled `label(done)`, and Cancel stops every worker at once.
/// The outcomes in the items' order.
std::vector<corvane::SaveOutcome> SaveUnder(LongTask& work,
    const std::vector<corvane::SaveItem>& items, const std::string& folder,
    corvane::ExportFormat format, corvane::NameClaims& claims,
    const std::function<QString(int done)>& label);

/// The folder chooser titled `title`: folders only, starting in the folder chosen last in
/// this run (the home folder at first). The chosen folder as bytes with "/" appended, or
/// nothing when cancelled.
std::optional<std::string> ChooseFolder(const QString& title);
