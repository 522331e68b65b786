// corvane-extract on authoring-tool banks with events: the event paths --list shows, files
// named after events with --names event, and --events for a strings bank kept elsewhere.
#include "support/project_builder.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

using namespace cvetest;

namespace {

ProcessResult Extract(const std::vector<std::string>& args)
{
    return RunProcess(CORVANE_EXTRACT_EXE, args, "");
}

/// A split build: VO.bank with the events, VO.assets.bank with four sub-sounds: 0 and 2 are
/// played by event:/VO/Liko/Liko_Voice, 1 by `otherPath`, 3 by none.
struct SplitBuild {
    // The events bank links event G(1), through timeline G(11), to instruments G(21) and G(23) on
    // waveforms G(100) and G(102), and links event G(2), through G(12) and G(22), to G(101). The
    // strings bank maps those GUIDs to paths and is kept in memory only.
    explicit SplitBuild(const std::string& folder, const std::string& otherPath = "event:/Chief")
    {
        const Generation gen{0x8D};
        ProjectBank events;
        events.version = gen.version;
        events.guid = G(201);
        events.objects = {gen.event(G(1), G(11)), gen.timeline(G(11), G(1), {G(21), G(23)}),
            gen.waveformInstrument(G(21), G(100), G(11)),
            gen.waveformInstrument(G(23), G(102), G(11)), gen.event(G(2), G(12)),
            gen.timeline(G(12), G(2), {G(22)}), gen.waveformInstrument(G(22), G(101), G(12))};
        ProjectBank assets;
        assets.version = gen.version;
        assets.guid = G(202);
        assets.fsb5s = {pcmTakes(4)};
        // Waveform G(100 + i) stands for sub-sound i, so G(103), which no instrument references,
        // leaves sub-sound 3 without an event.
        for (int i = 0; i < 4; ++i)
            assets.waveforms.push_back(gen.waveform(G(100 + i), i));
        WriteBytes(folder + "/VO.bank", buildProjectBank(events));
        assetsPath = folder + "/VO.assets.bank";
        WriteBytes(assetsPath, buildProjectBank(assets));
        strings = buildStringsBank({{G(1), "event:/VO/Liko/Liko_Voice"}, {G(2), otherPath},
            {G(201), "bank:/VO"}, {G(202), "bank:/VO.assets"}});
    }
    // Path of the assets bank, the file every test passes to the extractor.
    std::string assetsPath;
    Bytes strings;
};

} // namespace

// The text listing shows the first event path after the name, or an empty column when the
// sub-sound has none. 16 frames at 44100 Hz give a length of 0 ms.
TEST(EventNames, ListShowsTheFirstEventAfterTheNameAndJsonGivesThemAll)
{
    TempDir dir;
    const SplitBuild build(dir.Path());
    WriteBytes(dir / "Master.strings.bank", build.strings);
    const auto text = Extract({"-q", "--list", "--index", "0", build.assetsPath});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out,
        build.assetsPath + "\t0\ttake0\tevent:/VO/Liko/Liko_Voice\tPCM16\t1\t44100\t16\t0\n");
    const auto none = Extract({"-q", "--list", "--index", "3", build.assetsPath});
    EXPECT_EQ(none.out, build.assetsPath + "\t3\ttake3\t\tPCM16\t1\t44100\t16\t0\n");

    const auto json = Extract({"-q", "--list", "--json", "--index", "0", build.assetsPath});
    EXPECT_NE(json.out.find(",\"events\":[\"event:/VO/Liko/Liko_Voice\"],\"guid\":\"{"),
        std::string::npos)
        << json.out;
    // Without the strings bank the events are unknown, and JSON says why.
    std::filesystem::remove(dir / "Master.strings.bank");
    const auto unknown = Extract({"-q", "--list", "--json", "--index", "0", build.assetsPath});
    EXPECT_NE(unknown.out.find(",\"events\":[],\"guid\":\"{"), std::string::npos) << unknown.out;
    EXPECT_NE(
        unknown.out.find("\"events_reason\":\"no strings bank (*.strings.bank) beside the bank\""),
        std::string::npos)
        << unknown.out;
}

// Sub-sounds 0 and 2 share one event path, so the second file gets "-2". Sub-sound 1 becomes
// Chief.wav, and sub-sound 3, which has no event, keeps its own name. Folders come from the path
// after "event:/".
TEST(EventNames, FilesAreNamedAfterTheirEventInItsFolders)
{
    TempDir dir;
    const SplitBuild build(dir.Path());
    TempDir elsewhere; // the strings bank not beside the bank: --events names its folder
    WriteBytes(elsewhere / "Master.strings.bank", build.strings);
    const std::string out = dir / "out";
    const auto r = Extract({"-q", "--all", "--names", "event", "--events", elsewhere.Path(), "-o",
        out, build.assetsPath});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
        build.assetsPath + "\tVO/Liko/Liko_Voice.wav\tSaved\n" + build.assetsPath
            + "\tChief.wav\tSaved\n" + build.assetsPath + "\tVO/Liko/Liko_Voice-2.wav\tSaved\n"
            + build.assetsPath + "\ttake3.wav\tSaved\n");
    EXPECT_EQ(WavData(out + "/VO/Liko/Liko_Voice-2.wav"), pcm16Ramp(16, 100));
}

TEST(EventNames, EventPathsThatWouldLeaveTheFolderAreRefused)
{
    // A parent step, an empty segment and a trailing slash each make a path that is not a plain
    // name. Each is refused with status 1 and nothing is written one level above the output
    // folder.
    for (const std::string path : {"event:/../Escape", "event:/A//B", "event:/Folder/"}) {
        SCOPED_TRACE(path);
        TempDir dir;
        const SplitBuild build(dir.Path(), path);
        WriteBytes(dir / "Master.strings.bank", build.strings);
        const std::string out = dir / "out";
        const auto r
            = Extract({"-q", "--index", "1", "--names", "event", "-o", out, build.assetsPath});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out,
            build.assetsPath + "\tthe event path \"" + path
                + "\" does not give a plain file or folder name\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "Escape.wav"));
    }
    // A link in the output folder where a sub-folder goes is not followed.
    TempDir dir;
    TempDir outside;
    const SplitBuild build(dir.Path());
    WriteBytes(dir / "Master.strings.bank", build.strings);
    const std::string out = dir / "out";
    std::filesystem::create_directory(out);
    // Sub-sound 0's file goes under out/VO/Liko, so out/VO is made a link to a folder outside,
    // which must stay empty.
    std::filesystem::create_directory_symlink(outside.Path(), out + "/VO");
    const auto r = Extract({"-q", "--names", "event", "-o", out, build.assetsPath});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("it is a symbolic link, which the run does not write through"),
        std::string::npos)
        << r.out;
    EXPECT_TRUE(outside.Entries().empty());
}
