// Where an extracted sub-sound goes: the one rule the window and the command line share.
// No Qt in here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

/// True when `name` names a file directly inside a folder: not empty, not "." or "..",
/// no "/" and no NUL byte. Any other bytes are allowed (names come from banks as bytes).
bool IsPlainFileName(std::string_view name);

/// A folder name made from outside text (a bank's path): `part` itself when it is a plain
/// file name holding something besides control bytes and spaces, otherwise "_", so that a
/// folder made from it is always a new, visible level directly below its parent.
std::string PlainFolderName(std::string_view part);

/// The folder, one "/" (unless the folder already ends in one) and the name, with no
/// extension added; nothing when the name would not stay inside the folder.
std::optional<std::string> OutputPathInFolder(const std::string& folder, std::string_view name);

/// The same path, or a WavCreateError when the name is not a plain file name, so that such a
/// name takes the road of any file that cannot be created.
std::string OutputPathOrThrow(const std::string& folder, std::string_view name);

} // namespace corvane
