// The window's saves of several sub-sounds, of one bank or of several, shared among worker
// threads. No Qt in here: the window's commands turn what it gives into rows, reports and
// their summary, and the thread sanitizer's build, which has no window, tests it alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "export/SubSoundExport.h"
#include "soundengine/soundengine.h"

namespace corvane {

class NameClaims;

/// The workers a save of `items` files takes: one per core, as the command line's `-j` has
/// it by default, never more than there are files, at least one.
unsigned SaveWorkerCount(std::size_t items);

/// Calls `work(worker, item)` for each item 0 .. count-1, on `workers` threads at once
/// (workers 0 .. workers-1; the calling thread itself when there is one). One atomic index
/// hands the items out in increasing order, each exactly once, so a worker holds one at a
/// time. No item is taken once `stop` is set. Returns when every worker has ended.
void ShareOut(unsigned workers, std::size_t count, const std::atomic<bool>& stop,
    const std::function<void(unsigned worker, std::size_t item)>& work);

/// One file to save: sub-sound `index` of the bank at `path` (bytes).
struct SaveItem {
    std::string path;
    int index = 0;
};

/// What became of one item. The results are those of the steps a save of one sub-sound
/// takes, in that order; the first that fails ends it (the later ones stay ENGINE_OK).
struct SaveOutcome {
    enum class Stage {
        NotDone, ///< stopped before it was written: nothing of it is in the folder
        Failed, ///< nothing was written
        Written, ///< whole, or as far as a damaged sub-sound's data goes
    };
    Stage stage = Stage::NotDone;
    EngineResult opened = ENGINE_OK; ///< the bank
    /// The sub-sound's stream: the sub-sound checked as fetching it checks it.
    EngineResult checked = ENGINE_OK;
    EngineResult described = ENGINE_OK; ///< its header facts
    EngineResult written = ENGINE_OK; ///< the file's PCM or stream
    /// Why the file could not be named or made in the folder (the results are ENGINE_OK).
    std::string error;
    std::string storedName; ///< the sub-sound's name as the engine gives it, once described
    std::string damage; ///< what a damaged sub-sound's data holds; empty when it is whole
    std::string fileName; ///< the name claimed for it; empty when none was
};

/// Saves every item into `folder` (bytes ending in "/"), each as `format` makes it, titled
/// and named as the command line's `--format` has it (a WAV keeps the sub-sound's name), on
/// the engine systems `systems`, one per worker, which the caller made with the keys it
/// knows and which are released here. The files are exactly those that a save of one item
/// after the other writes:
/// - every item is checked, the items shared among the workers: its bank opened, its
///   sub-sound's stream opened and closed again, its name made a file name;
/// - the calling thread then claims the names from `claims` in the items' order (an item
///   that failed before has none), so that no name depends on which worker was faster;
/// - the files are written, shared among the workers, each under a temporary name renamed
///   into place when complete.
/// Once `stop` is set, no item is started, and a WAV or FLAC file being written is left at
/// its next piece (a stream copied as stored is finished); those not written are NotDone.
/// `finished` counts the items whose outcome is final, for a progress bar on another thread.
std::vector<SaveOutcome> SaveShared(const std::vector<SaveItem>& items, const std::string& folder,
    ExportFormat format, NameClaims& claims, std::vector<EngineSystem> systems,
    const std::atomic<bool>& stop, std::atomic<std::size_t>& finished);

/// The file `format` makes of sub-sound `index`: how the bank stores it matters only for the
/// stream as stored; a sub-sound whose stored form cannot be told is written decoded.
FileKind SaveKindOf(EngineSound bank, int index, ExportFormat format);

/// For tests: called on a worker with an item it has taken, before it writes the item's
/// file; when `stop` is set by the time it returns, the file is left at its first piece and
/// the item NotDone. Empty: none.
void SetBeforeWriteForTesting(std::function<void(std::size_t item)> hook);

} // namespace corvane
