#include "Run.h"

#include "BankKeys.h"

#include "BankJob.h"
#include "BankWalk.h"
#include "Interrupt.h"
#include "OrderedPrinter.h"
#include "Progress.h"
#include "Rebuild.h"
#include "StaleParts.h"
#include "WorkQueue.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <memory>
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

// One worker: takes jobs until there are none, on an engine system of its own.
class Worker {
public:
    using Queue = WorkQueue<std::shared_ptr<const BankPlan>, std::shared_ptr<FileRun>>;
    using Job = Queue::Job;

    Worker(const Options& options, const std::vector<BankEntry>& banks, unsigned workers,
        Queue& queue, OrderedPrinter& printer, OrderedNamer& namer, StaleParts& staleParts,
        OutputFolders& folders)
        : options_(options)
        , banks_(banks)
        , workers_(workers)
        , queue_(queue)
        , printer_(printer)
        , namer_(namer)
        , staleParts_(staleParts)
        , folders_(folders)
    {
    }

    void operator()()
    {
        EngineSystem system;
        created_ = FMOD_System_Create(&system);
        BankCache cache(system);
        for (Job job = queue_.Take(); job.kind != Queue::Kind::Done; job = queue_.Take()) {
            switch (job.kind) {
            case Queue::Kind::Bank:
                Plan(cache, job);
                break;
            case Queue::Kind::Run:
                NameOrList(cache, job);
                break;
            case Queue::Kind::Piece:
                Write(cache, job);
                break;
            case Queue::Kind::Done:
                break;
            }
        }
        cache = BankCache(system); // released before its system
        if (created_ == ENGINE_OK) {
            FMOD_System_Release(system);
        }
    }

private:
    static constexpr std::size_t kSmallestRun = 1024;

    bool Extracting() const { return options_.mode == Options::Mode::Extract; }

    void Plan(BankCache& cache, const Job& job)
    {
        const std::size_t i = job.bank;
        const BankEntry& bank = banks_[i];
        std::vector<PlannedFile> none;
        if (InterruptSignal() != 0) {
            // Not started: nothing to say for it, but its turn in the namer is taken.
            if (Extracting()) {
                namer_.Name(i, 0, true, options_.outputDir, nullptr, none);
            }
            PlannedNothing(job, BankOutcome{});
            return;
        }
        if (created_ != ENGINE_OK) {
            if (Extracting()) {
                namer_.Name(i, 0, true, BankOutputFolder(bank, options_), nullptr, none);
            }
            PlannedNothing(
                job, BankOutcome{bank.path + "\t" + EngineResultText(created_) + "\n", true});
            return;
        }
        auto plan = std::make_shared<BankPlan>(Extracting()
                ? PlanBank(cache, i, bank, options_, namer_, folders_)
                : PlanListing(cache, bank, options_));
        if (plan->fileCount == 0) {
            PlannedNothing(job, std::move(plan->early));
            return;
        }
        if (plan->out) {
            printer_.Note(staleParts_.RemoveOnce(*plan->out));
        }
        // Listed a run at a time, never far ahead of the lines printed. Files are written
        // in pieces small enough for every worker to get some, large enough that a worker
        // seldom opens the bank again for the next one; runs of a few pieces for every
        // worker.
        std::size_t runSize = kSmallestRun;
        std::size_t pieceSize = 1;
        if (Extracting()) {
            pieceSize
                = std::clamp<std::size_t>(plan->fileCount / (std::size_t{workers_} * 4), 1, 256);
            runSize = std::max(kSmallestRun, pieceSize * workers_ * 2);
        }
        const std::size_t files = plan->fileCount;
        printer_.Expect(i, (files + runSize - 1) / runSize);
        queue_.Planned(job, std::move(plan), files, runSize, pieceSize);
    }

    void PlannedNothing(const Job& job, BankOutcome outcome)
    {
        printer_.PublishWhole(job.bank, std::move(outcome));
        queue_.Planned(job, nullptr, 0, 0, 0);
    }

