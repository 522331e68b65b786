// Event paths of sub-sounds of code-made authoring-tool banks: every format generation whose
// fields move, split builds, nested and referenced events, audio tables, strings banks of
// another build, and hostile project data and string tables.
#include <gtest/gtest.h>

#include <set>

#include "bank/fev_project.h"
#include "support/engine_helpers.h"
#include "support/project_builder.h"

using namespace cvetest;

namespace {

// Holds one sub-sound's answer. paths is a set, so it is ordered and a path reported twice
// collapses into one entry. state stays -1 until eventsOf copies the engine's value in.
struct Found {
    int state = -1;
    std::set<std::string> paths;
    std::string guid;
    std::string reason;
};

// Asks the engine for sub-sound index's events, then fetches each of the info.count paths by
// position into a 256-byte buffer. It uses EXPECT rather than ASSERT, so a failing call still
// returns a Found that the caller's own checks can report on.
Found eventsOf(EngineSound bank, int index)
{
    // Zero-initialised, so if the engine leaves it unwritten the count is zero and the loop
    // fetches nothing.
    EngineSubSoundEvents info{};
    Found found;
    EXPECT_EQ(Engine_Sound_GetSubSoundEvents(bank, index, &info), ENGINE_OK);
    found.state = info.state;
    found.guid = info.guid;
    found.reason = info.reason;
    for (int n = 0; n < info.count; ++n) {
        char path[256];
        EXPECT_EQ(Engine_Sound_GetEventPath(bank, index, n, path, sizeof path), ENGINE_OK);
        found.paths.insert(path);
    }
    return found;
}

/// A project of every kind of link, in the layouts of `gen`:
///   sub-sound 0: event:/Timeline through its timeline;
///   sub-sound 1: event:/Sheet through a parameter sheet and a multi instrument;
///   sub-sound 2: event:/Outer through a nested (unnamed) event its event instrument plays;
///   sub-sound 3: event:/Referenced, which event:/Outer also plays: both;
///   sub-sound 4: event:/Transition through a transition timeline and a scatterer;
///   sub-sound 5: event:/Triggered through an event-triggered instrument (0x83 on), else
///                through its timeline;
///   sub-sound 6: a waveform no event places.
ProjectBank everyLink(const Generation& gen)
{
    ProjectBank bank;
    bank.version = gen.version;
    // One FSB5 of seven takes, one for each sub-sound. The loop maps waveform G(100 + i) to take
    // i, so sub-sound i plays G(100 + i).
    bank.fsb5s = {pcmTakes(7)};
    for (int i = 0; i < 7; ++i)
        bank.waveforms.push_back(gen.waveform(G(100 + i), i));
    auto& o = bank.objects;
    // event:/Timeline
    o.push_back(gen.event(G(1), G(11)));
    // The timeline lists the instrument it places and names its event. The instrument also names
    // G(11) as its owner, so this path is linked both ways.
    o.push_back(gen.timeline(G(11), G(1), {G(21)}));
    o.push_back(gen.waveformInstrument(G(21), G(100), G(11)));
    // event:/Sheet
    o.push_back(gen.event(G(2), G(12), {G(32)}));
    o.push_back(gen.timeline(G(12), G(2), {}));
    o.push_back(gen.parameterSheet(G(32), G(2), {G(42)}));
    o.push_back(gen.multiInstrument(G(42), {G(22)}));
    // G(22) names no owner, so the sheet reaches it only through multi instrument G(42). The walk
    // must follow sheet, then multi instrument, then waveform instrument.
    o.push_back(gen.waveformInstrument(G(22), G(101)));
    // event:/Outer plays a nested event and event:/Referenced
    o.push_back(gen.event(G(3), G(13)));
    // Both event instruments sit on Outer's timeline. G(53) plays the unnamed event G(5), and
    // G(54) plays G(4), which is event:/Referenced.
    o.push_back(gen.timeline(G(13), G(3), {G(53), G(54)}));
    o.push_back(gen.eventInstrument(G(53), G(5), G(13)));
    o.push_back(gen.eventInstrument(G(54), G(4), G(13)));
    // G(5) gets no name in everyLinkNames, so sub-sound 2 is credited to the named event that
    // plays it, event:/Outer.
    o.push_back(gen.event(G(5), G(15)));
    o.push_back(gen.timeline(G(15), G(5), {G(23)}));
    o.push_back(gen.waveformInstrument(G(23), G(102), G(15)));
    o.push_back(gen.event(G(4), G(14)));
    o.push_back(gen.timeline(G(14), G(4), {G(24)}));
    o.push_back(gen.waveformInstrument(G(24), G(103), G(14)));
    // event:/Transition
    o.push_back(gen.event(G(6), G(16)));
    // The timeline's instrument list stays empty and G(46) comes only through its fourth argument,
    // so sub-sound 4 shows that this second list is walked too.
    o.push_back(gen.timeline(G(16), G(6), {}, {G(46)}));
    o.push_back(gen.multiInstrument(G(46), {G(25)}, TestGuid{}, "SPI"));
    o.push_back(gen.waveformInstrument(G(25), G(104)));
    // event:/Triggered
    const bool triggered = gen.version >= 0x83;
    o.push_back(
        gen.event(G(7), G(17), {}, triggered ? std::vector{G(26)} : std::vector<TestGuid>{}));
    o.push_back(
        gen.timeline(G(17), G(7), triggered ? std::vector<TestGuid>{} : std::vector{G(26)}));
    o.push_back(gen.waveformInstrument(G(26), G(105)));
    // An instrument no event places, which names a timeline in its owner chunk only.
    o.push_back(gen.waveformInstrument(G(27), G(106), G(11)));
    return bank;
}

std::vector<std::pair<TestGuid, std::string>> everyLinkNames(const TestGuid& bank)
{
    // G(5) has no entry, so the nested event has no name of its own. The bank entry carries the
    // caller's GUID, which ties the strings bank to this build. bus:/ names no event and appears
    // in no expected result.
    return {{G(1), "event:/Timeline"}, {G(2), "event:/Sheet"}, {G(3), "event:/Outer"},
        {G(4), "event:/Referenced"}, {G(6), "event:/Transition"}, {G(7), "event:/Triggered"},
        {bank, "bank:/Game"}, {G(250), "bus:/"}};
}

} // namespace

