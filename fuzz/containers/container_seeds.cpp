// Writes small container files for the container fuzzer to start from:
//   container_seeds <folder>
#include <cstdio>
#include <fstream>
#include <string>

#include "support/bank_builder.h"
#include "support/project_builder.h"

using namespace cvetest;

namespace {

// Builds an FSB5 bank holding one 16-frame PCM ramp from the seed. A chunk of type 3 carrying the
// 32-bit values 2 and 12 is attached to it.
Bytes pcmBank(const std::string& name, int seed)
{
    Fsb5Bank bank;
    Fsb5Chunk loop{3, {}};
    putU32(loop.payload, 2);
    putU32(loop.payload, 12);
    bank.subs.push_back({name, 8, 0, 16, pcm16Ramp(16, seed), {loop}});
    // An empty name turns the name table off, so the seeds come both with and without names.
    bank.names = !name.empty();
    return buildFsb5(bank);
}

void write(const std::string& folder, const char* name, const Bytes& bytes)
{
    // The temporary stream closes at the end of the statement, and the write's outcome is not
    // checked.
    std::ofstream(folder + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    // Any count of arguments other than one folder exits with code 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: container_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    FevBank two;
    two.fsb5s = {pcmBank("one", 100), pcmBank("two", 200)};
    write(folder, "two.bank", buildFev(two));
    FevBank old;
    // Differs from two.bank only in its format version and in holding one bank.
    old.formatVersion = 0x28;
    old.fsb5s = {pcmBank("old", 300)};
    write(folder, "old.bank", buildFev(old));
    FevBank untabled;
    untabled.table = false;
    untabled.fsb5s = {pcmBank("", 400)};
    write(folder, "untabled.bank", buildFev(untabled));

    // Puts an FSB5 bank and an FSB4 bank inside other bytes: 200 bytes of 0xA5 before them and 40
    // zero bytes after.
    Bytes asset(200, 0xA5);
    const Bytes clip = pcmBank("", 500);
    asset.insert(asset.end(), clip.begin(), clip.end());
    Fsb4Bank fsb4;
    fsb4.subs.push_back(
        {"old4", 16, kModeBits16 | kModeSigned | kModeMono, 22050, 1, pcm16Ramp(16), {}, {}, {}});
    const Bytes four = buildFsb4(fsb4);
    asset.insert(asset.end(), four.begin(), four.end());
    asset.resize(asset.size() + 40, 0);
    write(folder, "level.resource", asset);

    // Two FSB5 banks back to back, with nothing between them.
    Bytes backToBack = pcmBank("", 600);
    backToBack.insert(backToBack.end(), clip.begin(), clip.end());
    write(folder, "clips.resource", backToBack);

    // Project data and a string table in one file, so that the fuzzer links them together:
    // a named event and a nested one, through a timeline, a multi instrument and an event
    // instrument.
    for (const std::uint32_t version : {0x45u, 0x8Eu}) {
        // Version 0x45 is written as events-old.bank and 0x8E as events.bank, split at 0x46.
        const Generation gen{version};
        ProjectBank project;
        project.version = version;
        project.fsb5s = {pcmBank("linked", 700)};
        project.waveforms = {gen.waveform(G(100), 0)};
        // Instrument G(21) is shared by the multi instrument G(41) and by the nested event's
        // timeline G(12).
        project.objects = {gen.event(G(1), G(11)), gen.timeline(G(11), G(1), {G(41), G(51)}),
            gen.multiInstrument(G(41), {G(21)}), gen.waveformInstrument(G(21), G(100), G(11)),
            gen.eventInstrument(G(51), G(2), G(11)), gen.event(G(2), G(12)),
            gen.timeline(G(12), G(2), {G(21)})};
        // Names the event G(1) and the project's own guid, plus a bus G(250) that no object refers
        // to.
        project.strings = stringsTable(
            {{G(1), "event:/Music/Level1"}, {project.guid, "bank:/Music"}, {G(250), "bus:/"}});
        write(
            folder, version < 0x46 ? "events-old.bank" : "events.bank", buildProjectBank(project));
    }
    return 0;
}
