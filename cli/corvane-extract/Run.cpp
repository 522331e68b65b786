#include "Run.h"

#include "BankJob.h"
#include "BankWalk.h"
#include "Interrupt.h"
#include "Progress.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::cli {

namespace {

constexpr const char* kProgram = "corvane-extract";

unsigned WorkerCount(const Options& options, std::size_t banks)
{
    unsigned jobs = options.jobs;
    if (jobs == 0) {
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, banks)));
}

bool PrepareOutputFolder(const std::string& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "%s: cannot use the output folder \"%s\": %s\n", kProgram, dir.c_str(),
            ec ? ec.message().c_str() : std::strerror(ENOTDIR));
        return false;
    }
    return true;
}

} // namespace

int Run(const Options& options)
{
    // Each bank decodes into fresh buffers of up to many megabytes. Keeping freed memory in
    // the process instead of handing it back to the system at once spares the page faults
    // of mapping it again for the next bank, which otherwise cost more than the copying.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024); // the largest glibc takes
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    if (options.mode == Options::Mode::Extract && !PrepareOutputFolder(options.outputDir)) {
        return 1;
    }
    const std::vector<BankEntry> banks = ExpandArguments(options);
    const std::size_t total = banks.size();
    std::vector<std::optional<BankOutcome>> outcomes(total);
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t done = 0;
    std::atomic<std::size_t> next{0};
    OrderedNamer namer;

    // Banks are taken in order, so a worker waiting in the namer only ever waits for banks
    // that other workers already hold.
    auto work = [&] {
        EngineSystem system;
        const EngineResult created = FMOD_System_Create(&system);
        for (std::size_t i = next++; i < total; i = next++) {
            const BankEntry& bank = banks[i];
            BankOutcome outcome;
            if (InterruptSignal() != 0) {
                // Not started: nothing to say for it, but its turn in the namer is taken.
                if (options.mode == Options::Mode::Extract) {
                    std::vector<PlannedFile> none;
                    namer.Name(i, options.outputDir, none);
                }
            } else if (created != ENGINE_OK) {
                if (options.mode == Options::Mode::Extract) {
                    std::vector<PlannedFile> none;
                    namer.Name(i, BankOutputFolder(bank, options), none);
                }
                outcome.lines = bank.path + "\t" + EngineResultText(created) + "\n";
                outcome.failed = true;
            } else if (options.mode == Options::Mode::List) {
                outcome = ListBank(system, bank, options);
            } else {
                outcome = ExtractBank(system, i, bank, options, namer);
            }
            const std::lock_guard lock(mutex);
            outcomes[i] = std::move(outcome);
            ++done;
            finished.notify_all();
        }
        if (created == ENGINE_OK) {
            FMOD_System_Release(system);
        }
    };

    std::vector<std::thread> workers;
    const unsigned count = WorkerCount(options, total);
    for (unsigned w = 0; w < count; ++w) {
        workers.emplace_back(work);
    }

    Progress progress(!options.quiet && total > 1 && ::isatty(STDERR_FILENO) == 1, total);
    bool failed = false;
    std::size_t printed = 0;
    std::size_t saved = 0;
    {
        std::unique_lock lock(mutex);
        progress.Update(0, true);
        std::size_t shown = 0;
        while (printed < total) {
            // Wakes for the next bank's lines, for any finished bank (the bar) and, for the
            // time left, now and then.
            finished.wait_for(lock, std::chrono::milliseconds(250),
                [&] { return outcomes[printed].has_value() || done != shown; });
            shown = done;
            if (printed < total && outcomes[printed]) {
                progress.Clear();
                while (printed < total && outcomes[printed]) {
                    std::fputs(outcomes[printed]->lines.c_str(), stdout);
                    failed = failed || outcomes[printed]->failed;
                    saved += outcomes[printed]->saved;
                    outcomes[printed].reset();
                    ++printed;
                }
                std::fflush(stdout);
            }
            progress.Update(done, printed == total);
        }
    }
    progress.Clear();
    for (auto& t : workers) {
        t.join();
    }
    if (const int signal = InterruptSignal(); signal != 0) {
        std::fprintf(stderr,
            "%s: interrupted by %s after %zu written file(s); a file being written was "
            "removed, the rest was not started\n",
            kProgram, signal == SIGINT ? "SIGINT" : "SIGTERM", saved);
        return 128 + signal;
    }
    return failed ? 1 : 0;
}

int Main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseOptions(args);
    switch (parsed.kind) {
    case ParseResult::Kind::Help:
        std::fputs(HelpText(), stdout);
        return 0;
    case ParseResult::Kind::Version:
        std::printf("%s %s\n", kProgram, CORVANE_VERSION);
        return 0;
    case ParseResult::Kind::UsageError:
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
            parsed.error.c_str(), kProgram);
        return 2;
    case ParseResult::Kind::Run:
        break;
    }
    InstallInterruptHandlers();
    return Run(parsed.options);
}

} // namespace corvane::cli
