/*
 * Joins a folder and a bare file name into one path, refusing an empty folder and any name that is
 * empty, ".", "..", or holds '/' or NUL.
 */
#include "export/OutputPath.h"

namespace corvane {

bool IsPlainFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::optional<std::string> OutputPathInFolder(const std::string& folder, std::string_view name)
{
    if (folder.empty() || !IsPlainFileName(name)) {
        return std::nullopt;
    }
    std::string path = folder;
    // Only one separator is added: "out/" plus "a.wav" gives "out/a.wav", as does "out".
    if (path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

} // namespace corvane
