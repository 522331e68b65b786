// What a bank's header says about its sub-sounds, read without decoding anything.
#pragma once

#include <string>
#include <vector>

#include "soundengine/soundengine.h"

struct BankListing {
    /// ENGINE_OK, or why the bank (or the first sub-sound that failed) could not be read;
    /// the sub-sounds read before a failure are kept.
    EngineResult result = ENGINE_OK;
    std::vector<EngineSubSoundInfo> subSounds;
};

/// Opens the bank at `path` (the file system's bytes) on a system of its own, which opens no
/// audio output, and reads each sub-sound's header facts.
BankListing ReadListing(const std::string& path);
