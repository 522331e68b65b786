/*
 * Tracks the names already claimed and hands out unused variants of a name. NameSet stores each
 * name once: a name follows its length in large chunks, or goes to its own list when too long, and
 * is found through an open-addressing table of slot numbers. Take folds case first when foldCase_
 * is set. Claim returns the name itself when it is free, else tries tagged variants built before
 * the extension. FolderFoldsCase tests with a scratch file whether a folder treats names that
 * differ only in case as the same entry.
 */
#include "export/NameClaims.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <stdexcept>

namespace corvane {

namespace {

// A name's length before its bytes, seven bits to a byte, the low bits first.
std::size_t PutLength(char* out, std::size_t length)
{
    // For example, length 300 writes 0xAC then 0x02: the low seven bits 0x2C with the continue bit
    // set, then 2. Lengths below 128 take one byte; the count is returned.
    std::size_t n = 0;
    do {
        const auto low = static_cast<unsigned char>(length & 0x7F);
        length >>= 7;
        out[n++] = static_cast<char>(length != 0 ? (low | 0x80) : low);
    } while (length != 0);
    return n;
}

// Reads back what PutLength wrote and returns a view of the name bytes that follow it in the
// chunk.
std::string_view NameAfterLength(const char* at)
{
    std::size_t length = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= std::size_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
        shift += 7;
    }
    return {at, length};
}

constexpr std::size_t kLengthBytes = 3; // enough for any name that fits in a chunk

} // namespace

std::string_view NameSet::At(std::uint32_t slot) const
{
    // Slots with the kLarge bit set index large_. Other slots are one more than the name's offset
    // counted across all chunks, which is split here into a chunk and a position.
    if ((slot & kLarge) != 0) {
        return large_[slot & ~kLarge];
    }
    const std::size_t at = slot - 1;
    return NameAfterLength(chunks_[at / kChunkSize].get() + at % kChunkSize);
}

// Linear probing from the hash returns the index holding name or the first empty one. The table
// size is a power of two (16, doubled by Grow), so the mask wraps the index. Insert keeps the
// table at most half full, so an empty slot always ends the loop.
std::size_t NameSet::Find(std::string_view name, std::size_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        if (slots_[i] == kEmpty || At(slots_[i]) == name) {
            return i;
        }
    }
}

std::uint32_t NameSet::Store(std::string_view name)
{
    // A name that cannot fit with its length in one chunk goes to large_, so chunk slots always
    // refer to whole names.
    if (name.size() + kLengthBytes > kChunkSize) {
        if (large_.size() >= kLarge) {
            throw std::length_error("too many names");
        }
        large_.emplace_back(name);
        return kLarge | static_cast<std::uint32_t>(large_.size() - 1);
    }
    // A name that does not fit in the rest of the current chunk starts a new chunk and leaves that
    // rest unused. The check keeps every chunk slot below kLarge, so the two kinds of slot never
    // overlap.
    if (chunkUsed_ + kLengthBytes + name.size() > kChunkSize) {
        if ((chunks_.size() + 1) * kChunkSize >= kLarge) {
            throw std::length_error("too many names");
        }
        chunks_.emplace_back(new char[kChunkSize]); // uninitialised: pages are touched as filled
        chunkUsed_ = 0;
    }
    char* at = chunks_.back().get() + chunkUsed_;
    const std::size_t head = PutLength(at, name.size());
    std::memcpy(at + head, name.data(), name.size());
    const std::size_t slot = (chunks_.size() - 1) * kChunkSize + chunkUsed_ + 1;
    chunkUsed_ += head + name.size();
    return static_cast<std::uint32_t>(slot);
}

void NameSet::Grow()
{
    // Stored slots are rehashed into the larger table; the names themselves stay where Store put
    // them.
    std::vector<std::uint32_t> old(slots_.empty() ? 16 : slots_.size() * 2, kEmpty);
    old.swap(slots_);
    for (const std::uint32_t slot : old) {
        if (slot != kEmpty) {
            slots_[Find(At(slot), std::hash<std::string_view>{}(At(slot)))] = slot;
        }
    }
}

