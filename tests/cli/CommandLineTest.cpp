// corvane-extract run from outside, as a user or a script would.
#include "support/fsb5_ids.h"
#include "support/pcm_banks.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace cvetest;

namespace {

ProcessResult Extract(const std::vector<std::string>& args, const std::string& cwd = "")
{
    return RunProcess(CORVANE_EXTRACT_EXE, args, cwd);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

class CommandLine : public ::testing::Test {
protected:
    // One bank per call; returns its path.
    std::string Bank(const std::string& file, const std::vector<Fsb5PcmSound>& sounds)
    {
        const std::string path = dir / file;
        // Writes a PCM16 FSB5 bank built from the given sounds.
        WriteBytes(path, BuildFsb5Pcm16(sounds));
        return path;
    }
    std::string Raw(const std::string& file, const std::string& bytes)
    {
        const std::string path = dir / file;
        // Writes the bytes exactly as given, for inputs that are not built banks.
        WriteBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        return path;
    }
    // A fresh folder for each test; every path the tests make lies below it.
    TempDir dir;
};

} // namespace

TEST_F(CommandLine, HelpVersionAndUsageErrors)
{
    // Help goes to stdout with status 0 and documents the numbered form used for repeated names.
    const auto help = Extract({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: corvane-extract [options] BANK..."), std::string::npos);
    EXPECT_NE(help.out.find("shot-7.wav"), std::string::npos) << "repeated-name form documented";

    const auto version = Extract({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind at 0 checks that the version line starts with the program's name.
    EXPECT_EQ(version.out.rfind("corvane-extract ", 0), 0u) << version.out;

    // Each usage error (no bank, an unknown option, zero jobs, --json without --list) gives status
    // 2, nothing on stdout, and a stderr message prefixed with the program's name.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--frobnicate", "x.fsb"}, {"-j", "0", "x.fsb"}, {"--json", "x.fsb"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = Extract(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("corvane-extract: "), std::string::npos) << r.err;
    }
}

TEST_F(CommandLine, WritesSubSoundZeroUnderItsOwnNameAndReportsSaved)
{
    const auto samples = Ramp(300, 1);
    const std::string bank
        = Bank("one.fsb", {{"first.wav", 1, samples}, {"second", 1, Ramp(10, 2)}});
    const std::string out = dir / "out";
    // Without --index or --all, only sub-sound 0 is written, under its stored name, which already
    // ends in .wav.
    const auto r = Extract({"-q", "-o", out, bank});
    EXPECT_EQ(r.status, 0) << r.err;
    // Each result line is the bank path, a tab, the file name, a tab, then the result.
    EXPECT_EQ(r.out, bank + "\tfirst.wav\tSaved\n");
    EXPECT_EQ(WavData(out + "/first.wav"), Pcm16Bytes(samples));
    EXPECT_EQ(DirEntries(out), std::vector<std::string>{"first.wav"});
}

TEST_F(CommandLine, IndexAndAllChooseTheSubSounds)
{
    const std::string bank = Bank(
        "three.fsb", {{"a", 1, Ramp(50, 1)}, {"b.wav", 2, Ramp(80, 2)}, {"c", 1, Ramp(5, 3)}});
    const std::string out = dir / "out";
    auto r = Extract({"-o", out, "--index", "1", bank});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, bank + "\tb.wav\tSaved\n");
    EXPECT_EQ(WavData(out + "/b.wav"), Pcm16Bytes(Ramp(80, 2)));

    // Index 3 is past the last of three sub-sounds: the status is 1 and the bank's line is not
    // Saved.
    r = Extract({"-o", out, "--index", "3", bank});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.rfind(bank + "\t", 0), 0u);
    EXPECT_EQ(r.out.find("Saved"), std::string::npos);

    // Emptied so the listing below shows only what --all wrote.
    std::filesystem::remove_all(out);
    r = Extract({"-o", out, "--all", bank});
    EXPECT_EQ(r.status, 0) << r.err;
    // Names without an extension get .wav: a becomes a.wav.
    EXPECT_EQ(Lines(r.out),
        (std::vector<std::string>{
            bank + "\ta.wav\tSaved", bank + "\tb.wav\tSaved", bank + "\tc.wav\tSaved"}));
    EXPECT_EQ(DirEntries(out), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
}

TEST_F(CommandLine, ARunNeverReplacesAFileItWroteItself)
{
    // Two banks whose first sub-sounds share a name, and repeats inside one bank.
    const std::string b1 = Bank("b1.fsb",
        {{"dup.wav", 1, Ramp(20, 1)}, {"dup.wav", 1, Ramp(20, 2)}, {"dup", 1, Ramp(20, 3)},
            {"dup", 1, Ramp(20, 4)}});
    const std::string b2 = Bank("b2.fsb", {{"dup.wav", 1, Ramp(20, 5)}});
    const std::string b3 = Bank("b3.fsb", {{"dup.wav", 1, Ramp(20, 6)}});

    // One worker and four workers must produce the same names.
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string out = dir / (std::string("out") + jobs);
        // A file from before the run is replaced, as the window would.
        std::filesystem::create_directories(out);
        // A file left from before the run; the run's first dup.wav replaces it.
        WriteBytes(out + "/dup.wav", {1, 2, 3});
        const auto r = Extract({"-j", jobs, "--all", "-o", out, b1, b2, b3});
        EXPECT_EQ(r.status, 0) << r.err;
        // In b1, dup and dup.wav name the same file, so its four sub-sounds become dup.wav and
        // dup-1 to dup-3 in index order. The later banks' dup.wav then get dup-0.wav and
        // dup-0-2.wav, and no file this run wrote is overwritten.
        EXPECT_EQ(Lines(r.out),
            (std::vector<std::string>{b1 + "\tdup.wav\tSaved", b1 + "\tdup-1.wav\tSaved",
                b1 + "\tdup-2.wav\tSaved", b1 + "\tdup-3.wav\tSaved", b2 + "\tdup-0.wav\tSaved",
                b3 + "\tdup-0-2.wav\tSaved"}));
        EXPECT_EQ(WavData(out + "/dup.wav"), Pcm16Bytes(Ramp(20, 1)));
        EXPECT_EQ(WavData(out + "/dup-1.wav"), Pcm16Bytes(Ramp(20, 2)));
        EXPECT_EQ(WavData(out + "/dup-2.wav"), Pcm16Bytes(Ramp(20, 3)));
        EXPECT_EQ(WavData(out + "/dup-3.wav"), Pcm16Bytes(Ramp(20, 4)));
        EXPECT_EQ(WavData(out + "/dup-0.wav"), Pcm16Bytes(Ramp(20, 5)));
        EXPECT_EQ(WavData(out + "/dup-0-2.wav"), Pcm16Bytes(Ramp(20, 6)));
    }
}

// With --all, the sub-sounds of one bank are shared among the workers: the lines, the names
// and the files are exactly those one worker makes.
TEST_F(CommandLine, OneBanksSubSoundsSpreadOverWorkersGiveTheSameRun)
{
    // Banks long enough to be named in several runs, whose names repeat across runs and banks.
    constexpr int kSounds = 1300;
    // Sub-sounds with i % 7 == 0 get a name that leaves the folder and are refused: i = 0, 7, ...,
    // 1295, which is (1300 + 6) / 7 = 186 sounds.
    constexpr int kRefused = (kSounds + 6) / 7;
    const auto makeBank = [&](const std::string& file, int seed) {
        std::vector<Fsb5PcmSound> sounds;
        for (int i = 0; i < kSounds; ++i) {
            // Built in steps: GCC 12 misreads a chain of + on temporaries at -O3.
            std::string name = "s";
            name.append(std::to_string(i % 40)).append(".wav");
            if (i % 7 == 0) {
                name = "../outside";
            }
            // Channels alternate between 1 and 2, lengths vary with i, and i + seed gives every
            // sound its own Ramp.
            sounds.push_back({name, 1 + i % 2, Ramp((20 + i % 50) * (1 + i % 2), i + seed)});
        }
        return Bank(file, sounds);
    };
    const std::string bank = makeBank("many.fsb", 0);
    const std::string bank2 = makeBank("many2.fsb", 1);
    const std::string small = Bank("small.fsb", {{"s1.wav", 1, Ramp(20, 1)}});
    // Listed in runs too: every line once, in order, the first bank before the second.
    const auto listed = Lines(Extract({"-j", "2", "--list", bank2, bank}).out);
    ASSERT_EQ(listed.size(), 2u * kSounds);
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const std::string head
            = (k < kSounds ? bank2 : bank) + "\t" + std::to_string(k % kSounds) + "\t";
        ASSERT_EQ(listed[k].rfind(head, 0), 0u) << listed[k];
    }

    std::string firstOut;
    std::vector<std::string> firstFiles;
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + jobs);
        const std::string out = dir / (std::string("out") + jobs);
        // small is named twice, so the expected counts below are 2 + 2 × 1300 lines and 2 + 2 ×
        // (1300 − 186) files.
        const auto r = Extract({"-q", "-j", jobs, "--all", "-o", out, small, bank, small, bank2});
        EXPECT_EQ(r.status, 1) << r.err; // the names that would leave the folder
        const std::vector<std::string> files = DirEntries(out);
        // The -j 1 pass records the reference run, and the -j 4 pass must match it.
        if (firstFiles.empty()) {
            firstOut = r.out;
            firstFiles = files;
            EXPECT_EQ(Lines(r.out).size(), 2u + 2u * kSounds);
            EXPECT_EQ(files.size(), 2u + 2u * (kSounds - kRefused));
            continue;
        }
        // The same lines, but for the output folder the refusals name.
        std::string lines = r.out;
        // Refusal lines name the output folder, which differs between passes, so it is rewritten
        // to out1's before the comparison.
        for (std::size_t at; (at = lines.find(out)) != std::string::npos;) {
            lines.replace(at, out.size(), dir / "out1");
        }
        EXPECT_TRUE(lines == firstOut);
        ASSERT_EQ(files, firstFiles);
        for (const std::string& f : files) {
            // The files must match byte for byte, not only by name.
            EXPECT_EQ(WavData(out + "/" + f), WavData(dir / "out1" + "/" + f)) << f;
        }
    }
}

