// The work on one bank: listing its sub-sounds or extracting them.
#pragma once

#include "BankWalk.h"
#include "Options.h"
#include "OrderedPrinter.h"
#include "OutputFolder.h"
#include "export/NameClaims.h"
#include "export/SubSoundExport.h"
#include "soundengine/soundengine.h"

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::cli {

/// Output lines of one bank or run of its files, and whether anything failed.
using BankOutcome = RunLines;

/// A sub-sound to be written and the file name it gets.
struct PlannedFile {
    int index = 0;
    std::string name; ///< the engine's name as UTF-8; kept as the title of a file that has one
    std::string damage; ///< the engine's word on a damaged sub-sound; empty when sound
    /// With --names event: the folders above the event's last part ("VO/Liko"), below the
    /// bank's folder; each part a plain file name.
    std::string subFolder;
    /// Set once that sub-folder is made: its identity and case rule, for the name claims.
    bool ownFolder = false;
    std::pair<dev_t, ino_t> folderIdentity{};
    bool folderFoldsCase = false;
    std::string fileName; ///< set by OrderedNamer; empty when refused
    int stored = ENGINE_STORED_DECODED; ///< how the bank stores it, for --format original
    FileKind kind = FileKind::Wav; ///< what the file is written as
    std::optional<SoundLoop> loop; ///< tagged with --loops
    std::string error; ///< why nothing is written for it
};

/// Hands out file names in the order of the banks given, and within a bank in the order of
/// its runs, whatever order they are read in, so that which repeat gets the inserted index
/// does not depend on timing.
class OrderedNamer {
public:
    /// Waits until every bank before `ordinal` and every earlier run of this bank has been
    /// named, then names these files. Must be called for every run of every ordinal, also
    /// with nothing to name; `last` on a bank's last run.
    /// Names are claimed per `folder` (case folded where its file system folds case); with
    /// no folder (it could not be made) the files keep their names, as none is written.
    void Name(std::size_t ordinal, std::size_t run, bool last, const std::string& outputDir,
        const OutputFolder* folder, std::vector<PlannedFile>& files);

private:
    std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::size_t turn_ = 0; ///< the bank whose names are next
    std::size_t runTurn_ = 0; ///< and its run
    std::map<std::pair<dev_t, ino_t>, NameClaims> claims_; ///< by output folder
};

/// The bank sound, released on every way out.
class OpenBank {
public:
    OpenBank(EngineSystem system, const std::string& path);
    ~OpenBank();
    OpenBank(const OpenBank&) = delete;
    OpenBank& operator=(const OpenBank&) = delete;

    EngineResult Result() const { return result_; }
    /// Why the bank could not be opened.
    std::string FailureText() const;
    EngineSound Sound() const { return sound_; }
    int Count() const { return count_; }
    const std::string& Path() const { return path_; }
    /// Where, besides the bank's own folder, its events are looked for (--events); set once.
    void UseEventsFolder(const std::string& folder) const;

private:
    std::string path_;
    std::string refusal_;
    EngineSound sound_;
    EngineResult result_ = ENGINE_OK;
    int count_ = 0;
    mutable bool eventsFolderSet_ = false;
};

/// The bank a worker has open on its own system, kept for the next piece of the same bank.
class BankCache {
public:
    explicit BankCache(EngineSystem system)
        : system_(system)
    {
    }
    /// `path` opened on this worker's system; the bank opened before it is released.
    const OpenBank& Get(const std::string& path);

private:
    EngineSystem system_;
    std::unique_ptr<OpenBank> bank_;
};

/// One bank's extraction: opened and its folder made by the worker that planned it, its
/// files then named a run at a time in the order of the banks given and written by any
/// worker, a piece at a time.
struct BankPlan {
    const BankEntry* entry = nullptr;
    std::string folder;
    std::string folderError; ///< why the bank's own folder could not be made
    std::shared_ptr<const OutputFolder> out; ///< the folder, open; null with folderError
    int firstIndex = 0; ///< the sub-sounds wanted: firstIndex and the fileCount - 1 after it
    std::size_t fileCount = 0;
    BankOutcome early; ///< the whole outcome when nothing is to be written
    bool eventNames = false; ///< --names event
    std::string eventsDir; ///< --events
    OutputFolders* folders = nullptr; ///< where sub-folders of --names event are opened
    std::string relative; ///< the bank's folder below the output folder (--by-bank)
    ExportFormat format = ExportFormat::Wav; ///< --format
    bool loops = false; ///< --loops
};

/// A run of a bank's files: named together, each result kept in its file's place so that
/// the lines come out in the same order however the work was spread.
struct FileRun {
    std::size_t number = 0; ///< its place among the bank's runs
    std::vector<PlannedFile> files;
    std::vector<std::string> lines; ///< by file; empty where it was not reached
    std::vector<char> written; ///< by file: 1 once saved
    std::vector<char> failed; ///< by file: 1 when its line reports a failure
};

/// Opens the bank (through `cache`) for --list; fileCount 0 when there is nothing to list,
/// and then `early` says why.
BankPlan PlanListing(BankCache& cache, const BankEntry& bank, const Options& options);

/// The lines of `count` sub-sounds of `plan` from its file `first` on.
BankOutcome ListRun(BankCache& cache, const BankPlan& plan, std::size_t first, std::size_t count,
    const Options& options);

/// Opens the bank (through `cache`) and makes and opens its folder. When there is nothing to write
/// (fileCount 0) it calls namer.Name(ordinal, 0, true, ...) itself, whatever happens.
BankPlan PlanBank(BankCache& cache, std::size_t ordinal, const BankEntry& bank,
    const Options& options, OrderedNamer& namer, OutputFolders& folders);

/// Names `count` files of `plan` from its file `first` on, as run `number`; `last` when it
/// reaches the bank's last file. After an interrupt nothing more is named.
FileRun NameRun(BankCache& cache, std::size_t ordinal, const BankPlan& plan, std::size_t number,
    std::size_t first, std::size_t count, OrderedNamer& namer);

/// Writes files [first, last) of `run`, stopping at an interrupt.
void WriteFiles(BankCache& cache, const BankPlan& plan, FileRun& run, std::size_t first,
    std::size_t last, const Options& options);

/// The lines of a run whose files are all written (or skipped).
BankOutcome FinishRun(const FileRun& run);

/// The folder a bank's files go into: the output folder, or with --by-bank the bank's own
/// folder below it.
std::string BankOutputFolder(const BankEntry& bank, const Options& options);

} // namespace corvane::cli
