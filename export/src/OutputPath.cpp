#include "export/OutputPath.h"

#include "export/WavWriter.h"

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