TEST_F(CommandLine, HostileBanksAmongGoodOnesNeitherStopTheRunNorWriteOutside)
{
    std::filesystem::create_directories(dir / "work/out");
    const std::string good1 = Bank("good1.fsb", {{"good one", 1, Ramp(40, 1)}});
    const std::string escape = Bank("escape.fsb", {{"../escaped", 1, Ramp(40, 2)}});
    const std::string absolute
        = Bank("absolute.fsb", {{"/tmp/corvane-absolute-escape", 1, Ramp(4, 3)}});
    const std::string dots = Bank("dots.fsb", {{"..", 1, Ramp(4, 4)}});
    // Not banks: filler bytes, and an empty file.
    const std::string garbage = Raw("garbage.fsb", std::string(300, '\xAB'));
    const std::string empty = Raw("empty.fsb", "");
    auto bytes = BuildFsb5Pcm16({{"cut", 1, Ramp(4000, 5)}});
    bytes.resize(0x40); // inside the sub-sound headers
    const std::string truncated = dir / "truncated.fsb";
    WriteBytes(truncated, bytes);
    // A bank path that is never written.
    const std::string missing = dir / "missing.fsb";
    const std::string good2 = Bank("good2.fsb", {{"good two.wav", 2, Ramp(60, 6)}});

    const std::string out = dir / "work/out";
    // Run from work: a name climbing out of out would land in work, which is checked below.
    const auto r = Extract({"-j", "3", "-o", out, good1, escape, absolute, dots, garbage, empty,
                               truncated, missing, good2},
        dir / "work");
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(r.out);
    // One line per bank, in the order the banks were named, despite three workers.
    ASSERT_EQ(lines.size(), 9u) << r.out;
    EXPECT_EQ(lines[0], good1 + "\tgood one.wav\tSaved");
    const std::string banks[] = {escape, absolute, dots, garbage, empty, truncated, missing};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(lines[i + 1].rfind(banks[i] + "\t", 0), 0u) << lines[i + 1];
        EXPECT_EQ(lines[i + 1].find("Saved"), std::string::npos) << lines[i + 1];
    }
    EXPECT_EQ(lines[8], good2 + "\tgood two.wav\tSaved");

    EXPECT_EQ(DirEntries(out), (std::vector<std::string>{"good one.wav", "good two.wav"}));
    // work holds nothing beside out, so no name escaped into it.
    EXPECT_EQ(DirEntries(dir / "work"), std::vector<std::string>{"out"});
    EXPECT_FALSE(std::filesystem::exists("/tmp/corvane-absolute-escape"));
}

