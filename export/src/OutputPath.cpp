/*
 * Builds an output path from a folder and a name, accepting only names for a single entry in that
 * folder: not empty, not "." or "..", and with no slash or NUL. OutputPathOrThrow turns a refusal
 * into a WavCreateError that shows the path it would have made.
 */
#include "export/OutputPath.h"

#include "export/WavWriter.h"

#include <algorithm>

namespace corvane {

bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string PlainFolderName(std::string_view part)
{
    // Parts made only of spaces, control bytes and 0x7F become "_", as does any part that is not a
    // plain name.
    const bool onlyControls = std::all_of(part.begin(), part.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
    if (!IsPlainFileName(part) || onlyControls) {
        return "_";
    }
    return std::string(part);
}

std::optional<std::string> OutputPathInFolder(const std::string& folder, std::string_view name)
{
    if (folder.empty() || !IsPlainFileName(name)) {
        return std::nullopt;
    }
    std::string path = folder;
    // "out" and "out/" both give "out/a.wav".
    if (path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

std::string OutputPathOrThrow(const std::string& folder, std::string_view name)
{
    if (auto path = OutputPathInFolder(folder, name)) {
        return *path;
    }
    std::string shown = folder;
    if (!shown.empty() && shown.back() != '/') {
        shown += '/';
    }
    shown += name;
    throw WavCreateError("Cannot create file \"" + shown
        + "\". The sub-sound's name is not a plain file name, so nothing is written");
}

} // namespace corvane
