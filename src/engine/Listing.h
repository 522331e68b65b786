// What a bank's header says about its sub-sounds, read without decoding anything.
#pragma once

#include <string>
#include <vector>

#include "soundengine/soundengine.h"

/// Why the file at `path` (bytes) cannot be a bank, told without opening it: a folder, not a
/// regular file (a FIFO would block whoever opened it), or empty. Empty when none of these
/// holds, also when there is no such file (the engine says so).
std::string BankFileProblem(const std::string& path);

struct BankListing {
    /// ENGINE_OK, or why the bank (or the first sub-sound that failed) could not be read;
    /// the sub-sounds read before a failure are kept.
    EngineResult result = ENGINE_OK;
    /// BankFileProblem's text when it found one; then nothing was opened.
    std::string problem;
    std::vector<EngineSubSoundInfo> subSounds;
    /// The event paths that play each sub-sound of an authoring-tool bank, by index; empty
    /// when none of its sub-sounds' events were found (another kind of bank, no strings bank
    /// of its build beside it).
    std::vector<std::vector<std::string>> events;
};

/// Opens the bank at `path` (the file system's bytes) on a system of its own, which opens no
/// audio output, and reads each sub-sound's header facts and, for an authoring-tool bank,
/// the events that play them.
BankListing ReadListing(const std::string& path);
