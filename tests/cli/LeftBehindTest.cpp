// What a run leaves in its output folders when signals end it, and what it does with the
// temporary files that an earlier, killed run left there.
#include "export/WavWriter.h"
#include "support/pcm_banks.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/file.h>
#include <thread>

using namespace cvetest;

namespace {

std::string ReadText(const std::string& path)
{
    const auto bytes = ReadFileBytes(path);
    return {bytes.begin(), bytes.end()};
}

// A process id that no process has now: a child's, once it has ended.
int GonePid()
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<int>(child);
}

} // namespace

// Two signals close together, of either kind, at several gaps, over a run of four workers:
// never a temporary file left, and every file on a "Saved" line whole.
TEST(LeftBehind, ARepeatedSignalEndsTheRunOnlyOnceItsFilesAreRemoved)
{
    TempDir dir;
    constexpr int kFrames = 1 << 17;
    std::vector<Fsb5PcmSound> sounds;
    for (int i = 0; i < 48; ++i) {
        sounds.push_back({"s" + std::to_string(i), 2, Ramp(2 * kFrames, i)});
    }
    const std::string bank = dir / "many.fsb";
    WriteBytes(bank, BuildFsb5Pcm16(sounds));
    const std::uintmax_t wholeSize = 44 + 4u * kFrames;
    struct Case {
        int first;
        int second;
        int gapMicroseconds;
    };
    const Case cases[] = {{SIGINT, SIGINT, 0}, {SIGINT, SIGINT, 300}, {SIGTERM, SIGINT, 0},
        {SIGINT, SIGTERM, 1000}, {SIGTERM, SIGTERM, 3000}};
    int interrupted = 0;
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            const std::string out = dir / ("out" + std::to_string(interrupted));
            std::filesystem::create_directories(out);
            const pid_t pid = StartProcess(CORVANE_EXTRACT_EXE,
                {"--all", "-j", "4", "-o", out, bank}, dir / "stdout", dir / "stderr");
            ASSERT_GT(pid, 0);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (DirEntries(out).empty() && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            ::kill(pid, c.first);
            std::this_thread::sleep_for(std::chrono::microseconds(c.gapMicroseconds));
            ::kill(pid, c.second);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            const std::string label = std::to_string(c.first) + "," + std::to_string(c.second)
                + " after " + std::to_string(c.gapMicroseconds) + " us";
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                continue; // done before the signals came
            }
            ++interrupted;
            // Ended with the status of whichever signal was taken first, or by the other
            // itself (two signals pending at once come in the kernel's order).
            const auto either = [&](int signal) { return signal == c.first || signal == c.second; };
            EXPECT_TRUE((WIFEXITED(status) && either(WEXITSTATUS(status) - 128))
                || (WIFSIGNALED(status) && either(WTERMSIG(status))))
                << label << ": status " << status;
            const std::string printed = ReadText(dir / "stdout");
            for (const std::string& name : DirEntries(out)) {
                EXPECT_NE(name.rfind(".corvane-", 0), 0u) << label << ": left behind " << name;
                EXPECT_EQ(std::filesystem::file_size(out + "/" + name), wholeSize)
                    << label << ": " << name;
            }
            for (std::size_t at = printed.find("\tSaved"); at != std::string::npos;
                 at = printed.find("\tSaved", at + 1)) {
                const std::size_t start = printed.rfind('\t', at - 1) + 1;
                const std::string name = printed.substr(start, at - start);
                EXPECT_EQ(std::filesystem::file_size(out + "/" + name), wholeSize)
                    << label << ": " << name;
            }
        }
    }
    if (interrupted == 0) {
        GTEST_SKIP() << "every run ended before the signals came";
    }
}

TEST(LeftBehind, TheWritersPidIsReadOnlyFromTheWritersOwnNames)
{
    const struct {
        const char* name;
        int pid;
    } cases[] = {{".corvane-0123abcd-4711.part", 4711}, {".corvane-0123abcd-1.part", 1},
        {".corvane-0123abcd-.part", 0}, {".corvane-0123abc-4711.part", 0},
        {".corvane-0123ABCD-4711.part", 0}, {".corvane-0123abcd-47x1.part", 0},
        {".corvane-0123abcd-99999999.part", 0}, {".corvane-0123abcd-4711.wav", 0},
        {"corvane-0123abcd-4711.part", 0}, {".corvane-0123abcd-0.part", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(corvane::UnfinishedFileWriter(c.name), c.pid) << c.name;
    }
}

// Left in the output folder and in a bank's own folder: removed where the writer is gone,
// kept where it may still be writing (its process runs, or it holds the file's lock from
// another machine), and never followed through a link.
TEST(LeftBehind, TemporaryFilesOfGoneWritersAreRemovedAndSaid)
{
    TempDir dir;
    const std::string bank = dir / "sfx.fsb";
    WriteBytes(bank, BuildFsb5Pcm16({{"shot", 1, Ramp(100, 1)}}));
    const std::string out = dir / "out";
    std::filesystem::create_directories(out + "/sfx");
    const int gone = GonePid();
    const std::string goneName = ".corvane-0000abcd-" + std::to_string(gone) + ".part";
    const std::string lockedName = ".corvane-0000abce-" + std::to_string(gone) + ".part";
    const std::string linkName = ".corvane-0000abcf-" + std::to_string(gone) + ".part";
    const std::string runningName = ".corvane-0000abcd-" + std::to_string(::getpid()) + ".part";
    for (const std::string& name : {goneName, lockedName, runningName, std::string("x.part")}) {
        WriteBytes(out + "/" + name, {1, 2, 3});
    }
    WriteBytes(out + "/sfx/" + goneName, {1});
    WriteBytes(dir / "target", {9});
    std::filesystem::create_symlink(dir / "target", out + "/" + linkName);
    const int held = ::open((out + "/" + lockedName).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const ProcessResult r = RunProcess(CORVANE_EXTRACT_EXE, {"--by-bank", "-o", out, bank});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string said
        = " left unfinished by process " + std::to_string(gone) + ", which no longer runs\n";
    EXPECT_EQ(r.err,
        "corvane-extract: removed \"" + out + "/" + goneName + "\"," + said
            + "corvane-extract: removed \"" + out + "/sfx/" + goneName + "\"," + said);
    std::vector<std::string> kept = {lockedName, linkName, runningName, "sfx", "x.part"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(DirEntries(out), kept);
    EXPECT_EQ(DirEntries(out + "/sfx"), std::vector<std::string>{"shot.wav"});
    EXPECT_TRUE(std::filesystem::exists(dir / "target"));

    // Said once: the next run finds nothing more to remove while the lock is held, and
    // the file once it is not.
    EXPECT_EQ(RunProcess(CORVANE_EXTRACT_EXE, {"--by-bank", "-o", out, bank}).err, "");
    ::close(held);
    EXPECT_EQ(RunProcess(CORVANE_EXTRACT_EXE, {"--by-bank", "-o", out, bank}).err,
        "corvane-extract: removed \"" + out + "/" + lockedName + "\"," + said);
}