TEST_F(CommandLine, EveryHostileNameOfOneBankIsRefused)
{
    // Appending .wav would make 259 characters; the expected name below keeps 255 by dropping four
    // Ls.
    const std::string longName(255, 'L');
    const std::string bank = Bank("names.fsb",
        {{"../x", 1, Ramp(4, 1)}, {"/etc/passwd", 1, Ramp(4, 2)}, {"a/b", 1, Ramp(4, 3)},
            {"..", 1, Ramp(4, 4)}, {".", 1, Ramp(4, 5)}, {longName, 1, Ramp(4, 7)},
            {"bytes \xff\xfe\x80", 1, Ramp(4, 8)}});
    std::filesystem::create_directories(dir / "work/out");
    const std::string out = dir / "work/out";
    const auto r = Extract({"--all", "-o", out, bank}, dir / "work");
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 7u) << r.out;
    // The first five names are refused, each message naming its sub-sound index.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].find("Saved"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find("sub-sound " + std::to_string(i) + ": "), std::string::npos);
    }
    // The longest name the file system takes keeps its length: the extension takes the end.
    const std::string longFile = std::string(251, 'L') + ".wav";
    EXPECT_EQ(lines[5], bank + "\t" + longFile + "\tSaved");
    // Not UTF-8: read as Windows-1252 (0x80 is the euro sign), written as UTF-8.
    EXPECT_EQ(lines[6], bank + "\tbytes \xc3\xbf\xc3\xbe\xe2\x82\xac.wav\tSaved");
    EXPECT_EQ(DirEntries(out),
        (std::vector<std::string>{longFile, "bytes \xc3\xbf\xc3\xbe\xe2\x82\xac.wav"}));
    // Only out exists in work, so no refused name reached it.
    EXPECT_EQ(DirEntries(dir / "work"), std::vector<std::string>{"out"});
}

