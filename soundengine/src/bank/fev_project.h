// The project data of authoring-tool banks (RIFF "FEV "): which waveform each sub-sound is,
// which objects place it, and the strings bank's table of paths. Readers only; what links
// a sub-sound to the events that play it is in event_links.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bank/byte_source.h"

namespace cve {

/// 16 bytes as the file holds them.
using Guid = std::array<std::uint8_t, 16>;

/// "{d1-d2-d3-d4a-d4b}": the first u32 and two u16 read little-endian, the last eight bytes
/// in file order, lower-case hex.
std::string guidText(const Guid& guid);

/// What an object of the project data is, as far as the link to sounds goes.
enum class ProjectKind : std::uint8_t {
    Event,
    /// Timelines, parameter sheets and instruments: what lies between an event and a sound.
    Placement,
    /// An event instrument: a placement that plays another event.
    EventInstrument,
};

struct ProjectObject {
    Guid guid{};
    ProjectKind kind = ProjectKind::Placement;
    std::uint64_t begin = 0; ///< the object's chunks, after its LIST header
    std::uint64_t end = 0;
};

/// The bytes of `object` that may name what it places: its chunks but the instrument chunk
/// ("INST", which names the timeline it sits on: an upward link), and without its own GUID.
std::vector<std::pair<std::uint64_t, std::uint64_t>> linkRanges(
    const ByteSource& source, const ProjectObject& object);

/// A waveform resource: one sub-sound of one of the bank's FSB5 banks.
struct Waveform {
    Guid guid{};
    std::uint32_t soundBank = 0; ///< index into `fsb5Offsets`
    std::uint32_t subSound = 0; ///< index into that FSB5
};

struct ProjectData {
    std::uint32_t formatVersion = 0;
    bool hasBankGuid = false;
    Guid bankGuid{};
    std::vector<ProjectObject> objects;
    std::vector<Waveform> waveforms;
    std::vector<std::uint64_t> fsb5Offsets; ///< the sound-bank table, in its order
    /// Audio table: the sub-sounds it maps keys to, by sound bank, when the bank has one.
    bool hasAudioTable = false;
    std::uint32_t audioTableSoundBank = 0;
    std::vector<std::uint32_t> audioTableSubSounds;
    /// The string table chunk ("STDT"), empty in every bank but a strings bank.
    std::uint64_t stringsBegin = 0;
    std::uint64_t stringsEnd = 0;
};

/// Reads the project list of the .bank in `source`: every range clipped to its parent,
/// chunks it does not need skipped by size. False with `reason` set when the file is not an
/// authoring-tool bank. Holds no more than a few bytes per object found in the file.
bool readFevProject(const ByteSource& source, ProjectData& out, std::string& reason);

/// The path table of a strings bank (its "STDT" chunk): a radix tree of path segments, and
/// for each GUID the leaf that ends its path.
class StringsTable {
public:
    /// Reads the table from [begin, end) of `source`. False with `reason` when it is damaged:
    /// counts or offsets outside the chunk, a name tree whose parent chain loops or runs
    /// deeper than any path. Takes about twice the chunk's size in memory.
    bool read(
        const ByteSource& source, std::uint64_t begin, std::uint64_t end, std::string& reason);

    bool contains(const Guid& guid) const { return find(guid) >= 0; }
    /// The path of `guid` ("event:/Music/Level1"); empty when the table does not name it.
    std::string pathOf(const Guid& guid) const;
    std::size_t size() const { return guidCount_; }

private:
    long find(const Guid& guid) const;
    Guid guidAt(std::size_t index) const;
    std::uint32_t u24(std::uint64_t at) const;
    std::uint32_t u32(std::uint64_t at) const;

    std::vector<std::uint8_t> bytes_; ///< the whole chunk
    std::size_t nodeCount_ = 0;
    std::size_t nodesAt_ = 0;
    std::size_t guidCount_ = 0;
    std::size_t guidsAt_ = 0;
    std::size_t blobAt_ = 0;
    std::size_t blobSize_ = 0;
    std::size_t leavesAt_ = 0;
    std::size_t parentsAt_ = 0;
    std::vector<std::uint32_t> sorted_; ///< GUID indexes in byte order of their GUIDs
};

/// Reads the strings bank in `source` whole: its project data must hold a string table.
bool readStringsBank(const ByteSource& source, StringsTable& out, std::string& reason);

} // namespace cve
