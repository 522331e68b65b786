// Reading the shared corpus for the codec tests: its tab-separated tables, bank bytes and
// the data chunk of reference WAV files. Every function returns empty when a file is absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace cve::testing {

inline std::filesystem::path sharedDir()
{
    return CORVANE_SHARED_DIR;
}

inline std::filesystem::path corpusDir()
{
    return sharedDir() / "corpus";
}

inline std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using TsvRow = std::map<std::string, std::string>;

/// Rows of a table whose first line names the columns.
inline std::vector<TsvRow> readTsv(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<TsvRow> rows;
    std::string line;
    std::vector<std::string> columns;
    const auto split = [](const std::string& s) {
        std::vector<std::string> cells;
        std::stringstream ss(s);
        std::string cell;
        while (std::getline(ss, cell, '\t'))
            cells.push_back(cell);
        return cells;
    };
    if (!std::getline(in, line))
        return rows;
    columns = split(line);
    while (std::getline(in, line)) {
        const auto cells = split(line);
        TsvRow row;
        for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i)
            row[columns[i]] = cells[i];
        rows.push_back(std::move(row));
    }
    return rows;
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

} // namespace cve::testing
