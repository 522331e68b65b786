// corvane-extract on damaged banks and odd arguments: cut banks, FIFOs, names with control
// bytes or cut inside a character, and a run ended by a signal.
#include "support/fsb5_ids.h"
#include "support/pcm_banks.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace cvetest;

namespace {

ProcessResult Extract(const std::vector<std::string>& args)
{
    return RunProcess(CORVANE_EXTRACT_EXE, args);
}

// Splits text at newlines and drops them. A final newline does not add an empty last element.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Counts matches by restarting one byte after each hit, so overlapping matches count: "aa" occurs
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

// The bank is still saved as far as its data reaches, but the exit status is 1 and the damage note
// appears in the save line and in both listing formats.
TEST(DamagedInput, ACutBankIsWrittenAsFarAsItsDataGoesAndReportedDamaged)
{
    TempDir dir;
    // 4000 frames of mono PCM16 at the end of the bank; 6000 of the 8000 bytes cut off.
    auto bytes = BuildFsb5Pcm16({{"cut", 1, Ramp(4000, 5)}});
    // The cut must stay inside the bank's bytes for the erase below to be valid.
    ASSERT_GT(bytes.size(), 6000u);
    bytes.erase(bytes.end() - 6000, bytes.end());
    const std::string bank = dir / "cut.fsb";
    WriteBytes(bank, bytes);
    const std::string damage = "damaged: data holds 1000 of 4000 frames";

    auto r = Extract({"-o", dir / "out", bank});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, bank + "\tcut.wav\tSaved\t" + damage + "\n");
    auto expected = Pcm16Bytes(Ramp(4000, 5));
    // 1000 surviving frames × 2 bytes of mono PCM16 = 2000 bytes, the start of the full ramp.
    expected.resize(2000);
    EXPECT_EQ(WavData(dir / "out/cut.wav"), expected);

    r = Extract({"--list", bank});
    EXPECT_EQ(r.status, 1);
    // The listing still reports the header's 4000 frames, and the length is 4000 / 44100 s = 90.7
    // ms, shown truncated as 90.
    EXPECT_EQ(r.out, bank + "\t0\tcut\tPCM16\t1\t44100\t4000\t90\t" + damage + "\n");
    r = Extract({"--list", "--json", bank});
    EXPECT_NE(r.out.find(",\"damaged\":\"data holds 1000 of 4000 frames\"}"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(",\"frames\":4000,\"length_ms\":90,"), std::string::npos) << r.out;
}

// A rate chunk of 0x7FFFFFFF replaces the sub-sound's rate. Extraction must fail with status 1,
// quote the rate and the allowed range, and leave the output folder empty.
TEST(DamagedInput, ImpossibleRatesAreRefusedWithTheirReasonAndNothingIsWritten)
{
    TempDir dir;
    cvetest::Fsb5Bank fast;
    fast.subs.push_back({"fast", 0, 0, 40, Pcm16Bytes(Ramp(40, 1)),
        {cvetest::fsb5U32Chunk(fsb5::kChunkRate, 0x7FFFFFFF)}});
    const std::string bank = dir / "fast.fsb";
    WriteBytes(bank, cvetest::buildFsb5(fast));
    const auto r = Extract({"-o", dir / "out", bank});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("(damaged: rate of 2147483647 Hz is outside 1 to 1000000 Hz)"),
        std::string::npos)
        << r.out;
    EXPECT_EQ(DirEntries(dir / "out"), std::vector<std::string>{});
}

// Both listing and extraction must reject the FIFO with status 1 and a single line on stdout.
TEST(DamagedInput, AFifoIsRefusedWithoutBeingOpened)
{
    TempDir dir;
    const std::string fifo = dir / "pipe.fsb";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening it for reading would wait for a writer forever.
    for (const auto& args : {std::vector<std::string>{"--list", fifo},
             std::vector<std::string>{"-o", dir / "out", fifo}}) {
        const auto r = Extract(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, fifo + "\tNot a regular file but a FIFO, so nothing is read from it\n");
    }
}

