/*
 * Checks a work queue that hands workers four kinds of job: a Bank to plan, a Run whose files must
 * be named, a Piece of named files to write, and Done. A worker loops on Take until Done, and
 * answers each job: Planned after a Bank gives the bank's file count, run size and piece size;
 * Named after a Run gives the names and returns the run's first piece; Written says whether a
 * piece ended its run. RunsPrinted gives a bank's running count of printed runs, which limits how
 * many of its runs may be named ahead. Done comes only once no worker holds a job that could make
 * more.
 */
#include "WorkQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Queue = corvane::cli::WorkQueue<std::string, std::shared_ptr<std::vector<int>>>;
using Kind = Queue::Kind;

// Ranges print half-open; a Piece's range counts from the start of its run's named files, not of
// the bank.
std::string Describe(const Queue::Job& job)
{
    switch (job.kind) {
    case Kind::Bank:
        return "bank" + std::to_string(job.bank);
    case Kind::Run:
        return "run" + std::to_string(job.bank) + "." + std::to_string(job.run) + "["
            + std::to_string(job.first) + "," + std::to_string(job.last) + ")";
    case Kind::Piece:
        return "piece" + std::to_string(job.bank) + "." + std::to_string(job.run) + "["
            + std::to_string(job.first) + "," + std::to_string(job.last) + ")";
    case Kind::Done:
        return "done";
    }
    // Reached only by a value outside the four kinds, which the switch does not cover.
    return "?";
}

// One worker doing every job at once: the order jobs come in, and a bank with nothing to
// write in between.
TEST(WorkQueue, OneWorkerTakesPiecesThenRunsThenBanks)
{
    Queue queue(3, 3);
    std::vector<std::string> trace;
    // The file count given for each bank's plan; bank 1 has none.
    const std::size_t files[] = {5, 0, 2};
    for (Queue::Job job = queue.Take(); job.kind != Kind::Done; job = queue.Take()) {
        trace.push_back(Describe(job));
        if (job.kind == Kind::Bank) {
            // Runs of 3 files, split into pieces of 2 files.
            queue.Planned(job, "plan" + std::to_string(job.bank), files[job.bank], 3, 2);
        } else if (job.kind == Kind::Run) {
            EXPECT_EQ(job.plan, "plan" + std::to_string(job.bank));
            const std::size_t count = job.last - job.first;
            const Queue::Job first
                = queue.Named(job, std::make_shared<std::vector<int>>(count), count);
            trace.push_back("first " + Describe(first) + (queue.Written(first) ? " last" : ""));
        } else {
            // Later pieces carry the same vector that Named received, which for both of bank 0's
            // runs holds 3 entries.
            EXPECT_EQ(job.files->size(), 3u);
            trace.push_back((queue.Written(job) ? " last" : ""));
        }
    }
    // Bank 0's 5 files give runs [0,3) and [3,5); the run of 3 splits into pieces [0,2) and [2,3),
    // and only the second is last. Run 0.1's 2 files are one piece [0,2), counted within the run.
    // Bank 1, with no files, yields no run.
    const std::vector<std::string> expected = {"bank0", "run0.0[0,3)", "first piece0.0[0,2)",
        "piece0.0[2,3)", " last", "run0.1[3,5)", "first piece0.1[0,2) last", "bank1", "bank2",
        "run2.0[0,2)", "first piece2.0[0,2) last"};
    EXPECT_EQ(trace, expected);
}

TEST(WorkQueue, ARunWithNothingNamedGivesNoPiece)
{
    Queue queue(1, 3);
    const Queue::Job bank = queue.Take();
    // 4 files in runs of 10 make a single run [0,4).
    queue.Planned(bank, "p", 4, 10, 1);
    const Queue::Job run = queue.Take();
    ASSERT_EQ(run.kind, Kind::Run);
    // Naming nothing ends the run with no piece, and the queue has nothing left.
    EXPECT_EQ(queue.Named(run, nullptr, 0).kind, Kind::Done); // interrupted before naming
    EXPECT_EQ(queue.Take().kind, Kind::Done);
}