    void NameOrList(BankCache& cache, const Job& job)
    {
        const std::size_t count = job.last - job.first;
        if (!Extracting()) {
            printer_.Publish(
                job.bank, job.run, ListRun(cache, *job.plan, job.first, count, options_));
            queue_.Named(job, nullptr, 0);
            return;
        }
        auto run = std::make_shared<FileRun>(
            NameRun(cache, job.bank, *job.plan, job.run, job.first, count, namer_));
        const std::size_t files = run->files.size();
        if (files == 0) {
            printer_.Publish(job.bank, job.run, BankOutcome{}); // interrupted before naming
            queue_.Named(job, nullptr, 0);
            return;
        }
        // The namer writes the first piece itself, with the bank already open.
        Write(cache, queue_.Named(job, std::move(run), files));
    }

    void Write(BankCache& cache, const Job& piece)
    {
        WriteFiles(cache, *piece.plan, *piece.files, piece.first, piece.last, options_);
        if (queue_.Written(piece)) {
            printer_.Publish(piece.bank, piece.run, FinishRun(*piece.files));
        }
    }

    const Options& options_;
    const std::vector<BankEntry>& banks_;
    unsigned workers_;
    Queue& queue_;
    OrderedPrinter& printer_;
    OrderedNamer& namer_;
    StaleParts& staleParts_;
    OutputFolders& folders_;
    EngineResult created_ = ENGINE_OK;
};

} // namespace

int Run(const Options& options)
{
    if (options.mode == Options::Mode::Rebuild) {
        return RunRebuild(options);
    }
    // Each file is read through windows and buffers of a few hundred KiB, made afresh for it.
    // Keeping freed memory in the process instead of handing it back to the system at once
    // spares the page faults of mapping it again for the next file, which otherwise cost more
    // than the copying.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024); // the largest glibc takes
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    OutputFolders folders;
    if (std::string error;
        options.mode == Options::Mode::Extract && !folders.OpenRoot(options.outputDir, error)) {
        std::fprintf(stderr, "%s: cannot use the output folder \"%s\": %s\n", kProgram,
            options.outputDir.c_str(), error.c_str());
        return 1;
    }
    SetKeyOptions(options);
    std::string skipped;
    const std::vector<BankEntry> banks = ExpandArguments(options, skipped);
    std::fputs(skipped.c_str(), stderr);
    const std::size_t total = banks.size();
    const unsigned count = WorkerCount(options, total);
    if (count == 1) {
        mallopt(M_ARENA_MAX, 1); // one worker shares the main thread's heap, set up already
    }

    constexpr std::size_t kRunsAhead = 3;
    Worker::Queue queue(total, kRunsAhead);
    Progress progress(!options.quiet && total > 1 && ::isatty(STDERR_FILENO) == 1, total);
    OrderedPrinter printer(total,
        {[](const std::string& lines) {
             std::fputs(lines.c_str(), stdout);
             std::fflush(stdout);
         },
            [&] { progress.Clear(); },
            [&](std::size_t bank, std::size_t runs) { queue.RunsPrinted(bank, runs); },
            [](const std::string& note) { std::fputs(note.c_str(), stderr); }});
    OrderedNamer namer;
    StaleParts staleParts;
    if (options.mode == Options::Mode::Extract) {
        printer.Note(staleParts.RemoveOnce(*folders.Root()));
    }
    std::vector<std::thread> workers;
    {
        const InterruptsBlocked onlyTheMainThreadTakesSignals;
        for (unsigned w = 0; w < count; ++w) {
            workers.emplace_back(
                Worker(options, banks, count, queue, printer, namer, staleParts, folders));
        }
    }
    // The main thread only keeps the bar.
    if (progress.Enabled()) {
        printer.WaitAll([&](std::size_t done, bool force) { progress.Update(done, force); });
    } else {
        printer.WaitAll();
    }
    progress.Clear();
    for (auto& t : workers) {
        t.join();
    }
    if (const int signal = InterruptSignal(); signal != 0) {
        std::fprintf(stderr,
            "%s: interrupted by %s after %zu written file(s); a file being written was "
            "removed, the rest was not started\n",
            kProgram, signal == SIGINT ? "SIGINT" : "SIGTERM", printer.Saved());
        return 128 + signal;
    }
    return printer.Failed() ? 1 : 0;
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