TEST(BankEvents, EveryKindOfLinkInEveryFormatGeneration)
{
    // Nine format versions. Each builds and loads its own bank, strings bank and system, and the
    // scoped trace names the failing format.
    for (const std::uint32_t version :
        {0x38u, 0x45u, 0x46u, 0x6Cu, 0x6Du, 0x81u, 0x82u, 0x83u, 0x92u}) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << version);
        const Generation gen{version};
        TempDir dir;
        const ProjectBank project = everyLink(gen);
        const std::string path = dir.write("Game.bank", buildProjectBank(project));
        // Names the bank under project.guid, the GUID the built bank carries, so the strings bank
        // counts as being of this build.
        dir.write("Master.strings.bank", buildStringsBank(everyLinkNames(project.guid), version));
        ScopedSystem system;
        EngineSound bank{};
        ASSERT_EQ(
            FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
        // Sub-sound 3 has two paths: event:/Referenced places it directly, and event:/Outer plays
        // that event. Sub-sound 2's nested event has no name, so only Outer is given.
        const std::vector<std::set<std::string>> expected = {{"event:/Timeline"}, {"event:/Sheet"},
            {"event:/Outer"}, {"event:/Outer", "event:/Referenced"}, {"event:/Transition"},
            {"event:/Triggered"}, {}};
        for (int i = 0; i < 7; ++i) {
            const Found found = eventsOf(bank, i);
            EXPECT_EQ(found.paths, expected[i]) << "sub-sound " << i << ": " << found.reason;
            // Only the unplaced waveform, sub-sound 6, reports NONE; every other sub-sound reports
            // FOUND.
            EXPECT_EQ(found.state, i == 6 ? ENGINE_EVENTS_NONE : ENGINE_EVENTS_FOUND) << i;
        }
        EXPECT_EQ(eventsOf(bank, 6).reason, "no event plays it");
    }
}

