// Objects are linked by GUID only. An object places another when the other's GUID appears
// in its bytes (its own GUID and the chunk naming its owner aside): the fields that hold
// them move between format versions, while the GUIDs are the same in every one. Only links
// that lead down towards sounds count: to timelines, parameter sheets, instruments and
// waveforms from anything, and to events only from event instruments (nested and
// referenced events). Then each sub-sound's waveform is climbed from, up to the events.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "bank/byte_order.h"
#include "bank/event_links.h"

namespace cve {
namespace {

constexpr std::size_t kGuidSize = 16;
constexpr std::size_t kScanPiece = std::size_t{64} << 10;
/// Steps of the climbs from all sub-sounds together; real banks take a few thousand.
constexpr std::uint64_t kMostClimbSteps = std::uint64_t{50} << 20;

struct GuidHash {
    std::size_t operator()(const Guid& g) const
    {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, g.data(), 8);
        std::memcpy(&b, g.data() + 8, 8);
        return static_cast<std::size_t>(a * 0x9E3779B97F4A7C15ull ^ b);
    }
};

enum class NodeKind : std::uint8_t { Event, Placement, EventInstrument, Waveform };

struct Graph {
    std::vector<NodeKind> kinds;
    std::vector<Guid> guids;
    std::unordered_map<Guid, std::uint32_t, GuidHash> index;
    std::vector<bool> firstBytes = std::vector<bool>(1 << 16); ///< of every known GUID
    /// Who places each node, as ranges into `parentList` (made from `edges`).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges; ///< (child, parent)
    std::vector<std::uint32_t> parentStart;
    std::vector<std::uint32_t> parentList;

    std::uint32_t add(const Guid& g, NodeKind kind)
    {
        const auto [it, fresh] = index.try_emplace(g, static_cast<std::uint32_t>(kinds.size()));
        if (fresh) {
            kinds.push_back(kind);
            guids.push_back(g);
            firstBytes[g[0] | (g[1] << 8)] = true;
        }
        return it->second;
    }

    long find(const std::uint8_t* bytes) const
    {
        if (!firstBytes[bytes[0] | (bytes[1] << 8)])
            return -1;
        Guid g;
        std::memcpy(g.data(), bytes, kGuidSize);
        const auto it = index.find(g);
        return it == index.end() ? -1 : static_cast<long>(it->second);
    }
};

bool isZero(const Guid& g)
{
    return std::all_of(g.begin(), g.end(), [](std::uint8_t b) { return b == 0; });
}

NodeKind nodeKind(ProjectKind kind)
{
    switch (kind) {
    case ProjectKind::Event:
        return NodeKind::Event;
    case ProjectKind::EventInstrument:
        return NodeKind::EventInstrument;
    case ProjectKind::Placement:
        break;
    }
    return NodeKind::Placement;
}

bool follows(NodeKind from, NodeKind to)
{
    if (to == NodeKind::Event)
        return from == NodeKind::EventInstrument;
    return from != NodeKind::Waveform;
}

/// Adds an edge from `parent` to every known node whose GUID lies in [begin, end).
void scanLinks(const ByteSource& source, std::uint64_t begin, std::uint64_t end,
    std::uint32_t parent, Graph& graph, std::vector<std::uint32_t>& children)
{
    std::vector<std::uint8_t> piece;
    for (std::uint64_t at = begin; at < end && end - at >= kGuidSize;) {
        const std::size_t n
            = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kScanPiece + 15));
        piece.resize(n);
        if (!source.read(at, piece.data(), n))
            return;
        for (std::size_t i = 0; i + kGuidSize <= n; ++i) {
            const long child = graph.find(piece.data() + i);
            if (child >= 0 && static_cast<std::uint32_t>(child) != parent
                && follows(graph.kinds[parent], graph.kinds[static_cast<std::size_t>(child)]))
                children.push_back(static_cast<std::uint32_t>(child));
        }
        at += n - 15;
    }
}

