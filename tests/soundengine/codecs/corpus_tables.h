// The shared corpus as the engine's tests read it, through the common test support: paths,
// tables and bank bytes as the engine's types take them, and the data chunk of a reference
// WAV found by walking its chunks. Every function returns empty when a file is absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus.h"
#include "support/temp_dir.h"

namespace cvetest {

using namespace cve;

inline std::filesystem::path sharedDir()
{
    return CORVANE_SHARED_DIR;
}

inline std::filesystem::path corpusDir()
{
    return CorpusDir();
}

inline std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    return ReadFileBytes(path.string());
}

using TsvRow = std::map<std::string, std::string>;

/// Rows of a table whose first line names the columns.
inline std::vector<TsvRow> readTsv(const std::filesystem::path& path)
{
    return ReadTsv(path.string());
}

/// The payload of a WAV file's data chunk.
inline std::vector<std::uint8_t> wavData(const std::vector<std::uint8_t>& wav)
{
    std::size_t pos = 12;
    while (wav.size() >= 8 && pos <= wav.size() - 8) {
        const std::uint32_t size = wav[pos + 4] | (wav[pos + 5] << 8) | (wav[pos + 6] << 16)
            | (std::uint32_t{wav[pos + 7]} << 24);
        if (wav[pos] == 'd' && wav[pos + 1] == 'a' && wav[pos + 2] == 't' && wav[pos + 3] == 'a')
            return {wav.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                wav.begin()
                    + static_cast<std::ptrdiff_t>(
                        std::min<std::size_t>(wav.size(), pos + 8 + size))};
        pos += 8 + size + (size & 1);
    }
    return {};
}

} // namespace cvetest
