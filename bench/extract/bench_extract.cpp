// Times one corvane-extract run over the first sub-sounds of the shared real banks.
// For the PCM banks the run must take no more than 1.5 times a copy of the same bytes to
// the same disk; for the whole set it reports the time and the bytes written per second.
// Measured twice: with the files left in the page cache, where the copy is a pair of
// memory copies and fixed costs per bank show most, and written out to the disk. The median
// of several runs counts. Exit status 1 when the PCM target is missed in either.
#include "Options.h"
#include "Run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 7;
constexpr double kTarget = 1.5;

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Bank file names with the codec of their first sub-sound, from the corpus inventory.
std::vector<std::pair<std::string, std::string>> Inventory(const std::string& corpus)
{
    std::vector<std::pair<std::string, std::string>> banks;
    std::ifstream in(corpus + "/INVENTORY.tsv");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::vector<std::string> f;
        std::string field;
        while (std::getline(fields, field, '\t')) {
            f.push_back(field);
        }
        if (f.size() > 6) {
            banks.emplace_back(f[0], f[6].substr(0, f[6].find(' ')));
        }
    }
    return banks;
}

// One run of the program's own code, in this process (its start-up is not what is measured),
// with its lines sent to /dev/null.
bool RunExtract(const std::vector<std::string>& banks, const std::string& out)
{
    corvane::cli::Options options;
    options.outputDir = out;
    options.quiet = true;
    options.banks = banks;
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
    const int status = corvane::cli::Run(options);
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return status <= 1;
}

struct Measure {
    double seconds = 0;
    std::uintmax_t bytes = 0;
    std::vector<fs::path> files;
};

// Writes everything still in the page cache of the folder's file system to the disk.
void FlushToDisk(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    ::syncfs(fd);
    ::close(fd);
}

// `flush`: the time includes writing the data out to the disk, not only to the page cache.
Measure TimeExtract(const std::vector<std::string>& banks, const fs::path& out, bool flush)
{
    std::vector<double> times;
    Measure m;
    for (int run = 0; run < kRuns; ++run) {
        fs::remove_all(out);
        const auto start = std::chrono::steady_clock::now();
        if (!RunExtract(banks, out.string())) {
            std::fprintf(stderr, "corvane-extract did not run\n");
            std::exit(2);
        }
        if (flush) {
            FlushToDisk(out);
        }
        times.push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
    m.seconds = Median(times);
    for (const auto& e : fs::directory_iterator(out)) {
        m.files.push_back(e.path());
        m.bytes += e.file_size();
    }
    return m;
}

// The same files copied once more on the same disk, each read into memory and written out
// again, as a program that copies bytes would.
double TimeCopy(const std::vector<fs::path>& files, const fs::path& to, bool flush)
{
    std::vector<double> times;
    std::vector<char> buffer(1 << 20);
    for (int run = 0; run < kRuns; ++run) {
        fs::remove_all(to);
        fs::create_directories(to);
        const auto start = std::chrono::steady_clock::now();
        for (const auto& f : files) {
            const int in = ::open(f.c_str(), O_RDONLY);
            const int out = ::open((to / f.filename()).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
                if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
                    std::fprintf(stderr, "copy failed\n");
                    std::exit(2);
                }
            }
            ::close(in);
            ::close(out);
        }
        if (flush) {
            FlushToDisk(to);
        }
        times.push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
    return Median(times);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string corpus = std::string(CORVANE_SHARED_DIR) + "/corpus";
    if (!fs::is_regular_file(corpus + "/INVENTORY.tsv")) {
        std::printf("no shared corpus at %s; nothing measured\n", corpus.c_str());
        return 0;
    }
    const fs::path work = fs::absolute(argc > 1 ? argv[1] : "bench-extract-work");
    fs::create_directories(work);

    std::vector<std::string> pcm, all;
    for (const auto& [file, codec] : Inventory(corpus)) {
        all.push_back(corpus + "/files/" + file);
        if (codec.rfind("PCM", 0) == 0) {
            pcm.push_back(corpus + "/files/" + file);
        }
    }

    bool met = true;
    for (const bool flush : {false, true}) {
        FlushToDisk(work);
        const Measure pcmRun = TimeExtract(pcm, work / "pcm", flush);
        const double copy = TimeCopy(pcmRun.files, work / "copy", flush);
        const double ratio = copy > 0 ? pcmRun.seconds / copy : 0;
        std::printf("PCM banks (%s): %zu banks, %zu files, %.1f MB written\n",
            flush ? "written out to the disk" : "in the page cache", pcm.size(),
            pcmRun.files.size(), static_cast<double>(pcmRun.bytes) / 1e6);
        std::printf("  extract %.4f s, copy of the same bytes %.4f s: %.2f x (target <= %.1f x)\n",
            pcmRun.seconds, copy, ratio, kTarget);
        met = met && ratio <= kTarget;
    }

    const Measure allRun = TimeExtract(all, work / "all", false);
    std::printf("Whole set: %zu banks, %zu files, %.1f MB written in %.3f s = %.1f MB/s\n",
        all.size(), allRun.files.size(), static_cast<double>(allRun.bytes) / 1e6, allRun.seconds,
        static_cast<double>(allRun.bytes) / 1e6 / allRun.seconds);
    fs::remove_all(work);
    return met ? 0 : 1;
}