// Only runsAhead runs of a bank are named before its lines are printed, and the next bank
// is not planned while this one has runs to name.
TEST(WorkQueue, NamingWaitsForTheLinesPrinted)
{
    Queue queue(2, 2);
    // Runs of one file, so ten runs, each with a single one-file piece that is last.
    queue.Planned(queue.Take(), "p", 10, 1, 1);
    for (std::size_t run = 0; run < 2; ++run) {
        const Queue::Job job = queue.Take();
        ASSERT_EQ(Describe(job),
            "run0." + std::to_string(run) + "[" + std::to_string(run) + ","
                + std::to_string(run + 1) + ")");
        EXPECT_TRUE(queue.Written(queue.Named(job, nullptr, 1)));
    }
    // Two runs are named and none printed; with 2 allowed ahead, the third Take has to wait.
    auto next = std::async(std::launch::async, [&] { return Describe(queue.Take()); });
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    queue.RunsPrinted(1, 5); // another bank's lines make no room here
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Printed counts are running totals per bank; the first run printed lets the third be named.
    queue.RunsPrinted(0, 1);
    EXPECT_EQ(next.get(), "run0.2[2,3)");
}

// A worker with nothing to take waits while another plans or names, since more may come.
TEST(WorkQueue, DoneOnlyWhenNoWorkerCanMakeMore)
{
    Queue queue(1, 3);
    const Queue::Job bank = queue.Take();
    // While bank 0 is being planned, a second worker waits, since the plan may bring runs.
    auto other = std::async(std::launch::async, [&] { return queue.Take(); });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    queue.Planned(bank, "p", 1, 1, 1);
    const Queue::Job run = other.get();
    EXPECT_EQ(Describe(run), "run0.0[0,1)");
    // The one run is still unnamed, so the next Take waits instead of saying done.
    auto last = std::async(std::launch::async, [&] { return Describe(queue.Take()); });
    EXPECT_EQ(last.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Naming nothing returns Done to the namer and also wakes the waiting Take with Done.
    EXPECT_EQ(queue.Named(run, nullptr, 0).kind, Kind::Done);
    EXPECT_EQ(last.get(), "done");
}

// Many workers over banks of every size: each file written once, every run finished once.
TEST(WorkQueue, ManyWorkersShareEveryFileOnce)
{
    // Empty banks, tiny ones and large ones, so runs and pieces end both on and off their sizes.
    const std::vector<std::size_t> files = {0, 1, 7, 300, 0, 2, 1000, 3};
    Queue queue(files.size(), 3);
    std::mutex mutex;
    std::vector<std::vector<int>> written(files.size());
    std::vector<std::size_t> finishedRuns(files.size());
    for (std::size_t b = 0; b < files.size(); ++b) {
        written[b].assign(files[b], 0);
    }
    // The lock keeps each bank's running count and its RunsPrinted call in step, so counts reach
    // the queue in increasing order.
    const auto finish = [&](const Queue::Job& piece) {
        if (queue.Written(piece)) {
            std::lock_guard lock(mutex);
            ++finishedRuns[piece.bank];
            queue.RunsPrinted(piece.bank, finishedRuns[piece.bank]);
        }
    };
    const auto write = [&](const Queue::Job& piece) {
        std::lock_guard lock(mutex);
        for (std::size_t i = piece.first; i < piece.last; ++i) {
            // Names are the file indices themselves, so each file's counter counts its writes.
            ++written[piece.bank][static_cast<std::size_t>((*piece.files)[i])];
        }
    };
    std::vector<std::thread> workers;
    for (int w = 0; w < 6; ++w) {
        workers.emplace_back([&] {
            for (Queue::Job job = queue.Take(); job.kind != Kind::Done; job = queue.Take()) {
                if (job.kind == Kind::Bank) {
                    // Runs of 16 files split into pieces of 5.
                    queue.Planned(job, "p", files[job.bank], 16, 5);
                    continue;
                }
                if (job.kind == Kind::Run) {
                    auto names = std::make_shared<std::vector<int>>();
                    for (std::size_t i = job.first; i < job.last; ++i) {
                        names->push_back(static_cast<int>(i));
                    }
                    // The job becomes the run's first piece and falls through to be written like
                    // any other piece.
                    job = queue.Named(job, names, names->size());
                }
                write(job);
                finish(job);
            }
        });
    }
    for (auto& t : workers) {
        t.join();
    }
    for (std::size_t b = 0; b < files.size(); ++b) {
        // Every file of every bank is written exactly once.
        EXPECT_EQ(written[b], std::vector<int>(files[b], 1)) << "bank " << b;
        // Runs are files rounded up to whole runs of 16: 300 files give 19 runs, 0 give none.
        EXPECT_EQ(finishedRuns[b], (files[b] + 15) / 16) << "bank " << b;
    }
}

} // namespace
