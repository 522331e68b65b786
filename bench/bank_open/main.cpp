// Two figures for opening banks:
//  - opening a bank of 100 000 sub-sounds and fetching its first (target: under 50 ms);
//  - the peak memory for opening a 2 GB bank and fetching its 10 MB first sub-sound
//    (target: under 40 MB above the decoded size). The 2 GB file is sparse: only its
//    headers and first sub-sound take disk space.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "soundengine/soundengine.h"
#include "support/bank_builder.h"

using namespace cvetest;
namespace fs = std::filesystem;

namespace {

// timeOpen checks that each opened bank reports exactly this many sub-sounds, so both generated
// banks must be built with this count.
constexpr int kManySounds = 100000;
constexpr double kOpenTargetMs = 50.0;
// 2ull << 30 is 2 147 483 648 bytes and 10ull << 20 is 10 485 760 bytes; writeBigBank sizes the
// whole file and its first sub-sound from these.
constexpr std::uint64_t kBigBankBytes = 2ull << 30;
constexpr std::uint64_t kFirstSoundBytes = 10ull << 20;
constexpr double kMemoryTargetMb = 40.0;

// Writes the bytes as one block, replacing any file already at the path.
void writeFile(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Every sub-sound holds the same 16-frame PCM16 ramp, so the file is mostly header entries and
// names, which is what the open timing exercises.
Bytes manyFsb5()
{
    Fsb5Bank bank;
    bank.subs.resize(kManySounds);
    for (int i = 0; i < kManySounds; ++i)
        bank.subs[i] = {"sound_" + std::to_string(i), 8, 0, 16, pcm16Ramp(16), {}};
    return buildFsb5(bank);
}

// Same content as manyFsb5, built through the FSB4 builder by setting the fields by name.
Bytes manyFsb4()
{
    Fsb4Bank bank;
    bank.subs.resize(kManySounds);
    for (int i = 0; i < kManySounds; ++i) {
        bank.subs[i].name = "sound_" + std::to_string(i);
        bank.subs[i].frames = 16;
        bank.subs[i].data = pcm16Ramp(16);
    }
    return buildFsb4(bank);
}

/// Best and median time of opening `path` and fetching sub-sound 0, in ms.
bool timeOpen(const char* label, const fs::path& path)
{
    // One system serves all eleven runs, so only bank opening and the first fetch are timed, not
    // system creation.
    EngineSystem system{};
    FMOD_System_Create(&system);
    std::vector<double> times;
    for (int run = 0; run < 11; ++run) {
        const auto start = std::chrono::steady_clock::now();
        EngineSound bank{};
        EngineSound sub{};
        if (FMOD_System_CreateSound(system, path.c_str(), 0, nullptr, &bank) != ENGINE_OK
            || FMOD_Sound_GetSubSound(bank, 0, &sub) != ENGINE_OK) {
            std::printf("%s: could not open the generated bank\n", label);
            return false;
        }
        // The clock stops before the count check and the release, so neither is included in the
        // figure.
        const auto end = std::chrono::steady_clock::now();
        int count = 0;
        if (FMOD_Sound_GetNumSubSounds(bank, &count) != ENGINE_OK || count != kManySounds) {
            std::printf("%s: the bank opened with %d sub-sounds\n", label, count);
            return false;
        }
        FMOD_Sound_Release(bank);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    FMOD_System_Release(system);
    std::sort(times.begin(), times.end());
    // With eleven sorted times, index 5 is the middle one.
    const double median = times[times.size() / 2];
    const bool met = median < kOpenTargetMs;
    std::printf("%s: open + fetch first of %d sub-sounds: best %.1f ms, median %.1f ms "
                "(target < %.0f ms) %s\n",
        label, kManySounds, times.front(), median, kOpenTargetMs, met ? "met" : "MISSED");
    return met;
}

/// A 2 GB FSB5 bank: a 10 MB PCM16 first sub-sound, then a second one reaching to the end.
bool writeBigBank(const fs::path& path)
{
    Fsb5Bank bank;
    // The fourth field is the frame count: 10 MiB of 16-bit samples is 5 242 880 frames, and the i
    // * 7 fill keeps the bytes from being all zero.
    Fsb5Sub first{"first", 8, 0, kFirstSoundBytes / 2, Bytes(kFirstSoundBytes), {}};
    for (std::size_t i = 0; i < first.data.size(); ++i)
        first.data[i] = static_cast<std::uint8_t>(i * 7);
    // The 32-byte second sub-sound only gives the builder an entry to lay out; its size is
    // rewritten below to reach the end of the file.
    bank.subs = {first, Fsb5Sub{"rest", 8, 0, 0, Bytes(32), {}}};
    Bytes bytes = buildFsb5(bank);
    // The field at 0x14 is read as the data size, so subtracting it from the built length gives
    // the offset where sample data starts.
    const std::uint64_t dataBase = bytes.size() - getU32(bytes, 0x14);
    const std::uint64_t restBytes = kBigBankBytes - dataBase - kFirstSoundBytes;
    // The header now claims data up to the 2 GiB mark, which the truncate below makes true.
    setU32(bytes, 0x14, static_cast<std::uint32_t>(kBigBankBytes - dataBase));
    const std::uint64_t restHeader = 0x3C + 8;
    std::uint64_t packed = 0;
    // Reads the second sub-sound's 8-byte entry as a little-endian 64-bit value.
    for (int b = 7; b >= 0; --b)
        packed = (packed << 8) | bytes[restHeader + b];
    // Keeps the low 34 bits and puts restBytes / 2 above them, halving bytes into frames as for
    // the first sub-sound; about 1.07e9 frames, which fits in the 30 bits left.
    packed = (packed & ((1ull << 34) - 1)) | ((restBytes / 2) << 34);
    for (int b = 0; b < 8; ++b)
        bytes[restHeader + b] = static_cast<std::uint8_t>(packed >> (8 * b));
    writeFile(path, bytes);
    // Extending with truncate leaves a hole where the file system allows it.
    return ::truncate(path.c_str(), static_cast<off_t>(kBigBankBytes)) == 0;
}

// Returns the kB value after "Field:" in /proc/self/status, or -1 when the field is not found.
long statusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::atol(line.c_str() + key.size());
    return -1;
}

/// Runs in a child process, whose peak resident size starts from its own baseline.
int measureBigBank(const fs::path& path)
{
    {
        // The inner block closes the stream, so the reset is written before the baseline is read.
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak to the current size
    }
    const long baseKb = statusKb("VmRSS");
    EngineSystem system{};
    FMOD_System_Create(&system);
    EngineSound bank{};
    EngineSound sub{};
    if (FMOD_System_CreateSound(system, path.c_str(), 0, nullptr, &bank) != ENGINE_OK
        || FMOD_Sound_GetSubSound(bank, 0, &sub) != ENGINE_OK) {
        std::printf("2 GB bank: could not open or fetch\n");
        return 2;
    }
    std::uint32_t decoded = 0;
    // Length in decoded PCM bytes, subtracted below so only memory beyond the decoded audio
    // counts.
    FMOD_Sound_GetLength(sub, &decoded, ENGINE_UNIT_PCMBYTES);
    const long peakKb = statusKb("VmHWM");
    // Example: a peak 30 720 kB above the start is 31 457 280 bytes; minus a 10 485 760-byte
    // decode, that is 20.0 MB above.
    const double aboveMb = (double(peakKb - baseKb) * 1024.0 - decoded) / (1 << 20);
    // A failed status read gives -1, which fails the check rather than counting as a low figure.
    const bool met = baseKb >= 0 && peakKb >= 0 && aboveMb < kMemoryTargetMb;
    std::printf("2 GB bank: fetch of a %.1f MB first sub-sound: peak %.1f MB above start, "
                "%.1f MB above the decoded size (target < %.0f MB) %s\n",
        decoded / double(1 << 20), double(peakKb - baseKb) / 1024.0, aboveMb, kMemoryTargetMb,
        met ? "met" : "MISSED");
    FMOD_System_Release(system);
    return met ? 0 : 1;
}

} // namespace

int main()
{
    // The process id in the folder name keeps concurrent runs from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    bool ok = true;

    writeFile(dir / "many5.fsb", manyFsb5());
    writeFile(dir / "many4.fsb", manyFsb4());
    ok &= timeOpen("FSB5", dir / "many5.fsb");
    ok &= timeOpen("FSB4", dir / "many4.fsb");
    fs::remove(dir / "many5.fsb");
    fs::remove(dir / "many4.fsb");

    const fs::path big = dir / "big.fsb";
    if (!writeBigBank(big)) {
        std::printf("2 GB bank: could not make the file in %s\n", dir.c_str());
        ok = false;
    } else {
        // Flushing before fork keeps buffered output from being printed a second time by the
        // child.
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const int result = measureBigBank(big);
            std::fflush(stdout);
            // _exit skips the child's exit handlers; its output was already flushed on the line
            // above.
            _exit(result);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal or exiting non-zero counts as a missed target.
        ok &= WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    fs::remove_all(dir);
    return ok ? 0 : 1;
}
