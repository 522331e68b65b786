// Extracting the first sub-sound of one listed bank into a chosen folder, and choosing
// that folder.
#pragma once

#include <optional>
#include <string>

#include <QString>

/// Extracts sub-sound 0 of the bank at `path` (bytes, as in FileList) into `folder` (bytes,
/// ending in "/"), named after the sub-sound with no extension added, and marks the bank's
/// row with the name and "Saved". Engine failures are reported; when the bank or its first
/// sub-sound could not be opened nothing is written and the row is left alone. Throws
/// WavFileError when the file cannot be made there (also for a name that is not a plain file
/// name, which would lead outside the folder) or cannot be written whole; the engine system
/// is released on every way out.
void ExtractSound(const std::string& path, const std::string& folder);

/// The folder chooser titled `title`: folders only, starting at the home folder. The
/// chosen folder as bytes with "/" appended, or nothing when cancelled.
std::optional<std::string> ChooseFolder(const QString& title);
