// Temporary files that an earlier run left in an output folder when it was killed.
#pragma once

#include "OutputFolder.h"

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace corvane::cli {

/// Removes the temporary files of writers that are gone: the process their name carries no
/// longer runs, and nobody holds the file's lock (a writer on another machine sharing the
/// folder does). Each folder is looked at once per run; any thread may ask.
class StaleParts {
public:
    /// What was removed from `folder`, a line each (ending in a newline), the first time
    /// this folder is asked for; empty after that.
    std::string RemoveOnce(const OutputFolder& folder);

private:
    std::mutex mutex_;
    std::set<std::pair<dev_t, ino_t>> seen_;
};

} // namespace corvane::cli