bool NameSet::Insert(std::string_view name)
{
    // With 16 slots the 8th name fits (8 * 2 = 16), but the 9th grows the table to 32.
    if ((count_ + 1) * 2 > slots_.size()) {
        Grow(); // at most half full, so that a search ends soon
    }
    const std::size_t i = Find(name, std::hash<std::string_view>{}(name));
    if (slots_[i] != kEmpty) {
        return false;
    }
    slots_[i] = Store(name);
    ++count_;
    return true;
}

// Puts insert before the last dot, or at the end when there is no dot or the last dot opens the
// name: with "-2", "a.b.wav" gives "a.b-2.wav" and ".hidden" gives ".hidden-2".
std::string InsertBeforeExtension(const std::string& name, const std::string& insert)
{
    const auto dot = name.rfind('.');
    std::string out = name;
    out.insert(dot == std::string::npos || dot == 0 ? name.size() : dot, insert);
    return out;
}

// Lowers ASCII letters and the listed two-byte letters, so "Ä" (C3 84) becomes C3 A4. Every other
// byte passes unchanged, and the result has the same length as the input.
std::string FoldCase(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b >= 'A' && b <= 'Z') {
            out.push_back(static_cast<char>(b + 32));
            continue;
        }
        // Two-byte characters up to U+07FF: Latin-1's letters, Greek and Cyrillic.
        if (b >= 0xC2 && b <= 0xDF && i + 1 < name.size()
            && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) {
            unsigned code = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(name[i + 1]) & 0x3Fu);
            if ((code >= 0xC0 && code <= 0xDE && code != 0xD7) // À..Þ but ×
                || (code >= 0x391 && code <= 0x3AB && code != 0x3A2) // Α..Ϋ
                || (code >= 0x410 && code <= 0x42F)) { // А..Я
                code += 0x20;
            } else if (code >= 0x400 && code <= 0x40F) { // Ѐ..Џ
                code += 0x50;
            }
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(b));
    }
    return out;
}

bool FolderFoldsCase(int folder)
{
    static std::atomic<unsigned> probes{0};
    std::string lower;
    int probe = -1;
    // The name joins a process-wide counter and the pid. It is retried up to 16 times while the
    // name already exists; any other error gives up, and the function then returns false.
    for (int attempt = 0; attempt < 16 && probe < 0; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, ".corvane-c%07x-%d.part", probes.fetch_add(1) & 0xFFFFFFF,
            static_cast<int>(::getpid()));
        lower = name;
        probe = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (probe < 0 && errno != EEXIST) {
            break;
        }
    }
    if (probe < 0) {
        return false;
    }
    ::close(probe);
    std::string upper = lower;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    struct stat a { };
    struct stat b { };
    // The folder folds case when the upper-case spelling finds the file and both spellings reach
    // the same inode.
    const bool folds = ::fstatat(folder, upper.c_str(), &b, AT_SYMLINK_NOFOLLOW) == 0
        && ::fstatat(folder, lower.c_str(), &a, AT_SYMLINK_NOFOLLOW) == 0 && a.st_ino == b.st_ino;
    ::unlinkat(folder, lower.c_str(), 0);
    return folds;
}

bool NameClaims::Take(const std::string& name)
{
    // When folding is on, "A.wav" and "a.wav" count as one name.
    return used_.Insert(foldCase_ ? FoldCase(name) : name);
}

// For name "x.wav" and index 3, this tries "x.wav", then "x-3.wav", then "x-3-2.wav", "x-3-3.wav"
// and so on. tried_ keeps the count for each tagged name, so a later claim with the same tag
// resumes past the variants already tried.
std::string NameClaims::Claim(const std::string& name, int index)
{
    if (Take(name)) {
        return name;
    }
    // Built by appending: GCC 12 at -O3 warns about "-" + std::string.
    std::string tag(1, '-');
    tag.append(std::to_string(index));
    const std::string tagged = InsertBeforeExtension(name, tag);
    int& tried = tried_[foldCase_ ? FoldCase(tagged) : tagged];
    for (;;) {
        ++tried;
        std::string insert = tag;
        if (tried > 1) {
            insert.push_back('-');
            insert.append(std::to_string(tried));
        }
        std::string candidate = InsertBeforeExtension(name, insert);
        if (Take(candidate)) {
            return candidate;
        }
    }
}

} // namespace corvane