// Bank folders come from the banks' paths: a part that is no plain folder name becomes "_",
// so that nothing lands beside the output folder or in it in place of the bank's folder.
TEST_F(CommandLine, ByBankFoldersAreAlwaysPlainNamesBelowTheOutputFolder)
{
    // A bank's folder is its path below game without the extension: sub/ok.fsb gives sub/ok.
    // ...fsb (stem ..) and " .fsb" (stem a blank) give _, ....bank keeps ..., and .fsb keeps its
    // whole name. Control characters give _ and appear escaped on the line.
    const struct {
        std::string bank; ///< below game/
        std::string folder; ///< below out/
        std::string shown = {}; ///< the bank as its line shows it, where not the same
    } cases[] = {{"...fsb", "_"}, {"....bank", "..."}, {"sub/...bank", "sub/_"},
        {"sub/..fsb", "sub/_"}, {"\x01\x1f.fsb", "_", "\\x01\\x1F.fsb"}, {" .fsb", "_"},
        {"sub/ok.fsb", "sub/ok"}, {".fsb", ".fsb"}};
    std::filesystem::create_directories(dir / "game/sub");
    int seed = 0;
    for (const auto& c : cases) {
        const std::string sound = "s" + std::to_string(seed);
        // Each bank gets one sound named s<seed>, and the seed also sets its samples.
        Bank("game/" + c.bank, {{sound, 1, Ramp(16, seed++)}});
    }
    // -r walks game, and --by-bank puts each bank's files into a folder of its own below out.
    const auto r = Extract({"-r", "--by-bank", "-q", "-o", dir / "out", dir / "game"});
    EXPECT_EQ(r.status, 0) << r.err;
    seed = 0;
    for (const auto& c : cases) {
        const std::string sound = "s" + std::to_string(seed) + ".wav";
        const std::string shown = dir / ("game/" + (c.shown.empty() ? c.bank : c.shown));
        EXPECT_NE(
            r.out.find(shown + "\t" + c.folder + "/" + sound + "\tSaved\n"), std::string::npos)
            << c.bank << "\n"
            << r.out;
        EXPECT_EQ(WavData(dir / ("out/" + c.folder + "/" + sound)), Pcm16Bytes(Ramp(16, seed++)))
            << c.bank;
    }
    // The temp folder holds nothing besides game and out.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"game", "out"}));
    // Four folders, because every bank folder that collapsed to _ shares the same one.
    EXPECT_EQ(DirEntries(dir / "out"), (std::vector<std::string>{"...", ".fsb", "_", "sub"}));

    // Named directly, the same rule.
    const auto named = Extract({"--by-bank", "-o", dir / "direct", dir / "game/...fsb"});
    // Named directly rather than found by a walk, ...fsb still gets the _ folder.
    EXPECT_EQ(named.out, dir / "game/...fsb" + "\t_/s0.wav\tSaved\n");
}

