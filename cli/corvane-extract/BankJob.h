// The work on one bank: listing its sub-sounds or extracting them.
#pragma once

#include "BankWalk.h"
#include "NameClaims.h"
#include "Options.h"
#include "soundengine/soundengine.h"

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::cli {

/// Output lines of one bank (each ending in a newline) and whether anything failed.
struct BankOutcome {
    std::string lines;
    bool failed = false;
    std::size_t saved = 0; ///< files written
};

/// A sub-sound to be written and the file name it gets.
struct PlannedFile {
    int index = 0;
    std::string name; ///< the engine's name
    std::string damage; ///< the engine's word on a damaged sub-sound; empty when sound
    std::string fileName; ///< set by OrderedNamer; empty when refused
    std::string error; ///< why nothing is written for it
};

/// Hands out file names in the order of the banks given, whatever order the banks are
/// read in, so that which repeat gets the inserted index does not depend on timing.
class OrderedNamer {
public:
    /// Waits until every bank before `ordinal` has been named, then names these files.
    /// Must be called exactly once for every ordinal, also with nothing to name.
    void Name(std::size_t ordinal, const std::string& outputDir, std::vector<PlannedFile>& files);

private:
    std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::size_t turn_ = 0;
    std::map<std::string, NameClaims> claims_; ///< by output folder
};

BankOutcome ListBank(EngineSystem system, const BankEntry& bank, const Options& options);

/// Calls namer.Name(ordinal, ...) exactly once, whatever happens to the bank.
BankOutcome ExtractBank(EngineSystem system, std::size_t ordinal, const BankEntry& bank,
    const Options& options, OrderedNamer& namer);

/// The folder a bank's files go into: the output folder, or with --by-bank the bank's own
/// folder below it.
std::string BankOutputFolder(const BankEntry& bank, const Options& options);

} // namespace corvane::cli
