// A fresh folder for one test (the engine tests' TempDir), with the few things the export
// and command-line tests ask of it.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/engine_helpers.h"

namespace corvane::testing {

/// Names of everything in a folder, sorted; empty when it does not exist.
inline std::vector<std::string> DirEntries(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class TempDir : public cvetest::TempDir {
public:
    std::string Path() const { return path().string(); }
    std::string operator/(const std::string& name) const { return Path() + "/" + name; }
    std::vector<std::string> Entries() const { return DirEntries(Path()); }
};

inline std::vector<unsigned char> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace corvane::testing
