#include "Run.h"

#include "BankJob.h"
#include "BankWalk.h"
#include "Interrupt.h"
#include "Progress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::cli {

namespace {

constexpr const char* kProgram = "corvane-extract";

// One worker per core unless -j says otherwise; never more than there is work for: with
// --all the sub-sounds of one bank are shared out too.
unsigned WorkerCount(const Options& options, std::size_t banks)
{
    unsigned jobs = options.jobs;
    if (jobs == 0) {
        jobs = std::max(1u, std::thread::hardware_concurrency());
    }
    const bool shared = options.mode == Options::Mode::Extract && options.all && !options.index;
    return shared
        ? jobs
        : static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(jobs, banks)));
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
    OrderedNamer namer;
    const unsigned count = WorkerCount(options, total);

    // The work comes in pieces: planning a bank (opening and naming, in the order given),
    // and writing a run of its files. A worker takes the pieces of planned banks first, so
    // that every core shares the sub-sounds of one big bank and banks finish in order.
    // Banks are planned in order, so a worker waiting in the namer only ever waits for
    // banks that other workers are planning.
    struct Piece {
        std::shared_ptr<BankPlan> plan;
        std::size_t ordinal = 0;
        std::size_t first = 0;
        std::size_t last = 0;
    };
    std::deque<Piece> pieces; // guarded by mutex
    std::vector<std::size_t> piecesLeft(total, 0); // guarded by mutex
    std::size_t nextBank = 0; // guarded by mutex
    std::size_t planning = 0; // guarded by mutex
    std::condition_variable workArrived;

    const auto publish = [&](std::size_t ordinal, BankOutcome outcome) {
        outcomes[ordinal] = std::move(outcome);
        ++done;
        finished.notify_all();
    };
    const auto finishPiece = [&](const Piece& piece) {
        if (--piecesLeft[piece.ordinal] == 0) {
            publish(piece.ordinal, FinishBank(*piece.plan));
        }
    };

    auto work = [&] {
        EngineSystem system;
        const EngineResult created = FMOD_System_Create(&system);
        BankCache cache(system);
        std::unique_lock lock(mutex);
        for (;;) {
            workArrived.wait(
                lock, [&] { return !pieces.empty() || nextBank < total || planning == 0; });
            if (!pieces.empty()) {
                Piece piece = std::move(pieces.front());
                pieces.pop_front();
                lock.unlock();
                WriteFiles(cache, *piece.plan, piece.first, piece.last, options);
                lock.lock();
                finishPiece(piece);
                continue;
            }
            if (nextBank == total) {
                break; // nothing queued and nobody planning: no more work will come
            }
            const std::size_t i = nextBank++;
            ++planning;
            lock.unlock();
            const BankEntry& bank = banks[i];
            std::optional<BankOutcome> outcome;
            std::shared_ptr<BankPlan> plan;
            if (InterruptSignal() != 0) {
                // Not started: nothing to say for it, but its turn in the namer is taken.
                if (options.mode == Options::Mode::Extract) {
                    std::vector<PlannedFile> none;
                    namer.Name(i, options.outputDir, none);
                }
                outcome.emplace();
            } else if (created != ENGINE_OK) {
                if (options.mode == Options::Mode::Extract) {
                    std::vector<PlannedFile> none;
                    namer.Name(i, BankOutputFolder(bank, options), none);
                }
                outcome.emplace();
                outcome->lines = bank.path + "\t" + EngineResultText(created) + "\n";
                outcome->failed = true;
            } else if (options.mode == Options::Mode::List) {
                outcome = ListBank(system, bank, options);
            } else {
                plan = std::make_shared<BankPlan>(PlanBank(cache, i, bank, options, namer));
                if (plan->files.empty()) {
                    outcome = FinishBank(*plan);
                }
            }
            lock.lock();
            --planning;
            if (outcome) {
                publish(i, std::move(*outcome));
            } else {
                // Pieces small enough for every worker to get some, large enough that a
                // worker seldom opens the bank again for the next one.
                const std::size_t files = plan->files.size();
                const std::size_t size
                    = std::clamp<std::size_t>(files / (std::size_t{count} * 4), 1, 256);
                std::vector<Piece> made;
                for (std::size_t first = 0; first < files; first += size) {
                    made.push_back({plan, i, first, std::min(files, first + size)});
                }
                piecesLeft[i] = made.size();
                // The planner writes the first piece itself, with the bank already open.
                for (std::size_t k = 1; k < made.size(); ++k) {
                    pieces.push_back(std::move(made[k]));
                }
                workArrived.notify_all();
                lock.unlock();
                WriteFiles(cache, *plan, made[0].first, made[0].last, options);
                lock.lock();
                finishPiece(made[0]);
            }
            workArrived.notify_all();
        }
        workArrived.notify_all();
        lock.unlock();
        cache = BankCache(system); // released before its system
        if (created == ENGINE_OK) {
            FMOD_System_Release(system);
        }
    };

    std::vector<std::thread> workers;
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
