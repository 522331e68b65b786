// Writers of authoring-tool banks with project data, and of strings banks, for tests: the
// objects between events and waveforms with their fields where each format generation puts
// them (waveform instruments lose their loading mode at 0x46, timelines and parameter sheets
// their owning event at 0x6d, parameter sheets list instruments by GUID from 0x82, events
// gain event-triggered instruments at 0x83).
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "support/bank_builder.h"

namespace cvetest {

using TestGuid = std::array<std::uint8_t, 16>;

/// An FSB5 of `count` short PCM16 sub-sounds named "take0", "take1", ..., each a ramp of its own.
inline Bytes pcmTakes(int count)
{
    // Each take is 16 samples from pcm16Ramp seeded with i * 50, so take0, take1 and so on hold
    // different audio and a test can tell them apart.
    Fsb5Bank bank;
    for (int i = 0; i < count; ++i)
        bank.subs.push_back({"take" + std::to_string(i), 8, 0, 16, pcm16Ramp(16, i * 50), {}});
    return buildFsb5(bank);
}

/// A GUID of its own for each number.
inline TestGuid G(int n)
{
    // Each byte is n * 37 + i * 11 + 1 cut to 8 bits, so G(1) starts 38, 49, 60. The last byte is
    // then set to n, which keeps G(0) to G(255) apart from each other, and apart from the all-zero
    // TestGuid{}.
    TestGuid g{};
    for (int i = 0; i < 16; ++i)
        g[i] = static_cast<std::uint8_t>(n * 37 + i * 11 + 1);
    g[15] = static_cast<std::uint8_t>(n);
    return g;
}

inline void putGuid(Bytes& b, const TestGuid& g)
{
    // The 16 bytes are written in array order.
    b.insert(b.end(), g.begin(), g.end());
}

/// An element list: x16 of 2 * count + 1, the element size, the elements.
inline void putElementList(Bytes& b, const std::vector<Bytes>& elements, std::uint16_t size)
{
    // The count is stored doubled with its low bit set: 3 elements give 7, in one u16.
    const std::uint32_t packed = 2 * static_cast<std::uint32_t>(elements.size()) + 1;
    if (packed < 0x8000) {
        putU16(b, static_cast<std::uint16_t>(packed));
    } else {
        // From 0x8000 on, the value takes two u16s: 15 low bits with the top bit set, then the
        // rest. For example, 20000 elements give 40001, written as 0x9C41 then 1.
        putU16(b, static_cast<std::uint16_t>(0x8000 | (packed & 0x7FFF)));
        putU16(b, static_cast<std::uint16_t>(packed >> 15));
    }
    // An empty list is only its count word (value 1), with no element size after it.
    if (elements.empty())
        return;
    putU16(b, size);
    for (const Bytes& e : elements)
        b.insert(b.end(), e.begin(), e.end());
}

inline Bytes guidElement(const TestGuid& g)
{
    Bytes e;
    putGuid(e, g);
    return e;
}

/// A box on a timeline or (before 0x82) a parameter sheet: instrument, start, length.
inline Bytes boxElement(const TestGuid& instrument)
{
    // Always 24 bytes: the GUID, a start of 0 and a length of 1000. This matches the size 24 that
    // callers pass to putElementList.
    Bytes e;
    putGuid(e, instrument);
    putU32(e, 0);
    putU32(e, 1000);
    return e;
}

struct Chunk {
    std::string id;
    Bytes data;
};

/// One object: its LIST type, its container and its chunks (the body first).
struct Object {
    // The LIST tag that holds the object in buildProjectBank, matched against containerOrder(). A
    // container not named there is never written.
    std::string container;
    std::string type;
    std::vector<Chunk> chunks;
};

/// Field layouts of one format version.
struct Generation {
    // Each layout method compares against this for its thresholds. It is apart from
    // ProjectBank::version, so a test sets both to the same value.
    std::uint32_t version = 0x8E;

