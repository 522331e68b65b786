// How names and facts are printed: tab-separated lines and JSON objects.
#pragma once

#include "export/SubSoundExport.h"
#include "soundengine/soundengine.h"

#include <optional>

#include <string>
#include <string_view>
#include <vector>

namespace corvane::cli {

/// A field for a tab-separated line: tab, newline, carriage return and backslash escaped as
/// \t, \n, \r and \\; every other control byte (C0, DEL, C1) as \xHH.
std::string TsvField(std::string_view text);

/// A JSON string literal with quotes. Valid UTF-8 passes through; any other byte is read as
/// Latin-1, so every name gives valid JSON.
std::string JsonString(std::string_view text);

/// The output lines, each ending in a newline.
/// A bank, or one of its sub-sounds, that failed: the path and why.
std::string FailureLine(const std::string& bank, const std::string& text);
/// A file written for `bank` (`written`: its name, below the output folder), with the
/// engine's word on a damaged sub-sound when there is one.
/// `as` follows "Saved" (" as FLAC", ...; empty for the default WAV).
std::string SavedLine(const std::string& bank, const std::string& written, const std::string& as,
    const std::string& damage);
/// What --list says of the events of a sub-sound of an authoring-tool .bank.
struct ListedEvents {
    bool shown = false; ///< false for other banks: no event field at all
    std::vector<std::string> paths;
    std::string guid; ///< of its waveform; empty when not known
    std::string reason; ///< why there are none ("audio table", ...)
    bool audioTable = false;
};

/// One sub-sound of --list, tab-separated or as JSON.
/// `original`: what --format original would write of it, given in JSON only.
std::string ListLine(const std::string& bank, int index, const EngineSubSoundInfo& info,
    const ListedEvents& events, std::optional<FileKind> original, bool json);
/// A bank (index < 0) or sub-sound --list could not read.
std::string ListFailure(const std::string& bank, int index, const std::string& text, bool json);

} // namespace corvane::cli