/// True when following parents from some node comes back to it.
bool hasCircle(const Graph& graph)
{
    const std::size_t count = graph.kinds.size();
    std::vector<std::uint8_t> colour(count, 0); // 0 new, 1 on the path, 2 done
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack; // node, next parent slot
    for (std::uint32_t start = 0; start < count; ++start) {
        if (colour[start])
            continue;
        stack.emplace_back(start, graph.parentStart[start]);
        colour[start] = 1;
        while (!stack.empty()) {
            auto& [node, slot] = stack.back();
            if (slot == graph.parentStart[node + 1]) {
                colour[node] = 2;
                stack.pop_back();
                continue;
            }
            const std::uint32_t next = graph.parentList[slot++];
            if (colour[next] == 1)
                return true;
            if (colour[next] == 0) {
                colour[next] = 1;
                stack.emplace_back(next, graph.parentStart[next]);
            }
        }
    }
    return false;
}

/// The index in `subs` of the first sub-sound of each FSB5 the bank's table lists; where
/// the table names no FSB5 the bank read, the first sub-sound of the bank stands in.
std::vector<std::size_t> fsb5Starts(const ProjectData& project, const SubSoundList& subs)
{
    std::vector<std::size_t> starts(project.fsb5Offsets.size(), 0);
    std::vector<std::pair<std::uint64_t, std::size_t>> firsts; // bank offset, first index
    std::size_t i = 0;
    for (const SubSoundInfo& sub : subs) {
        if (firsts.empty() || firsts.back().first != sub.bankOffset)
            firsts.emplace_back(sub.bankOffset, i);
        ++i;
    }
    for (std::size_t k = 0; k < starts.size(); ++k) {
        for (const auto& [offset, first] : firsts) {
            if (offset == project.fsb5Offsets[k]) {
                starts[k] = first;
                break;
            }
        }
    }
    return starts;
}

std::size_t subSoundIndex(
    const std::vector<std::size_t>& starts, std::uint32_t soundBank, std::uint32_t subSound)
{
    const std::size_t first = soundBank < starts.size() ? starts[soundBank] : 0;
    return first + subSound;
}

} // namespace

