// A sub-sound of a bank written as a file of a chosen format: its decoded PCM as WAV or
// FLAC, or its stream as the bank stores it where a standard file holds that unchanged.
// Shared by the window and the command line; no Qt in here.
#pragma once

#include "export/SoundWriter.h"
#include "soundengine/soundengine.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// What the user asks for.
enum class ExportFormat {
    Wav, ///< the decoded PCM as WAV
    Flac, ///< the same PCM as FLAC, lossless
    Original, ///< the stream as stored, where a standard file holds it; else the decoded WAV
};

/// "wav", "flac" or "original"; nothing for any other word.
std::optional<ExportFormat> ParseExportFormat(std::string_view word);

/// The kind of file one sub-sound becomes.
enum class FileKind { Wav, FloatWav, Flac, Ogg, Mp3, Mp2 };

/// The file `format` makes of a sub-sound stored as `storedKind` (ENGINE_STORED_*).
FileKind FileKindFor(ExportFormat format, int storedKind);

/// ".wav", ".flac", ".ogg", ".mp3" or ".mp2".
const char* ExtensionOf(FileKind kind);

/// How the kind is named on an output line and in listings: "WAV", "float WAV", "FLAC",
/// "Ogg Vorbis", "MP3", "MP2".
const char* KindName(FileKind kind);

/// `name` with the kind's extension: kept when the name ends in it already (in any case);
/// for the other kinds than WAV, a known audio extension at the end is replaced; otherwise
/// the extension is added. A WAV keeps any other extension and gets ".wav" after it. A name
/// that would grow past 255 bytes loses the end of its stem (whole UTF-8 characters).
std::string NameWithExtension(std::string_view name, FileKind kind);

/// Writes sub-sound `index` of `bank` to `path` as `kind`, a piece at a time: nothing is held
/// whole. `title` and `loop` are tagged where the kind has a way. Returns the engine's
/// result when it cannot give the sound (nothing is written then); throws FileError when the
/// file cannot be made (the target is left untouched then). With a `folder` descriptor, the
/// file is made in that folder as AtomicFile says.
EngineResult ExportSubSound(EngineSound bank, int index, FileKind kind, const std::string& path,
    const std::string& title, const std::optional<SoundLoop>& loop, int folder = kCurrentFolder);

/// Writes what `stream` gives from where it is to its end through `writer`, one buffer of a
/// few hundred KiB at a time, and finishes the file. The engine's result of a failed read.
EngineResult WriteStream(EngineStream stream, SoundWriter& writer);

} // namespace corvane
