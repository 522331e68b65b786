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
#include <map>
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
    // Each file is read through windows and buffers of a few hundred KiB, made afresh for it.
    // Keeping freed memory in the process instead of handing it back to the system at once
    // spares the page faults of mapping it again for the next file, which otherwise cost more
    // than the copying.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024); // the largest glibc takes
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    if (options.mode == Options::Mode::Extract && !PrepareOutputFolder(options.outputDir)) {
        return 1;
    }
    const std::vector<BankEntry> banks = ExpandArguments(options);
    const std::size_t total = banks.size();
    const unsigned count = WorkerCount(options, total);
    if (count == 1) {
        mallopt(M_ARENA_MAX, 1); // one worker shares the main thread's heap, set up already
    }
    OrderedNamer namer;

    // The work comes in pieces: planning a bank (opening it, in the order given), naming a
    // run of its files (in the order of banks and runs), and writing a few of a run's files.
    // A worker takes pieces to write first, then runs to name, so that every core shares the
    // sub-sounds of one big bank and banks finish in order; it plans another bank only when
    // no planned bank has runs left to name. Only a few runs of a bank are named ahead of
    // the lines printed, so a bank of any number of sub-sounds takes the same memory.
    // Runs are named from the lowest bank on, so a worker waiting in the namer only ever
    // waits for a run that another worker is naming or a bank another worker is planning.
    struct RunWork {
        FileRun run;
        std::size_t piecesLeft = 0;
    };
    struct Piece {
        std::shared_ptr<const BankPlan> plan;
        std::shared_ptr<RunWork> work;
        std::size_t ordinal = 0;
        std::size_t first = 0;
        std::size_t last = 0;
    };
    struct Naming {
        std::shared_ptr<const BankPlan> plan;
        std::size_t runSize = 0;
        std::size_t pieceSize = 0;
        std::size_t named = 0; ///< files in the runs taken so far
        std::size_t runs = 0; ///< runs taken so far
    };
    // Each bank's lines a run at a time, printed in order of banks and runs.
    struct BankLines {
        bool planned = false;
        std::vector<std::optional<BankOutcome>> runs; ///< by run, until printed
        std::size_t printed = 0; ///< runs printed
        std::size_t unfinished = 0; ///< runs not yet written
    };
    constexpr std::size_t kRunsAhead = 3;
    constexpr std::size_t kSmallestRun = 1024;

    std::mutex mutex;
    std::condition_variable finished; // the last line is out, or (with the bar) a bank is done
    std::condition_variable workArrived;
    std::vector<BankLines> lines(total); // guarded by mutex
    std::size_t done = 0; // banks whose every run is written; guarded by mutex
    std::deque<Piece> pieces; // guarded by mutex
    std::map<std::size_t, Naming> naming; // by ordinal; guarded by mutex
    std::size_t nextBank = 0; // guarded by mutex
    std::size_t busy = 0; // workers planning or naming; guarded by mutex

    // Lines are printed by the worker that makes them ready, so that a run of many small
    // banks does not wake another thread for each. The main thread only keeps the bar.
    Progress progress(!options.quiet && total > 1 && ::isatty(STDERR_FILENO) == 1, total);
    const bool showingProgress = progress.Enabled();
    bool failed = false; // guarded by mutex
    std::size_t printed = 0; // banks whose every line is out; guarded by mutex
    std::size_t saved = 0; // guarded by mutex
    const auto linesReady = [&] {
        const BankLines& bank = lines[printed];
        return bank.planned && bank.runs[bank.printed].has_value();
    };
    const auto printReady = [&] {
        if (printed == total || !linesReady()) {
            return;
        }
        progress.Clear();
        while (printed < total && linesReady()) {
            BankLines& bank = lines[printed];
            std::optional<BankOutcome>& run = bank.runs[bank.printed];
            std::fputs(run->lines.c_str(), stdout);
            failed = failed || run->failed;
            saved += run->saved;
            run.reset();
            if (++bank.printed == bank.runs.size()) {
                std::vector<std::optional<BankOutcome>>().swap(bank.runs);
                ++printed;
            }
        }
        std::fflush(stdout);
        workArrived.notify_all(); // room for more runs to be named
    };
    const auto publish = [&](std::size_t ordinal, std::size_t run, BankOutcome outcome) {
        BankLines& bank = lines[ordinal];
        bank.runs[run] = std::move(outcome);
        if (--bank.unfinished == 0) {
            ++done;
        }
        printReady();
        if (showingProgress || printed == total) {
            finished.notify_all();
        }
    };
    const auto publishWhole = [&](std::size_t ordinal, BankOutcome outcome) {
        BankLines& bank = lines[ordinal];
        bank.planned = true;
        bank.runs.resize(1);
        bank.unfinished = 1;
        publish(ordinal, 0, std::move(outcome));
    };
    const auto finishPiece = [&](const Piece& piece) {
        if (--piece.work->piecesLeft == 0) {
            publish(piece.ordinal, piece.work->run.number, FinishRun(piece.work->run));
        }
    };
    const auto canName = [&] {
        if (naming.empty()) {
            return false;
        }
        const auto& [ordinal, n] = *naming.begin();
        return n.runs - lines[ordinal].printed < kRunsAhead;
    };
    const auto idle
        = [&] { return pieces.empty() && naming.empty() && nextBank == total && busy == 0; };

    auto work = [&] {
        EngineSystem system;
        const EngineResult created = FMOD_System_Create(&system);
        BankCache cache(system);
        std::unique_lock lock(mutex);
        for (;;) {
            workArrived.wait(lock, [&] {
                return !pieces.empty() || canName() || (nextBank < total && naming.empty())
                    || idle();
            });
            if (!pieces.empty()) {
                Piece piece = std::move(pieces.front());
                pieces.pop_front();
                lock.unlock();
                WriteFiles(cache, *piece.plan, piece.work->run, piece.first, piece.last, options);
                lock.lock();
                finishPiece(piece);
                continue;
            }
            if (canName()) {
                const auto front = naming.begin();
                const std::size_t ordinal = front->first;
                Naming& n = front->second;
                const std::shared_ptr<const BankPlan> plan = n.plan;
                const std::size_t pieceSize = n.pieceSize;
                const std::size_t first = n.named;
                const std::size_t size = std::min(n.runSize, plan->fileCount - first);
                const std::size_t number = n.runs++;
                n.named += size;
                if (n.named == plan->fileCount) {
                    naming.erase(front);
                }
                ++busy;
                lock.unlock();
                auto run = std::make_shared<RunWork>();
                run->run = NameRun(cache, ordinal, *plan, number, first, size, namer);
                lock.lock();
                --busy;
                const std::size_t files = run->run.files.size();
                if (files == 0) {
                    publish(ordinal, number, BankOutcome{}); // interrupted before naming
                    workArrived.notify_all();
                    continue;
                }
                std::vector<Piece> made;
                for (std::size_t from = 0; from < files; from += pieceSize) {
                    made.push_back({plan, run, ordinal, from, std::min(files, from + pieceSize)});
                }
                run->piecesLeft = made.size();
                // The namer writes the first piece itself, with the bank already open.
                for (std::size_t k = 1; k < made.size(); ++k) {
                    pieces.push_back(std::move(made[k]));
                }
                workArrived.notify_all();
                lock.unlock();
                WriteFiles(cache, *plan, run->run, made[0].first, made[0].last, options);
                lock.lock();
                finishPiece(made[0]);
                workArrived.notify_all();
                continue;
            }
            if (nextBank == total) {
                break; // idle: nothing queued, named or planned, so no more work will come
            }
            const std::size_t i = nextBank++;
            ++busy;
            lock.unlock();
            const BankEntry& bank = banks[i];
            std::optional<BankOutcome> outcome;
            std::shared_ptr<BankPlan> plan;
            std::vector<PlannedFile> none;
            if (InterruptSignal() != 0) {
                // Not started: nothing to say for it, but its turn in the namer is taken.
                if (options.mode == Options::Mode::Extract) {
                    namer.Name(i, 0, true, options.outputDir, none);
                }
                outcome.emplace();
            } else if (created != ENGINE_OK) {
                if (options.mode == Options::Mode::Extract) {
                    namer.Name(i, 0, true, BankOutputFolder(bank, options), none);
                }
                outcome.emplace();
                outcome->lines = bank.path + "\t" + EngineResultText(created) + "\n";
                outcome->failed = true;
            } else if (options.mode == Options::Mode::List) {
                plan = std::make_shared<BankPlan>(PlanListing(cache, bank, options));
                if (plan->fileCount == 0) {
                    outcome = std::move(plan->early);
                }
            } else {
                plan = std::make_shared<BankPlan>(PlanBank(cache, i, bank, options, namer));
                if (plan->fileCount == 0) {
                    outcome = std::move(plan->early);
                }
            }
            lock.lock();
            --busy;
            if (outcome) {
                publishWhole(i, std::move(*outcome));
            } else if (options.mode == Options::Mode::List) {
                // Listed here a run at a time, never far ahead of the lines printed.
                BankLines& bankLines = lines[i];
                bankLines.planned = true;
                bankLines.runs.resize((plan->fileCount + kSmallestRun - 1) / kSmallestRun);
                bankLines.unfinished = bankLines.runs.size();
                for (std::size_t run = 0; run < bankLines.runs.size(); ++run) {
                    workArrived.wait(lock, [&] { return run - bankLines.printed < kRunsAhead; });
                    const std::size_t first = run * kSmallestRun;
                    lock.unlock();
                    BankOutcome listed = ListRun(cache, *plan, first,
                        std::min(kSmallestRun, plan->fileCount - first), options);
                    lock.lock();
                    publish(i, run, std::move(listed));
                }
            } else {
                // Pieces small enough for every worker to get some, large enough that a
                // worker seldom opens the bank again for the next one; runs of a few pieces
                // for every worker.
                Naming n;
                n.plan = plan;
                n.pieceSize
                    = std::clamp<std::size_t>(plan->fileCount / (std::size_t{count} * 4), 1, 256);
                n.runSize = std::max(kSmallestRun, n.pieceSize * count * 2);
                BankLines& bankLines = lines[i];
                bankLines.planned = true;
                bankLines.runs.resize((plan->fileCount + n.runSize - 1) / n.runSize);
                bankLines.unfinished = bankLines.runs.size();
                naming.emplace(i, std::move(n));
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

    {
        std::unique_lock lock(mutex);
        progress.Update(0, true);
        std::size_t shown = 0;
        while (printed < total) {
            // Wakes when the last line is out, and with the bar shown for any finished bank
            // and, for the time left, now and then.
            if (showingProgress) {
                finished.wait_for(lock, std::chrono::milliseconds(250),
                    [&] { return printed == total || done != shown; });
                shown = done;
                progress.Update(done, printed == total);
            } else {
                finished.wait(lock, [&] { return printed == total; });
            }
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