// What stands in the way of a bank's folder is never followed or replaced: each is refused
// with its reason on the bank's line, and nothing is written there or through it.
TEST_F(CommandLine, ALinkOrFileInTheWayOfABankFolderIsRefusedWithItsReason)
{
    const struct {
        std::string in; ///< what is put at out/sfx
        std::string reason;
    } cases[]
        = {{"link to a folder", "it is a symbolic link, which the run does not write through"},
            {"link to nothing", "it is a symbolic link, which the run does not write through"},
            {"file", "it is there and is not a folder"}};
    const std::string bank = Bank("sfx.fsb", {{"shot", 1, Ramp(16, 1)}});
    const std::string nested = dir / "game/sfx/deep.fsb";
    std::filesystem::create_directories(dir / "game/sfx");
    WriteBytes(nested, BuildFsb5Pcm16({{"deep", 1, Ramp(16, 2)}}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const std::string out = dir / "out";
        // Each case starts from a fresh out and an empty elsewhere.
        std::filesystem::remove_all(out);
        std::filesystem::remove_all(dir / "elsewhere");
        std::filesystem::create_directories(out);
        std::filesystem::create_directories(dir / "elsewhere");
        // out/sfx becomes a plain file, a link to elsewhere, or a link to the missing gone.
        if (c.in == "file") {
            Raw("out/sfx", "x");
        } else {
            std::filesystem::create_symlink(
                dir / (c.in == "link to nothing" ? "gone" : "elsewhere"), out + "/sfx");
        }
        const std::string refusal = "cannot use the folder \"" + out + "/sfx\": " + c.reason;
        const auto r = Extract({"--by-bank", "-o", out, bank});
        EXPECT_EQ(r.status, 1);
        // The bank's single line carries the refusal and its reason.
        EXPECT_EQ(r.out, bank + "\t" + refusal + "\n");
        // A folder below it, from a walk, the same.
        const auto walked = Extract({"-r", "--by-bank", "-o", out, dir / "game"});
        EXPECT_EQ(walked.out, nested + "\t" + refusal + "\n");
        // Nothing went through a link: elsewhere is empty and gone was not created.
        EXPECT_TRUE(DirEntries(dir / "elsewhere").empty());
        EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
        EXPECT_EQ(DirEntries(out), std::vector<std::string>{"sfx"});
    }
}

TEST_F(CommandLine, ListPrintsHeaderFactsAsTextOrJson)
{
    const std::string bank
        = Bank("list.fsb", {{"tab\there", 2, Ramp(882, 1)}, {"caf\xe9", 1, Ramp(441, 2)}});
    auto r = Extract({"--list", bank});
    EXPECT_EQ(r.status, 0) << r.err;
    // Columns are bank, index, name with the tab escaped, codec, channels, rate, frames and
    // milliseconds. 882 stereo samples make 441 frames, which is 10 ms at 44100 Hz.
    EXPECT_EQ(Lines(r.out),
        (std::vector<std::string>{bank + "\t0\ttab\\there\tPCM16\t2\t44100\t441\t10",
            bank + "\t1\tcaf\xc3\xa9\tPCM16\t1\t44100\t441\t10"}));

    // --index narrows the listing to one sub-sound, printed as a single JSON object on one line.
    r = Extract({"--list", "--json", "--index", "1", bank});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
        "{\"bank\":\"" + bank
            + "\",\"index\":1,\"name\":\"caf\xc3\xa9\",\"name_hex\":\"636166e9\","
              "\"codec\":\"PCM16\",\"channels\":1,"
              "\"rate\":44100,\"frames\":441,\"length_ms\":10,\"container\":\"fsb\","
              "\"bank_offset\":0,\"original_format\":\"WAV\",\"original_extension\":\".wav\"}\n");

    const std::string missing = dir / "nope.fsb";
    // The missing bank gives an error object first, then the good bank's two lines; one failed
    // bank makes the status 1.
    r = Extract({"--list", "--json", missing, bank});
    EXPECT_EQ(r.status, 1);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("{\"bank\":\"" + missing + "\",\"error\":\"", 0), 0u) << lines[0];
}