    Object event(const TestGuid& own, const TestGuid& timeline,
        const std::vector<TestGuid>& sheets = {}, const std::vector<TestGuid>& triggered = {}) const
    {
        Bytes b;
        putGuid(b, own);
        putGuid(b, TestGuid{}); // snapshot
        putGuid(b, timeline);
        putGuid(b, G(250)); // input bus: not an object placed here
        putGuid(b, G(251)); // master track
        putU32(b, 0x7FFFFFFF);
        putU32(b, 0x80);
        b.push_back(0);
        putU32(b, 2);
        std::vector<Bytes> s;
        for (const TestGuid& g : sheets)
            s.push_back(guidElement(g));
        // The parameter sheets, as bare 16-byte GUIDs.
        putElementList(b, s, 16);
        putU32(b, 0);
        // The event-triggered instruments are written only from 0x83 on. Before that, `triggered`
        // is ignored.
        if (version >= 0x83) {
            std::vector<Bytes> t;
            for (const TestGuid& g : triggered)
                t.push_back(guidElement(g));
            putElementList(b, t, 16);
        }
        // The second chunk is a LIST holding only the "PRPS" tag, so it is an empty list.
        return {"EVTS", "EVNT", {{"EVTB", b}, {"LIST", {'P', 'R', 'P', 'S'}}}};
    }

    Object timeline(const TestGuid& own, const TestGuid& event,
        const std::vector<TestGuid>& instruments,
        const std::vector<TestGuid>& transition = {}) const
    {
        Bytes b;
        putGuid(b, own);
        // Before 0x6D the owning event's GUID follows the timeline's own GUID. From 0x6D on,
        // `event` is unused.
        if (version < 0x6D)
            putGuid(b, event);
        std::vector<Bytes> boxes;
        for (const TestGuid& g : instruments)
            boxes.push_back(boxElement(g));
        // Instrument boxes, then two more lists that are always empty. Each empty list is just its
        // count word.
        putElementList(b, boxes, 24);
        putElementList(b, {}, 24); // time-locked boxes
        putElementList(b, {}, 8); // markers
        Bytes trns{'T', 'R', 'N', 'S'};
        // With transition instruments, a TRTL chunk (500, an empty list, the boxes, another empty
        // list) goes inside a TRTN list inside TRNS. Without them, TRNS is only its tag.
        if (!transition.empty()) {
            Bytes trtl;
            putU32(trtl, 500);
            putElementList(trtl, {}, 8); // fade overrides
            std::vector<Bytes> t;
            for (const TestGuid& g : transition)
                t.push_back(boxElement(g));
            putElementList(trtl, t, 24);
            putElementList(trtl, {}, 24);
            Bytes tlist{'T', 'R', 'T', 'N'};
            putTag(tlist, "TRTL");
            // The chunk header is written by hand, with no pad byte. The body is always even in
            // length because every field in it is 2, 4 or 24 bytes.
            putU32(tlist, static_cast<std::uint32_t>(trtl.size()));
            tlist.insert(tlist.end(), trtl.begin(), trtl.end());
            putTag(trns, "LIST");
            putU32(trns, static_cast<std::uint32_t>(tlist.size()));
            trns.insert(trns.end(), tlist.begin(), tlist.end());
        }
        return {"TLNS", "TMLN", {{"TLNB", b}, {"LIST", trns}, {"CTRO", {1, 0}}}};
    }

    Object parameterSheet(
        const TestGuid& own, const TestGuid& event, const std::vector<TestGuid>& instruments) const
    {
        Bytes b;
        putGuid(b, own);
        putGuid(b, G(252)); // parameter
        if (version < 0x6D)
            putGuid(b, event);
        std::vector<Bytes> list;
        for (const TestGuid& g : instruments)
            list.push_back(version >= 0x82 ? guidElement(g) : boxElement(g));
        putElementList(b, list, version >= 0x82 ? 16 : 24);
        return {"PMLS", "PMLO", {{"PMLB", b}, {"CTRO", {1, 0}}}};
    }

    static Chunk inst(const TestGuid& owner)
    {
        Bytes b;
        putGuid(b, owner);
        // The owner GUID is followed by a zero u32. With no owner given, the default is an
        // all-zero GUID.
        putU32(b, 0);
        return {"INST", b};
    }

    Object waveformInstrument(
        const TestGuid& own, const TestGuid& waveform, const TestGuid& owner = TestGuid{}) const
    {
        Bytes b;
        putGuid(b, own);
        // Before 0x46 a zero u32 (the loading mode) sits between the instrument's GUID and its
        // waveform's.
        if (version < 0x46)
            putU32(b, 0);
        putGuid(b, waveform);
        return {"WAIS", "WAIT", {{"WAIB", b}, inst(owner)}};
    }