// ESC, BEL and DEL print as uppercase \xNN escapes. The valid UTF-8 "é" passes through, while
// \xc2\x9b, a two-byte UTF-8 C1 control character, is escaped as its two bytes.
TEST(DamagedInput, NamesReachTheTerminalWithoutControlBytesAndCutBetweenCharacters)
{
    TempDir dir;
    const std::string d254(254, 'D');
    const std::string d251(251, 'D');
    const std::string bank = dir / "names.fsb";
    WriteBytes(bank,
        BuildFsb5Pcm16({{"red\x1b[31m bell\x07 del\x7f", 1, Ramp(4, 1)},
            {d254 + "\xc3\xa9", 1, Ramp(4, 2)}, {"caf\xc3\xa9 \xc2\x9b", 1, Ramp(4, 3)}}));
    const auto r = Extract({"--all", "-o", dir / "out", bank});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Lines(r.out),
        (std::vector<std::string>{bank + "\tred\\x1B[31m bell\\x07 del\\x7F.wav\tSaved",
            bank + "\t" + d251 + ".wav\tSaved", bank + "\tcaf\xc3\xa9 \\xC2\\x9B.wav\tSaved"}));
    // No raw ESC reaches stdout, so the terminal sees no escape sequence.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    // The files keep the names' bytes; the long one is cut before the "é", not inside it, and
    // its extension takes the end of the longest name the file system allows.
    EXPECT_TRUE(std::filesystem::exists(dir / ("out/" + d251 + ".wav")));
    // On disk the name keeps its raw control bytes. Only the printed form is escaped.
    EXPECT_TRUE(std::filesystem::exists(dir / "out/red\x1b[31m bell\x07 del\x7f.wav"));
}

// 32 stereo sub-sounds of 1 << 20 frames, 4 MiB of PCM16 each, make the run long enough to be
// caught mid-write.
TEST(DamagedInput, SigtermMidExtractionLeavesNoPartialFile)
{
    TempDir dir;
    // Many large sub-sounds, so that the run is still writing when the signal comes.
    std::vector<Fsb5PcmSound> sounds;
    for (int i = 0; i < 32; ++i) {
        sounds.push_back({"long" + std::to_string(i), 2, Ramp(1 << 20, i)});
    }
    const std::string bank = dir / "long.fsb";
    WriteBytes(bank, BuildFsb5Pcm16(sounds));
    const std::string out = dir / "out";
    std::filesystem::create_directories(out);

    const std::string outPath = dir / "stdout";
    const std::string errPath = dir / "stderr";
    // The child is spawned directly, with stdout and stderr sent to files, so the test holds its
    // pid, can signal it while it runs, and can read its output afterwards.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<std::string> args{CORVANE_EXTRACT_EXE, "--all", "-j", "1", "-o", out, bank};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The signal comes once the run has begun to write.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 200 µs until the first entry appears in the output folder, or gives up after 60
    // s and signals anyway.
    while (DirEntries(out).empty() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The extractor must catch SIGTERM and exit on its own rather than being killed by the signal.
    ASSERT_TRUE(WIFEXITED(status));
    const auto o = ReadFileBytes(outPath);
    const auto e = ReadFileBytes(errPath);
    const std::string printed(o.begin(), o.end());
    const std::string errors(e.begin(), e.end());
    // Status 0 means every file was finished before the signal arrived, so there is nothing to
    // check.
    if (WEXITSTATUS(status) == 0) {
        GTEST_SKIP() << "the run ended before the signal came";
    }
    // 143 = 128 + 15, the SIGTERM number.
    EXPECT_EQ(WEXITSTATUS(status), 143) << errors;
    EXPECT_NE(errors.find("interrupted by SIGTERM"), std::string::npos) << errors;
    const auto written = DirEntries(out);
    for (const std::string& name : written) {
        // Any entry not named like a sub-sound ("long…") is left over from an unfinished write.
        EXPECT_EQ(name.rfind("long", 0), 0u) << "left behind: " << name;
    }
    // Every finished file was reported, and nothing else.
    EXPECT_EQ(Count(printed, "\tSaved\n"), written.size()) << printed;
    // Fewer than 32 files shows that the signal really cut the run short.
    EXPECT_LT(written.size(), sounds.size());
}