TEST(BankEvents, WaveformGuidInItsTextForm)
{
    // {d1-d2-d3-d4a-d4b}: the first three fields little-endian, the rest in file order.
    cve::Guid g{};
    // Bytes 0 to 15 hold their own index, so each field's byte order is plain in the expected
    // text. For example, bytes 00 01 02 03 become 03020100.
    for (int i = 0; i < 16; ++i)
        g[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(cve::guidText(g), "{03020100-0504-0706-0809-0a0b0c0d0e0f}");

    TempDir dir;
    // No strings bank is written beside Game.bank.
    const ProjectBank project = everyLink(Generation{});
    const std::string path = dir.write("Game.bank", buildProjectBank(project));
    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
    const cve::Guid waveform = G(100);
    // Without a strings bank the waveform is still known.
    const Found found = eventsOf(bank, 0);
    // The GUID text of waveform G(100) comes back for sub-sound 0 even though its event state is
    // UNKNOWN.
    EXPECT_EQ(found.guid, cve::guidText(waveform));
    EXPECT_EQ(found.state, ENGINE_EVENTS_UNKNOWN);
    EXPECT_EQ(found.reason, "no strings bank (*.strings.bank) beside the bank");
}

TEST(BankEvents, SplitBuildFromTheBanksFolderOrTheCallers)
{
    const Generation gen{0x8D};
    // SFX.bank has the events and instruments; SFX.assets.bank the waveforms and audio.
    ProjectBank events;
    events.version = gen.version;
    events.guid = G(201);
    // SFX.bank holds the event, the timeline and both instruments but no audio. Its instruments
    // name waveforms G(100) and G(101), which are held in the other bank.
    events.objects = {gen.event(G(1), G(11)), gen.timeline(G(11), G(1), {G(21), G(22)}),
        gen.waveformInstrument(G(21), G(100), G(11)), gen.waveformInstrument(G(22), G(101), G(11))};
    ProjectBank assets;
    assets.version = gen.version;
    assets.guid = G(202);
    assets.fsb5s = {pcmTakes(2)};
    assets.waveforms = {gen.waveform(G(100), 0), gen.waveform(G(101), 1)};
    // The strings bank names both banks, since the sub-sounds come from SFX.assets.bank while
    // their event is in SFX.bank.
    const auto strings = buildStringsBank(
        {{G(1), "event:/SFX/Door"}, {G(201), "bank:/SFX"}, {G(202), "bank:/SFX.assets"}});

    // One system serves both blocks; each block has its own folder and its own sound.
    ScopedSystem system;
    {
        TempDir dir;
        dir.write("SFX.bank", buildProjectBank(events));
        dir.write("Master.strings.bank", strings);
        // The sound opened is the assets bank; SFX.bank and the strings bank lie beside it in the
        // same folder.
        const std::string path = dir.write("SFX.assets.bank", buildProjectBank(assets));
        EngineSound bank{};
        ASSERT_EQ(
            FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(eventsOf(bank, i).paths, std::set<std::string>{"event:/SFX/Door"}) << i;
    }
    {
        TempDir game;
        TempDir elsewhere;
        game.write("SFX.bank", buildProjectBank(events));
        game.write("Master.strings.bank", strings);
        // The assets bank sits in a folder with neither SFX.bank nor a strings bank, so its events
        // stay unknown until the caller names the game folder.
        const std::string path = elsewhere.write("SFX.assets.bank", buildProjectBank(assets));
        EngineSound bank{};
        ASSERT_EQ(
            FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
        EXPECT_EQ(eventsOf(bank, 0).state, ENGINE_EVENTS_UNKNOWN);
        // Points the sound at the folder holding SFX.bank and the strings bank; after this the
        // query finds the event.
        ASSERT_EQ(Engine_Sound_SetEventsFolder(bank, game.Path().c_str()), ENGINE_OK);
        EXPECT_EQ(eventsOf(bank, 1).paths, std::set<std::string>{"event:/SFX/Door"});
    }
}

TEST(BankEvents, AnEventInTwoBanksCountsOnce)
{
    // The same event written whole into Music.bank and Master.bank: each bank's sounds get
    // it from their own copy, once.
    const Generation gen{0x8E};
    ProjectBank music;
    music.guid = G(201);
    music.fsb5s = {pcmTakes(1)};
    music.waveforms = {gen.waveform(G(100), 0)};
    music.objects = {gen.event(G(1), G(11)), gen.timeline(G(11), G(1), {G(21)}),
        gen.waveformInstrument(G(21), G(100), G(11))};
    // Copies every object and waveform of Music.bank, then gives Master.bank its own GUID and
    // audio, so the event exists whole in both files.
    ProjectBank master = music;
    master.guid = G(202);
    master.fsb5s = {pcmTakes(1)};
    TempDir dir;
    const std::string path = dir.write("Music.bank", buildProjectBank(music));
    dir.write("Master.bank", buildProjectBank(master));
    dir.write("Master.strings.bank",
        buildStringsBank(
            {{G(1), "event:/Music/Theme"}, {G(201), "bank:/Music"}, {G(202), "bank:/Master"}}));
    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
    EngineSubSoundEvents info{};
    // Reads the raw count, because eventsOf's set would hide the event if it were reported once
    // from each bank.
    ASSERT_EQ(Engine_Sound_GetSubSoundEvents(bank, 0, &info), ENGINE_OK);
    EXPECT_EQ(info.count, 1);
    EXPECT_EQ(eventsOf(bank, 0).paths, std::set<std::string>{"event:/Music/Theme"});
}

TEST(BankEvents, WhatGivesNoEventSaysWhy)
{
    const Generation gen{0x8E};
    ProjectBank dialogue; // an audio table: keys to sub-sounds, no waveform resources
    dialogue.guid = G(201);
    dialogue.fsb5s = {pcmTakes(2)};
    // The audio table is written field by field. The bank has no waveforms and no objects, so no
    // event can place its sub-sounds.
    putU32(dialogue.audioTable, 1);
    putU32(dialogue.audioTable, 0);
    putU16(dialogue.audioTable, 2);
    putU64(dialogue.audioTable, 0x1111);
    putU64(dialogue.audioTable, 0x2222);
    putU24Array(dialogue.audioTable, {0, 1});
    putU32(dialogue.audioTable, 0);

    ProjectBank game = everyLink(gen);
    // Names event:/Timeline but gives bank:/Game the GUID G(999), which is not the game bank's, so
    // the engine treats it as another build's.
    const auto otherBuild = buildStringsBank({{G(1), "event:/Timeline"}, {G(999), "bank:/Game"}});
    struct Case {
        const char* what;
        Bytes bank;
        Bytes strings; ///< empty: none beside the bank
        int state;
        std::string reason;
    };
    // The damaged case uses an empty project bank as the strings file, and the plain case uses a
    // bare FSB5 with no project data. Every case must give no paths and a matching reason.
    const std::vector<Case> cases = {
        {"audio table", buildProjectBank(dialogue), buildStringsBank({{G(201), "bank:/Game"}}),
            ENGINE_EVENTS_AUDIO_TABLE, "audio table"},
        {"strings bank of another build", buildProjectBank(game), otherBuild, ENGINE_EVENTS_UNKNOWN,
            "the strings bank is of another build: it does not name this bank"},
        {"no strings bank", buildProjectBank(game), {}, ENGINE_EVENTS_UNKNOWN,
            "no strings bank (*.strings.bank) beside the bank"},
        {"damaged strings bank", buildProjectBank(game), buildProjectBank(ProjectBank{}),
            ENGINE_EVENTS_UNKNOWN,
            "the strings bank is damaged: Master.strings.bank: the strings bank holds no string "
            "table"},
        {"a plain FSB5", pcmTakes(1), buildStringsBank({}), ENGINE_EVENTS_UNKNOWN,
            "not an authoring-tool bank"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.write("Game.bank", c.bank);
        // The file is skipped when the case's strings bytes are empty; that is how the
        // no-strings-bank case is made.
        if (!c.strings.empty())
            dir.write("Master.strings.bank", c.strings);
        // Each case opens its bank in its own system.
        ScopedSystem system;
        EngineSound bank{};
        ASSERT_EQ(
            FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
        const Found found = eventsOf(bank, 0);
        EXPECT_EQ(found.state, c.state);
        EXPECT_EQ(found.reason, c.reason);
        EXPECT_TRUE(found.paths.empty());
    }
}

TEST(BankEvents, CallsCheckTheirArguments)
{
    TempDir dir;
    const std::string path = dir.write("Game.bank", buildProjectBank(everyLink(Generation{})));
    // The strings bank lets sub-sound 0 report one path, event:/Timeline, which the checks below
    // rely on.
    dir.write("Master.strings.bank", buildStringsBank(everyLinkNames(G(200))));
    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &bank), ENGINE_OK);
    EngineSubSoundEvents info{};
    char text[8];
    // A default-constructed handle is rejected before anything else is looked at.
    EXPECT_EQ(Engine_Sound_GetSubSoundEvents(EngineSound{}, 0, &info), ENGINE_ERR_INVALID_HANDLE);
    // The bank has seven sub-sounds, so 7 is one past the last; -1 is rejected the same way.
    EXPECT_EQ(Engine_Sound_GetSubSoundEvents(bank, 7, &info), ENGINE_ERR_SUBSOUND_INDEX);
    EXPECT_EQ(Engine_Sound_GetSubSoundEvents(bank, -1, &info), ENGINE_ERR_SUBSOUND_INDEX);
    EXPECT_EQ(Engine_Sound_GetSubSoundEvents(bank, 0, nullptr), ENGINE_ERR_INVALID_ARGUMENT);
    // Sub-sound 0 has exactly one path, so path index 1 is out of range.
    EXPECT_EQ(
        Engine_Sound_GetEventPath(bank, 0, 1, text, sizeof text), ENGINE_ERR_INVALID_ARGUMENT);
    // A buffer of size zero cannot hold even the terminator and is rejected.
    EXPECT_EQ(Engine_Sound_GetEventPath(bank, 0, 0, text, 0), ENGINE_ERR_INVALID_ARGUMENT);
    // A default handle is reported as an invalid handle even when the folder is null.
    EXPECT_EQ(Engine_Sound_SetEventsFolder(EngineSound{}, nullptr), ENGINE_ERR_INVALID_HANDLE);
    // A short buffer gets the start of the path, terminated.
    ASSERT_EQ(Engine_Sound_GetEventPath(bank, 0, 0, text, sizeof text), ENGINE_OK);
    // text holds eight bytes, so event:/Timeline is cut to its first seven characters plus the
    // terminator.
    EXPECT_STREQ(text, "event:/");
}

// ---- Hostile project data and string tables ----

TEST(BankEvents, ObjectsPlacingEachOtherInACircleAreReported)
{
    const Generation gen{0x8E};
    ProjectBank bank;
    bank.fsb5s = {pcmTakes(1)};
    bank.waveforms = {gen.waveform(G(100), 0)};
    // Multi instruments G(41) and G(42) list each other, while G(41) also reaches waveform
    // instrument G(21). The circle wins over the reachable waveform: the state is UNKNOWN, not
    // FOUND.
    bank.objects = {gen.event(G(1), G(11)), gen.timeline(G(11), G(1), {G(41)}),
        gen.multiInstrument(G(41), {G(42), G(21)}), gen.multiInstrument(G(42), {G(41)}),
        gen.waveformInstrument(G(21), G(100))};
    TempDir dir;
    const std::string path = dir.write("Game.bank", buildProjectBank(bank));
    dir.write(
        "Master.strings.bank", buildStringsBank({{G(1), "event:/Loop"}, {G(200), "bank:/Game"}}));
    ScopedSystem system;
    EngineSound sound{};
    ASSERT_EQ(FMOD_System_CreateSound(system.get(), path.c_str(), 0, nullptr, &sound), ENGINE_OK);
    const Found found = eventsOf(sound, 0);
    EXPECT_EQ(found.state, ENGINE_EVENTS_UNKNOWN);
    EXPECT_EQ(found.reason, "objects of the project data place each other in a circle");
}

TEST(BankEvents, DamagedStringTablesGiveTheirReason)
{
    // Two paths that share event:/A, serialised by the helper; every case below damages a copy of
    // this table.
    const Bytes good = stringsTable({{G(1), "event:/A/B"}, {G(2), "event:/A/C"}});
    // Offsets within the table: type, node list (x16, size), first node.
    const std::size_t nodeList = 4;
    // The count is the little-endian 16-bit value at nodeList, halved. The offsets below are
    // derived from it, so they follow whatever layout stringsTable writes.
    const std::size_t nodeCount = (good[nodeList] | (good[nodeList + 1] << 8)) / 2;
    // The GUID list begins after the node list's 4-byte head and 8 bytes per node.
    const std::size_t guidList = nodeList + 4 + 8 * nodeCount;
    // The parent array is the table's last 3 * nodeCount bytes, three bytes per node, with the
    // root's entry first.
    const std::size_t parents = good.size() - 3 * nodeCount;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"unknown type", [](Bytes& b) { b[0] = 0; }, "the string table is of an unknown type"},
        {"a node count of two thousand million",
            [](Bytes& b) {
                // Puts four 0xFF bytes in a row at the count by inserting two more, which shifts
                // the rest of the table. The expected reason is the same as for the plainly
                // oversized 16-bit count below.
                b[nodeList] = 0xFF;
                b[nodeList + 1] = 0xFF;
                b.insert(b.begin() + nodeList + 2, {0xFF, 0xFF});
            },
            "the string table's node list counts more entries than the table holds"},
        {"more nodes than the chunk holds",
            [](Bytes& b) { setU16(b, nodeList, static_cast<std::uint16_t>(2 * 3000 + 1)); },
            "the string table's node list counts more entries than the table holds"},
        {"a GUID list of 12-byte entries", [guidList](Bytes& b) { setU16(b, guidList + 2, 12); },
            "the string table's GUID list has entries of an unknown size"},
        {"a parent chain that loops",
            [parents](Bytes& b) {
                // The root's parent becomes its last child.
                b[parents] = 2;
                // Node 0's three parent bytes become 2, 0, 0, so the root's parent is node 2.
                b[parents + 1] = 0;
                b[parents + 2] = 0;
            },
            "the string table's name tree loops"},
        {"a parent outside the nodes", [parents](Bytes& b) { b[parents + 3] = 0xF0; },
            "the string table names a parent node it does not hold"},
        {"cut short", [](Bytes& b) { b.resize(b.size() - 4); },
            "the string table's parent array runs past its end"},
    };
    {
        // The undamaged table must read and resolve G(2). This proves the derived offsets fit the
        // table before any case damages it.
        cve::StringsTable table;
        std::string reason;
        const auto source
            = cve::makeMemorySource(std::vector<std::uint8_t>(good.begin(), good.end()));
        ASSERT_TRUE(table.read(*source, 0, good.size(), reason)) << reason;
        EXPECT_EQ(table.pathOf(G(2)), "event:/A/C");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy of good, so damage does not build up from one case to the
        // next.
        Bytes bad = good;
        c.damage(bad);
        cve::StringsTable table;
        std::string reason;
        const auto source
            = cve::makeMemorySource(std::vector<std::uint8_t>(bad.begin(), bad.end()));
        EXPECT_FALSE(table.read(*source, 0, bad.size(), reason));
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(BankEvents, ProjectRangesPastTheirParentAreClipped)
{
    // Every chunk size of the project grown far past the file: nothing is read outside it and
    // the bank still opens; its sub-sound simply has no events.
    const Generation gen{0x8E};
    // Builds the everyLink project for format 0x8E, then grows chunk sizes directly in the bytes.
    Bytes bytes = buildProjectBank(everyLink(gen));
    // Scans every byte from 12 while at least eight remain, so each matched tag has a whole 32-bit
    // size after it to overwrite with 0x7FFFFFF0.
    for (std::size_t at = 12; at + 8 <= bytes.size(); ++at) {
        if (std::memcmp(&bytes[at], "WAIB", 4) == 0 || std::memcmp(&bytes[at], "LCNT", 4) == 0)
            setU32(bytes, at + 4, 0x7FFFFFF0);
    }
    const auto source
        = cve::makeMemorySource(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    cve::ProjectData project;
    std::string reason;
    // readFevProject must still succeed despite the grown sizes.
    ASSERT_TRUE(cve::readFevProject(*source, project, reason));
    // Each object's end must be clipped to the file's size.
    for (const cve::ProjectObject& object : project.objects)
        EXPECT_LE(object.end, bytes.size());
}