    Object multiInstrument(const TestGuid& own, const std::vector<TestGuid>& entries,
        const TestGuid& owner = TestGuid{}, const char* kind = "MUI") const
    {
        Bytes b;
        putGuid(b, own);
        Bytes plst;
        putU32(plst, 0);
        putU32(plst, 1);
        std::vector<Bytes> list;
        for (const TestGuid& g : entries) {
            Bytes e = guidElement(g);
            // Each playlist entry is 20 bytes: the GUID followed by a fixed u32.
            putU32(e, 0x3F800000);
            list.push_back(e);
        }
        putElementList(plst, list, 20);
        const std::string k = kind;
        // The three tags are `kind` plus S, T and B. The default "MUI" gives MUIS, MUIT and MUIB,
        // and "SPI" would give the SPIS container of containerOrder().
        return {k + "S", k + "T", {{k + "B", b}, {"PLST", plst}, inst(owner)}};
    }

    Object eventInstrument(
        const TestGuid& own, const TestGuid& event, const TestGuid& owner = TestGuid{}) const
    {
        Bytes b;
        putGuid(b, own);
        putGuid(b, event);
        return {"EVIS", "EVIT", {{"EVIB", b}, inst(owner)}};
    }

    /// A waveform resource: sub-sound `index` of sound bank `bank`.
    Chunk waveform(const TestGuid& own, int index, int bank = 0) const
    {
        Bytes b;
        putGuid(b, own);
        // The u16 is the byte count of what follows: 12 from 0x46 on (bank, index and a trailing
        // zero u32) and 8 before (bank and index).
        putU16(b, version >= 0x46 ? 12 : 8);
        putU32(b, static_cast<std::uint32_t>(bank));
        putU32(b, static_cast<std::uint32_t>(index));
        if (version >= 0x46)
            putU32(b, 0);
        return {"WAV ", b};
    }
};

inline void putChunk(Bytes& out, const std::string& id, const Bytes& data)
{
    putTag(out, id.c_str());
    putU32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The size field keeps the true length, but an odd body gets one pad byte so that the next
    // chunk starts at an even offset. A 3-byte body is followed by 4 bytes of output.
    if (data.size() % 2)
        out.push_back(0);
}

/// The kinds of containers in the order banks hold them.
inline const std::vector<std::string>& containerOrder()
{
    // buildProjectBank writes one LIST for each of these in this order, even when it holds
    // nothing.
    static const std::vector<std::string> order = {"IBSS", "GBSS", "RBSS", "MBSS", "BEFX", "VCAS",
        "EVTS", "TLNS", "PMLS", "PRMS", "MUIS", "SPIS", "EVIS", "WAIS", "CMDS", "WAVS", "SNAS"};
    return order;
}

struct ProjectBank {
    std::uint32_t version = 0x8E;
    TestGuid guid = G(200);
    std::vector<Object> objects;
    std::vector<Chunk> waveforms;
    // Each is an FSB5 placed in the "SND " chunk. Its file offset and size are patched into SNDH.
    std::vector<Bytes> fsb5s; ///< the audio, each 32-aligned in "SND "
    Bytes strings; ///< an "STDT" body (strings banks only)
    Bytes audioTable; ///< an "STBL" body
};

inline Bytes buildProjectBank(const ProjectBank& bank)
{
    Bytes proj{'P', 'R', 'O', 'J'};
    Bytes bnki;
    putGuid(bnki, bank.guid);
    putU64(bnki, 0);
    // The fields after the GUID depend on the version: one u32 is added from 0x41 and another from
    // 0x4D.
    if (bank.version >= 0x41)
        putU32(bnki, 0);
    if (bank.version >= 0x4D)
        putU32(bnki, 7);
    putChunk(proj, "BNKI", bnki);
    for (const std::string& container : containerOrder()) {
        Bytes list;
        putTag(list, container.c_str());
        int count = 0;
        Bytes items;
        for (const Object& o : bank.objects) {
            if (o.container != container)
                continue;
            Bytes object;
            putTag(object, o.type.c_str());
            for (const Chunk& c : o.chunks)
                putChunk(object, c.id, c.data);
            putChunk(items, "LIST", object);
            ++count;
        }
        // Waveform resources follow any objects in WAVS and are counted with them in LCNT.
        if (container == "WAVS") {
            for (const Chunk& w : bank.waveforms) {
                putChunk(items, w.id, w.data);
                ++count;
            }
        }
        // An empty container is a LIST holding only its tag, with no LCNT.
        if (count > 0) {
            Bytes lcnt;
            putU32(lcnt, static_cast<std::uint32_t>(count));
            putChunk(list, "LCNT", lcnt);
            list.insert(list.end(), items.begin(), items.end());
        }
        putChunk(proj, "LIST", list);
    }
    // The sound-bank table: its offsets are set once the audio's place is known.
    Bytes sndh;
    // Each entry is an 8-byte placeholder for an offset and a size, filled in once the audio is
    // placed.
    std::vector<Bytes> entries(bank.fsb5s.size(), Bytes(8, 0));
    putElementList(sndh, entries, 8);
    // The place of the SNDH body within `proj`: the chunk header starts at the current size, and
    // the body begins 8 bytes later.
    const std::size_t sndhInProj = proj.size() + 8;
    putChunk(proj, "SNDH", sndh);
    // STDT is always written, empty when the bank is not a strings bank. STBL is written only when
    // it has a body.
    putChunk(proj, "STDT", bank.strings);
    if (!bank.audioTable.empty())
        putChunk(proj, "STBL", bank.audioTable);

    Bytes out;
    putTag(out, "RIFF");
    // The RIFF size is left as zero here and set at the end, once the length is known.
    putU32(out, 0);
    putTag(out, "FEV ");
    Bytes fmt;
    putU32(fmt, bank.version);
    putU32(fmt, bank.version);
    putChunk(out, "FMT ", fmt);
    // The place of the body of `proj` in the file, past the LIST tag and size.
    const std::size_t projAt = out.size() + 8;
    putChunk(out, "LIST", proj);
    if (!bank.fsb5s.empty()) {
        const std::size_t soundAt = out.size();
        putTag(out, "SND ");
        putU32(out, 0);
        for (std::size_t i = 0; i < bank.fsb5s.size(); ++i) {
            // Each FSB5 starts at a multiple of 32 counted from the file's first byte, because the
            // offset patched in is absolute.
            while (out.size() % 32 != 0)
                out.push_back(0);
            // The +4 skips the list's count and element-size words. Entry i then lies 8 * i bytes
            // further, so entry 1 is at 12 bytes into the SNDH body.
            const std::size_t entry = projAt + sndhInProj + 4 + 8 * i;
            setU32(out, entry, static_cast<std::uint32_t>(out.size()));
            setU32(out, entry + 4, static_cast<std::uint32_t>(bank.fsb5s[i].size()));
            out.insert(out.end(), bank.fsb5s[i].begin(), bank.fsb5s[i].end());
        }
        // The size of "SND " covers everything after its header, alignment padding included.
        setU32(out, soundAt + 4, static_cast<std::uint32_t>(out.size() - soundAt - 8));
        if (out.size() % 2)
            out.push_back(0);
    }
    // RIFF's size is the whole file less its 8-byte header.
    setU32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

inline void putU24Array(Bytes& b, const std::vector<std::uint32_t>& values)
{
    // A u16 count, then each value as 3 little-endian bytes. Any bits above 24 are dropped.
    putU16(b, static_cast<std::uint16_t>(values.size()));
    for (std::uint32_t v : values) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
        b.push_back(static_cast<std::uint8_t>(v >> 16));
    }
}

/// An "STDT" body naming each GUID by its path: a tree of the paths' parts up to and
/// including each '/', children of a node contiguous, a path that is also a folder ending
/// in an extra node with an empty part.
inline Bytes stringsTable(const std::vector<std::pair<TestGuid, std::string>>& names)
{
    struct Node {
        std::string part;
        std::map<std::string, int> children;
        // The index of the node's path in `names`, or -1 when the node ends no path. Children are
        // kept in a std::map, so they are ordered by their part.
        int guid = -1;
    };
    std::vector<Node> tree(1);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& path = names[i].second;
        int node = 0;
        for (std::size_t at = 0; at < path.size();) {
            // Each part runs up to and including a '/', and the last part runs to the end. For
            // example, "bank:/Master.strings" splits into "bank:/" and "Master.strings".
            std::size_t end = path.find('/', at);
            end = end == std::string::npos ? path.size() : end + 1;
            const std::string part = path.substr(at, end - at);
            auto found = tree[node].children.find(part);
            if (found == tree[node].children.end()) {
                tree.push_back({part, {}, -1});
                found = tree[node].children.emplace(part, int(tree.size()) - 1).first;
            }
            node = found->second;
            at = end;
        }
        // When the path ends on a node that already has children or a GUID, the GUID goes instead
        // on a new child with an empty part.
        if (!tree[node].children.empty() || tree[node].guid >= 0) {
            tree.push_back({"", {}, -1});
            tree[node].children.emplace("", int(tree.size()) - 1);
            node = int(tree.size()) - 1;
        }
        tree[node].guid = static_cast<int>(i);
    }
    // Breadth first, so that each node's children get contiguous numbers.
    std::vector<int> order{0};
    // Root first, then each node's children in map order. The empty part sorts before any other
    // part.
    for (std::size_t q = 0; q < order.size(); ++q) {
        for (const auto& [part, child] : tree[order[q]].children)
            order.push_back(child);
    }
    std::vector<std::uint32_t> number(tree.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        number[order[i]] = static_cast<std::uint32_t>(i);
    Bytes blob;
    std::vector<Bytes> nodes;
    // The root is the only node that never receives a parent, so it keeps 0xFFFFFF.
    std::vector<std::uint32_t> parents(order.size(), 0xFFFFFF);
    std::vector<std::uint32_t> leaves(names.size());
    for (int n : order) {
        const Node& node = tree[n];
        // The low 24 bits hold the part's offset in `blob`, and the top 8 bits hold its first
        // character lowercased. A part "bank:/" at offset 0 gives 0x62000000. The root and
        // empty-part nodes keep 0xFFFFFF and add no text.
        std::uint32_t key = 0xFFFFFF;
        if (!node.part.empty()) {
            key = static_cast<std::uint32_t>(blob.size())
                | (std::uint32_t(std::tolower(static_cast<unsigned char>(node.part[0]))) << 24);
            blob.insert(blob.end(), node.part.begin(), node.part.end());
            blob.push_back(0);
        }
        std::uint32_t link = 0;
        // A node with children stores their count in the top 8 bits and its first child's number
        // below. This works because breadth-first numbering makes the children contiguous: a root
        // with one child numbered 1 gives 0x01000001. A leaf stores its index in `names`.
        if (!node.children.empty())
            link = (std::uint32_t(node.children.size()) << 24)
                | number[node.children.begin()->second];
        else if (node.guid >= 0)
            link = static_cast<std::uint32_t>(node.guid);
        for (const auto& [part, child] : node.children)
            parents[number[child]] = number[n];
        if (node.guid >= 0)
            leaves[node.guid] = number[n];
        Bytes e;
        putU32(e, key);
        putU32(e, link);
        nodes.push_back(e);
    }
    Bytes b;
    putU32(b, 1);
    putElementList(b, nodes, 8);
    std::vector<Bytes> guids;
    // GUIDs go in `names` order, which is the order that the leaf links and `leaves` index.
    for (const auto& [guid, path] : names)
        guids.push_back(guidElement(guid));
    putElementList(b, guids, 16);
    // The u16 length of the text, followed by the zero-terminated parts.
    putU16(b, static_cast<std::uint16_t>(blob.size()));
    b.insert(b.end(), blob.begin(), blob.end());
    putU24Array(b, leaves);
    putU24Array(b, parents);
    return b;
}

/// A strings bank of the bank `bankGuid` (named `bank:/Master`) and `names`.
inline Bytes buildStringsBank(
    std::vector<std::pair<TestGuid, std::string>> names, std::uint32_t version = 0x8E)
{
    ProjectBank bank;
    bank.version = version;
    bank.guid = G(199);
    // `names` is taken by value, so this entry for the bank itself (G(199)) is added only to the
    // local copy, not the caller's.
    names.emplace_back(G(199), "bank:/Master.strings");
    bank.strings = stringsTable(names);
    // With no objects and no audio, every container is an empty LIST and no "SND " chunk is
    // written.
    return buildProjectBank(bank);
}

} // namespace cvetest