BankEvents linkEvents(const std::vector<FamilyBank>& banks, const SubSoundList& subs,
    const StringsTable* strings, const std::string& stringsReason)
{
    BankEvents out;
    out.subSounds.resize(subs.size());
    if (banks.empty())
        return out;
    Graph graph;
    for (const FamilyBank& bank : banks) {
        for (const ProjectObject& object : bank.project.objects) {
            if (!isZero(object.guid))
                graph.add(object.guid, nodeKind(object.kind));
        }
        for (const Waveform& w : bank.project.waveforms) {
            if (!isZero(w.guid))
                graph.add(w.guid, NodeKind::Waveform);
        }
    }
    std::vector<std::uint32_t> children;
    for (const FamilyBank& bank : banks) {
        for (const ProjectObject& object : bank.project.objects) {
            const auto found = graph.index.find(object.guid);
            if (found == graph.index.end())
                continue;
            children.clear();
            for (const auto& [begin, end] : linkRanges(*bank.source, object))
                scanLinks(*bank.source, begin, end, found->second, graph, children);
            std::sort(children.begin(), children.end());
            children.erase(std::unique(children.begin(), children.end()), children.end());
            for (std::uint32_t child : children)
                graph.edges.emplace_back(child, found->second);
        }
    }
    std::sort(graph.edges.begin(), graph.edges.end());
    graph.edges.erase(std::unique(graph.edges.begin(), graph.edges.end()), graph.edges.end());
    graph.parentStart.assign(graph.kinds.size() + 1, 0);
    for (const auto& edge : graph.edges)
        ++graph.parentStart[edge.first + 1];
    for (std::size_t i = 1; i < graph.parentStart.size(); ++i)
        graph.parentStart[i] += graph.parentStart[i - 1];
    graph.parentList.reserve(graph.edges.size());
    for (const auto& edge : graph.edges)
        graph.parentList.push_back(edge.second);
    graph.edges = {};

    // Each sub-sound's waveform, from the bank's own waveform resources.
    const ProjectData& own = banks[0].project;
    const std::vector<std::size_t> starts = fsb5Starts(own, subs);
    std::vector<long> waveformOf(subs.size(), -1);
    for (const Waveform& w : own.waveforms) {
        const std::size_t i = subSoundIndex(starts, w.soundBank, w.subSound);
        if (i < subs.size() && waveformOf[i] < 0 && !isZero(w.guid)) {
            waveformOf[i] = graph.index.at(w.guid);
            out.subSounds[i].hasGuid = true;
            out.subSounds[i].guid = w.guid;
        }
    }
    if (own.hasAudioTable) {
        for (std::uint32_t sub : own.audioTableSubSounds) {
            const std::size_t i = subSoundIndex(starts, own.audioTableSoundBank, sub);
            if (i < subs.size() && waveformOf[i] < 0)
                out.subSounds[i].state = SubSoundEventState::AudioTable;
        }
        if (own.audioTableSubSounds.empty() && own.waveforms.empty()) {
            for (SubSoundEvents& s : out.subSounds)
                s.state = SubSoundEventState::AudioTable;
        }
    }
    const auto settleWithout = [&out]() {
        for (SubSoundEvents& s : out.subSounds) {
            if (s.state != SubSoundEventState::AudioTable)
                s.state = SubSoundEventState::Unknown;
        }
    };
    if (!strings) {
        out.reason = stringsReason;
        settleWithout();
        return out;
    }
    if (hasCircle(graph)) {
        out.reason = "objects of the project data place each other in a circle";
        settleWithout();
        return out;
    }

    std::vector<long> pathOfNode(graph.kinds.size(), -2); // -2 not looked up, -1 none
    std::vector<std::uint32_t> seenBy(graph.kinds.size(), 0);
    std::vector<std::uint32_t> queue;
    std::uint64_t steps = 0;
    for (std::size_t i = 0; i < subs.size(); ++i) {
        SubSoundEvents& result = out.subSounds[i];
        if (waveformOf[i] < 0) {
            if (result.state != SubSoundEventState::AudioTable)
                result.state = SubSoundEventState::NoEvent;
            continue;
        }
        const auto stamp = static_cast<std::uint32_t>(i + 1);
        queue.assign(1, static_cast<std::uint32_t>(waveformOf[i]));
        seenBy[queue[0]] = stamp;
        for (std::size_t q = 0; q < queue.size(); ++q) {
            const std::uint32_t node = queue[q];
            if (graph.kinds[node] == NodeKind::Event) {
                long& path = pathOfNode[node];
                if (path == -2) {
                    std::string text = strings->pathOf(graph.guids[node]);
                    path = -1;
                    if (!text.empty()) {
                        path = static_cast<long>(out.paths.size());
                        out.paths.push_back(std::move(text));
                    }
                }
                if (path >= 0)
                    result.paths.push_back(static_cast<std::uint32_t>(path));
            }
            // Named events are climbed through too: an event instrument that plays one
            // makes its sounds those of the outer event as well.
            for (std::uint32_t s = graph.parentStart[node]; s < graph.parentStart[node + 1]; ++s) {
                const std::uint32_t parent = graph.parentList[s];
                if (++steps > kMostClimbSteps) {
                    out.reason = "the project data links more objects than can be followed";
                    for (SubSoundEvents& r : out.subSounds)
                        r = SubSoundEvents{SubSoundEventState::Unknown, r.hasGuid, r.guid, {}};
                    return out;
                }
                if (seenBy[parent] != stamp) {
                    seenBy[parent] = stamp;
                    queue.push_back(parent);
                }
            }
        }
        std::sort(result.paths.begin(), result.paths.end(),
            [&out](std::uint32_t a, std::uint32_t b) { return out.paths[a] < out.paths[b]; });
        result.paths.erase(
            std::unique(result.paths.begin(), result.paths.end()), result.paths.end());
        result.state
            = result.paths.empty() ? SubSoundEventState::NoEvent : SubSoundEventState::Found;
    }
    return out;
}

} // namespace cve
