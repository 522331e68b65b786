// Walks the engine encoder's settings (1-2 channels, its eight rates, qualities -0.100 to
// 1.000 every 0.001), makes each setting's setup by its rule, and prints one line per
// distinct setup: CRC, rule, channels, rate, the first quality that makes it and the range
// of qualities that do. Its output, with the stock lines kept, is the settings list the
// build's generator reads (see README.md). Not run by the build.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codecs/vorbis_setup_crc.h"
#include "setup_rules.h"

namespace {

constexpr long kRates[] = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};
constexpr int kFirst = -100, kLast = 1000;

// Consecutive grid qualities of one channel count and rate that make one setup.
struct Run {
    std::uint32_t crc;
    cvesetup::Rule rule;
    int first, last; ///< thousandths
};

} // namespace

int main(int argc, char** argv)
{
    unsigned jobs = 2;
    if (argc == 3 && std::string(argv[1]) == "--jobs")
        jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    else if (argc != 1) {
        std::fprintf(stderr, "usage: vorbis-setup-sweep [--jobs N]\n");
        return 2;
    }

    struct Pair {
        int channels;
        long rate;
        std::vector<Run> runs;
    };
    std::vector<Pair> pairs;
    for (int channels = 1; channels <= 2; ++channels) {
        for (const long rate : kRates)
            pairs.push_back({channels, rate, {}});
    }

    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex logMutex;
    auto worker = [&] {
        for (std::size_t i = next++; i < pairs.size(); i = next++) {
            Pair& pair = pairs[i];
            for (int step = kFirst; step <= kLast; ++step) {
                const float quality = cvesetup::gridQuality(step);
                const auto rule = cvesetup::engineRule(pair.channels, pair.rate, quality);
                const auto setup = cvesetup::makeSetup({*rule, pair.channels, pair.rate, quality});
                if (!setup) {
                    failed = true;
                    continue;
                }
                const std::uint32_t crc = cve::crc32(setup->bytes);
                if (!pair.runs.empty() && pair.runs.back().crc == crc
                    && pair.runs.back().last == step - 1)
                    pair.runs.back().last = step;
                else
                    pair.runs.push_back({crc, *rule, step, step});
            }
            const std::lock_guard lock(logMutex);
            std::fprintf(
                stderr, "%d ch %ld Hz: %zu runs\n", pair.channels, pair.rate, pair.runs.size());
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);
    for (auto& thread : threads)
        thread.join();

    std::map<std::uint32_t, cvesetup::Rule> distinct;
    for (const Pair& pair : pairs) {
        for (const Run& run : pair.runs) {
            distinct.emplace(run.crc, run.rule);
            std::printf("%08X %s %d %ld %.3f %.3f\n", run.crc, cvesetup::ruleName(run.rule),
                pair.channels, pair.rate, run.first / 1000.0, run.last / 1000.0);
        }
    }
    std::map<cvesetup::Rule, int> perRule;
    for (const auto& entry : distinct)
        ++perRule[entry.second];
    std::fprintf(stderr, "%zu distinct setups:", distinct.size());
    for (const auto& [rule, count] : perRule)
        std::fprintf(stderr, " %s %d", cvesetup::ruleName(rule), count);
    std::fprintf(stderr, "\n");
    return failed ? 1 : 0;
}
