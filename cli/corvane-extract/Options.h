// Command-line options of corvane-extract.
#pragma once

#include "export/SubSoundExport.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

struct Options {
    enum class Mode { Extract, List, Rebuild };
    Mode mode = Mode::Extract;
    bool json = false;
    bool all = false;
    std::optional<int> index; ///< --index N; none: sub-sound 0 (extract) or all (list)
    std::string outputDir = ".";
    unsigned jobs = 0; ///< 0: one per core
    bool quiet = false;
    bool recursive = false; ///< -r: folders given are walked for banks
    bool byBank = false; ///< each bank's files go into a folder named after the bank
    bool loops = false; ///< the bank's loop tagged in each file (WAV, FLAC, Ogg)
    ExportFormat format = ExportFormat::Wav; ///< --format
    std::vector<std::string> keys; ///< --key and --key-file, in the order given
    std::string findKeyIn; ///< --find-key DIR; empty: no search
    /// --events DIR: where strings banks and split-build companions are, besides each bank
    std::string eventsDir;
    /// --names event: files named after the event that plays the sub-sound
    bool eventNames = false;
    std::vector<std::string> banks;
    /// --replace N=FILE, in the order given (Rebuild).
    struct Replacement {
        int index = 0;
        std::string file;
    };
    std::vector<Replacement> replacements;
    std::optional<std::string> replaceFrom; ///< --replace-from DIR (Rebuild)
};

/// What the command line asks for: a run, the help or version text, or a usage error.
struct ParseResult {
    enum class Kind { Run, Help, Version, UsageError };
    Kind kind = Kind::Run;
    Options options;
    std::string error; ///< UsageError: what was wrong, without the program name
};

ParseResult ParseOptions(const std::vector<std::string>& args);

/// The --help text.
const char* HelpText();

} // namespace corvane::cli
