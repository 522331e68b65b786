// The file names one run has written, so that it never replaces a file of its own. Shared by
// the window and the command line; no Qt in here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

/// A set of names that costs little more than the names' own bytes: a run over a bank of a
/// hundred thousand sub-sounds keeps every name it has written.
class NameSet {
public:
    /// Adds `name`; false when it is in the set already.
    bool Insert(std::string_view name);
    std::size_t Size() const { return count_; }

private:
    static constexpr std::uint32_t kEmpty = 0;
    static constexpr std::uint32_t kLarge = 0x80000000u; ///< slot of a name kept whole
    static constexpr std::size_t kChunkSize = std::size_t{64} << 10;

    /// The name a slot refers to.
    std::string_view At(std::uint32_t slot) const;
    /// Where `name` is, or the empty slot where it belongs.
    std::size_t Find(std::string_view name, std::size_t hash) const;
    /// Stores the bytes of `name`; the slot value that refers to them.
    std::uint32_t Store(std::string_view name);
    void Grow();

    std::vector<std::unique_ptr<char[]>> chunks_; ///< names, each after its length
    std::size_t chunkUsed_ = kChunkSize; ///< bytes used in the last chunk
    std::vector<std::string> large_; ///< names too long for a chunk
    std::vector<std::uint32_t> slots_; ///< open addressing; kEmpty or a slot value
    std::size_t count_ = 0;
};

class NameClaims {
public:
    /// With `foldCase`, for a folder whose file system does not tell letter cases apart:
    /// names that differ only in case count as the same name.
    explicit NameClaims(bool foldCase = false)
        : foldCase_(foldCase)
    {
    }

    /// The name to write sub-sound `index` under: `name` itself when this run has not used
    /// it yet, otherwise `name` with "-INDEX" (then "-INDEX-2", "-INDEX-3", ...) inserted
    /// before its extension. The returned name counts as used from now on. Constant time on
    /// average, however often a name repeats.
    std::string Claim(const std::string& name, int index);

private:
    bool Take(const std::string& name);

    bool foldCase_;
    NameSet used_;
    /// For each "name-INDEX": how many of its forms have been tried, so that the next claim
    /// of it starts where the last one stopped.
    std::unordered_map<std::string, int> tried_;
};

/// Whether the file system of the folder open as `folder` (a descriptor) tells no letter
/// cases apart, so that its names are to be claimed with NameClaims(true): a probe file made
/// there in lower case is looked for in upper case, then removed. A folder the probe cannot
/// be made in (read-only) counts as keeping cases apart; nothing can be written there anyway.
/// The probe is named as a WavFileWriter's temporary file, so that one left by a process
/// killed meanwhile is found as such (UnfinishedFileWriter).
bool FolderFoldsCase(int folder);

/// `name` (UTF-8) with the upper-case letters of ASCII, Latin-1, Greek and Cyrillic made
/// lower-case, as case-insensitive file systems compare them; other bytes stay as they are.
std::string FoldCase(std::string_view name);

/// `name` with `insert` placed before its extension (the part from the last "." that is not
/// the first character), or at its end when it has none.
std::string InsertBeforeExtension(const std::string& name, const std::string& insert);

} // namespace corvane