TEST_F(CommandLine, OutputFolderIsCreatedOrRefused)
{
    const std::string bank = Bank("one.fsb", {{"x", 1, Ramp(4, 1)}});
    // Missing parent folders are created.
    const auto made = Extract({"-o", dir / "new/deeper", bank});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "new/deeper/x.wav"));

    // Giving the bank file itself as the output folder is refused, with nothing on stdout.
    const auto refused = Extract({"-o", bank, bank}); // a file, not a folder
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("output folder"), std::string::npos) << refused.err;
}

TEST_F(CommandLine, FoldersAreWalkedForBanksInsideAnyFile)
{
    // A game folder: an authoring-tool bank and a plain bank whose sounds share a name, an
    // asset file with an unnamed clip inside, and a file that holds no bank at all.
    std::filesystem::create_directories(dir / "game/Audio");
    cvetest::FevBank fev;
    // layout records where the FSB5 bank sits inside the built file; the JSON check at the end
    // compares against it.
    fev.fsb5s = {BuildFsb5Pcm16({{"theme", 1, Ramp(32, 1)}})};
    cvetest::FevLayout layout;
    WriteBytes(dir / "game/Audio/Music.bank", cvetest::buildFev(fev, &layout));
    Bank("game/Audio/sfx.fsb", {{"theme", 1, Ramp(32, 2)}});
    // A bank after 1000 filler bytes, found by looking inside the file.
    std::vector<unsigned char> asset(1000, 0xA5);
    const auto clip = BuildFsb5Pcm16({{"", 1, Ramp(32, 3)}});
    asset.insert(asset.end(), clip.begin(), clip.end());
    WriteBytes(dir / "game/level.resource", asset);
    Raw("game/notes.bin", std::string(5000, 'x'));

    const auto r = Extract({"-r", "--by-bank", "-q", "-o", dir / "out", dir / "game"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Folders follow the bank paths below game without their extensions, so the two theme.wav
    // files stay apart. The unnamed clip is named after its file, level.
    EXPECT_EQ(Lines(r.out),
        (std::vector<std::string>{dir / "game/Audio/Music.bank\tAudio/Music/theme.wav\tSaved",
            dir / "game/Audio/sfx.fsb\tAudio/sfx/theme.wav\tSaved",
            dir / "game/level.resource\tlevel/level.wav\tSaved"}));
    EXPECT_EQ(WavData(dir / "out/Audio/Music/theme.wav"), Pcm16Bytes(Ramp(32, 1)));
    EXPECT_EQ(WavData(dir / "out/Audio/sfx/theme.wav"), Pcm16Bytes(Ramp(32, 2)));
    EXPECT_EQ(WavData(dir / "out/level/level.wav"), Pcm16Bytes(Ramp(32, 3)));

    // Named directly, a file without a bank is reported; a folder needs -r.
    const auto named = Extract({"--list", dir / "game/notes.bin", dir / "game"});
    EXPECT_EQ(named.status, 1);
    // Named directly, a file without a bank gives an error line, as does a folder without -r; the
    // status is 1.
    EXPECT_EQ(Lines(named.out),
        (std::vector<std::string>{dir / "game/notes.bin\tUnsupported file or audio format.",
            dir / "game\tis a folder; -r reads the banks inside it"}));

    const auto json = Extract({"--list", "--json", dir / "game/Audio/Music.bank"});
    EXPECT_NE(json.out.find(",\"container\":\"bank\",\"bank_offset\":"
                  + std::to_string(layout.fsb5Offsets.at(0)) + ",\"events\":[]"),
        std::string::npos)
        << json.out;
}

// -r reads a link to a file as the file, and says which links it does not follow.
TEST_F(CommandLine, WalkedLinksToFilesAreReadAndTheRestSaid)
{
    std::filesystem::create_directories(dir / "game");
    std::filesystem::create_directories(dir / "elsewhere");
    Bank("elsewhere/far.fsb", {{"far", 1, Ramp(32, 1)}});
    Bank("game/near.fsb", {{"near", 1, Ramp(32, 2)}});
    // Four links in game: to a bank, to a folder, to itself, and to a missing file.
    std::filesystem::create_symlink(dir / "elsewhere/far.fsb", dir / "game/linked.fsb");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "game/folder");
    std::filesystem::create_symlink(dir / "game/loop", dir / "game/loop");
    std::filesystem::create_symlink(dir / "gone.fsb", dir / "game/dangling.fsb");

    const auto r = Extract({"-r", "--by-bank", "-q", "-o", dir / "out", dir / "game"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Only the link to a file is read, and its folder is named after the link, not its target.
    EXPECT_EQ(Lines(r.out),
        (std::vector<std::string>{dir / "game/linked.fsb\tlinked/far.wav\tSaved",
            dir / "game/near.fsb\tnear/near.wav\tSaved"}));
    EXPECT_EQ(WavData(dir / "out/linked/far.wav"), Pcm16Bytes(Ramp(32, 1)));
    const std::string skipped = "corvane-extract: skipped \"" + dir.Path() + "/game/";
    // The other three links are reported on stderr while the status stays 0.
    EXPECT_EQ(r.err,
        skipped + "dangling.fsb\": a link to nothing\n" + skipped
            + "folder\": a link to a folder, which -r does not follow\n" + skipped
            + "loop\": a loop of links\n");
}

TEST_F(CommandLine, LoopsGoIntoASamplerChunkAfterThePcm)
{
    cvetest::Fsb5Bank bank;
    bank.codec = fsb5::kCodecPcm8; // an odd number of bytes for 31 frames
    cvetest::Fsb5Chunk loop{fsb5::kChunkLoop, {}};
    // Loop chunk payload: start frame 5, end frame 20, which the JSON listing below shows back.
    cvetest::putU32(loop.payload, 5);
    cvetest::putU32(loop.payload, 20);
    bank.subs.push_back({"loop", 8, 0, 31, cvetest::Bytes(31, 0x40), {loop}});
    WriteBytes(dir / "loop.fsb", cvetest::buildFsb5(bank));

    auto r = Extract({"--list", "--json", dir / "loop.fsb"});
    EXPECT_NE(r.out.find(",\"loop_start\":5,\"loop_end\":20,"), std::string::npos) << r.out;
    // Without --loops no sampler chunk is written: the file is the 44-byte header plus 31 bytes of
    // PCM.
    r = Extract({"-q", "-o", dir / "plain", dir / "loop.fsb"});
    ASSERT_EQ(r.status, 0) << r.out;
    r = Extract({"-q", "--loops", "-o", dir / "looped", dir / "loop.fsb"});
    ASSERT_EQ(r.status, 0) << r.out;

    const auto plain = ReadFileBytes(dir / "plain/loop.wav");
    const auto looped = ReadFileBytes(dir / "looped/loop.wav");
    ASSERT_EQ(plain.size(), 44u + 31u);
    // The PCM has an odd size, so a pad byte comes before the 8 + 60 bytes of the chunk.
    ASSERT_EQ(looped.size(), plain.size() + 1 + 68);
    EXPECT_EQ(cvetest::getU32(looped, 4), looped.size() - 8); // the RIFF size covers it
    EXPECT_TRUE(std::equal(plain.begin() + 8, plain.end(), looped.begin() + 8))
        << "the header after the RIFF size and the PCM are unchanged";
    const std::size_t chunk = plain.size() + 1;
    EXPECT_EQ(std::string(looped.begin() + chunk, looped.begin() + chunk + 4), "smpl");
    EXPECT_EQ(cvetest::getU32(looped, chunk + 4), 60u);
    // The chunk's data starts 8 bytes in. The loop count sits 28 bytes into that data, and the
    // first loop record, at 36, holds its start and end at bytes 8 and 12.
    EXPECT_EQ(cvetest::getU32(looped, chunk + 8 + 28), 1u); // one loop
    EXPECT_EQ(cvetest::getU32(looped, chunk + 8 + 36 + 8), 5u);
    EXPECT_EQ(cvetest::getU32(looped, chunk + 8 + 36 + 12), 20u);
}

TEST(CommandLineProgram, LoadsNoAudioOutputAndNoWindowLibraries)
{
    // ldd lists the shared libraries the program loads; neither SDL2 nor Qt may appear among them.
    const auto r = RunProcess("/usr/bin/ldd", {CORVANE_EXTRACT_EXE});
    if (r.status != 0) {
        // Skipped rather than failed where ldd cannot read the program.
        GTEST_SKIP() << "ldd cannot read the program: " << r.err;
    }
    EXPECT_EQ(r.out.find("libSDL2"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("libQt"), std::string::npos) << r.out;
}
