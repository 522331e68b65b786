// From the arguments to the banks of a run: files as given, folders walked with -r.
#pragma once

#include "Options.h"

#include <string>
#include <vector>

namespace corvane::cli {

struct BankEntry {
    std::string path; ///< as given, or found under a folder given
    /// The path relative to the argument it was found under, extension dropped: the folder
    /// its files go into with --by-bank ("Audio/Music" for "Game/Audio/Music.bank"). A part
    /// that is no plain folder name ("..", ".", only control bytes) is written "_".
    std::string relative;
    /// Found in a folder walk: a file that holds no bank is passed over without a word.
    bool walked = false;
    std::string error; ///< why this argument gives no bank at all
};

/// The banks the arguments name, in the order given; the files of a folder in byte order of
/// their paths. In a folder, links to files are read as the files; links to folders are not
/// followed, and they, loops of links and links to nothing are said in `notes`, a line each
/// for standard error.
std::vector<BankEntry> ExpandArguments(const Options& options, std::string& notes);

} // namespace corvane::cli
