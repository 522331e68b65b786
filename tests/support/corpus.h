// The shared real banks and their reference decodes, and the comparison their README asks
// for: PCM exactly, MPEG and Vorbis within +-2 with the same frame count.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/wav_file.h"

namespace cvetest {

/// The folder of the shared corpus `name` ("corpus-2" is the second one).
inline std::string CorpusDir(const std::string& name = "corpus")
{
    return std::string(CORVANE_SHARED_DIR) + "/" + name;
}

/// One file of a shared corpus, the parameter of the tests that take the corpus a file at a
/// time (so that each file passes or fails on its own and the files spread over the cores).
struct CorpusFile {
    std::string corpus; ///< "corpus" or "corpus-2"
    std::string file; ///< its name under the corpus's files/ folder
    std::string path() const { return CorpusDir(corpus) + "/files/" + file; }
};

/// How a test names its parameter in a failure message.
inline void PrintTo(const CorpusFile& f, std::ostream* out)
{
    *out << f.corpus << "/files/" << f.file;
}

/// Every file under files/ of the named corpora, in name order; empty where none is present.
inline std::vector<CorpusFile> CorpusFiles(
    std::vector<std::string> corpora = {"corpus", "corpus-2"})
{
    std::vector<CorpusFile> files;
    for (const std::string& corpus : corpora) {
        std::error_code error;
        std::filesystem::directory_iterator folder(CorpusDir(corpus) + "/files", error);
        std::vector<CorpusFile> found;
        for (; !error && folder != std::filesystem::directory_iterator(); folder.increment(error)) {
            if (folder->is_regular_file())
                found.push_back({corpus, folder->path().filename().string()});
        }
        std::sort(found.begin(), found.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.file < b.file; });
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

/// A test name for a corpus file: "c1_" or "c2_" and the file name, any character but a
/// letter or digit written as '_'.
inline std::string CorpusFileTestName(const CorpusFile& f)
{
    std::string name = f.corpus == "corpus" ? "c1_" : "c2_";
    for (const char c : f.file)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

inline bool CorpusPresent()
{
    return std::filesystem::is_regular_file(CorpusDir() + "/INVENTORY.tsv")
        && std::filesystem::is_directory(CorpusDir() + "/files");
}

inline std::vector<std::string> SplitTabs(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    if (!line.empty() && line.back() == '\t') {
        fields.emplace_back();
    }
    return fields;
}

/// Reads a TSV file with a header row into maps from column name to value.
inline std::vector<std::map<std::string, std::string>> ReadTsv(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::vector<std::map<std::string, std::string>> rows;
    if (!std::getline(in, line)) {
        return rows;
    }
    const auto header = SplitTabs(line);
    while (std::getline(in, line)) {
        const auto fields = SplitTabs(line);
        std::map<std::string, std::string> row;
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) {
            row[header[i]] = fields[i];
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

/// Sub-sound 0 of one real bank as the inventory describes it.
struct CorpusBank {
    std::string file;
    std::string codec; ///< first word of the inventory's codec: MPEG, VORBIS, PCM16, PCM8, FADPCM
    std::string name;
    int channels = 0;
    int rate = 0;
    long frames = 0;
};

inline std::vector<CorpusBank> LoadInventory()
{
    std::vector<CorpusBank> banks;
    for (auto& row : ReadTsv(CorpusDir() + "/INVENTORY.tsv")) {
        CorpusBank b;
        b.file = row["file"];
        b.codec = row["sub0_codec"].substr(0, row["sub0_codec"].find(' '));
        b.name = row["sub0_name"];
        b.channels = std::atoi(row["sub0_channels"].c_str());
        b.rate = std::atoi(row["sub0_rate"].c_str());
        b.frames = std::atol(row["sub0_samples"].c_str());
        banks.push_back(std::move(b));
    }
    return banks;
}

inline bool IsExactCodec(const std::string& codec)
{
    return codec.rfind("PCM", 0) == 0 || codec == "FADPCM";
}

struct Comparison {
    bool ok = false;
    bool referenceUnusable = false; ///< the reference file is not a WAV; only facts compared
    std::string message;
};

/// Compares a written WAV with the reference decode of the bank's first sub-sound. Both
/// are read as 16-bit, which scales 8-bit PCM as the README says.
inline Comparison CompareWithReference(const std::string& wavPath, const CorpusBank& bank)
{
    Comparison c;
    const std::optional<WavSamples> ours = ReadWavSamples(wavPath);
    if (!ours) {
        c.message = "cannot read " + wavPath + ": " + sf_strerror(nullptr);
        return c;
    }
    const SF_INFO& mine = ours->info;
    std::ostringstream m;
    const std::optional<WavSamples> reference
        = ReadWavSamples(CorpusDir() + "/reference/" + bank.file + ".wav");
    if (!reference) {
        // One reference in the shared set is damaged (a hex dump, not a WAV): hold the
        // file to the inventory's facts instead and say so.
        c.referenceUnusable = true;
        c.ok = mine.channels == bank.channels && mine.samplerate == bank.rate
            && mine.frames == bank.frames;
        m << bank.file
          << ": reference decode unreadable, compared with the inventory only: " << mine.channels
          << " ch " << mine.samplerate << " Hz " << mine.frames << " frames; inventory "
          << bank.channels << " ch " << bank.rate << " Hz " << bank.frames << " frames";
        c.message = m.str();
        return c;
    }
    const SF_INFO& ref = reference->info;
    if (mine.channels != ref.channels || mine.samplerate != ref.samplerate
        || mine.frames != ref.frames || mine.frames != bank.frames) {
        m << bank.file << ": " << mine.channels << " ch " << mine.samplerate << " Hz "
          << mine.frames << " frames; reference " << ref.channels << " ch " << ref.samplerate
          << " Hz " << ref.frames << " frames (header " << bank.frames << ")";
        c.message = m.str();
        return c;
    }
    const int tolerance = IsExactCodec(bank.codec) ? 0 : 2;
    const std::vector<short>& a = ours->samples;
    const std::vector<short>& b = reference->samples;
    long differing = 0;
    int largest = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int d = std::abs(a[i] - b[i]);
        differing += d != 0;
        largest = std::max(largest, d);
    }
    m << bank.file << " (" << bank.codec << "): " << differing << " samples differ, largest "
      << largest;
    c.message = m.str();
    c.ok = a.size() == b.size() && largest <= tolerance;
    return c;
}

} // namespace cvetest
