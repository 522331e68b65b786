// The pieces a run's work comes in, and the order the workers take them in.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace corvane::cli {

/// Hands out three kinds of job to any number of workers: planning a bank (in the order
/// given), naming a run of a planned bank's files (in the order of banks and runs), and
/// writing a piece of a named run. A worker gets pieces first, then runs, so that every
/// worker shares the files of one big bank and banks finish in order; it gets a bank to plan
/// only when no planned bank has runs left to name. Only `runsAhead` runs of a bank are named
/// ahead of the runs printed, so a bank of any number of files takes the same memory.
///
/// `Plan` is what planning a bank gives (kept with its runs), `Files` what naming a run
/// gives (kept with its pieces); both are copied into every job that needs them.
template <class Plan, class Files> class WorkQueue {
public:
    enum class Kind { Bank, Run, Piece, Done };
    struct Job {
        Kind kind = Kind::Done;
        std::size_t bank = 0; ///< its ordinal among the banks given
        std::size_t run = 0; ///< Run, Piece: the run's place among the bank's runs
        /// Run: the bank's files [first, last); Piece: the run's files [first, last)
        std::size_t first = 0;
        std::size_t last = 0;
        std::size_t pieceSize = 1; ///< Run: the files a piece of it takes
        Plan plan{}; ///< Run, Piece
        Files files{}; ///< Piece
    };

    WorkQueue(std::size_t banks, std::size_t runsAhead)
        : banks_(banks)
        , runsAhead_(runsAhead)
    {
    }

    /// Waits for the next job; Done once nothing is queued, named or planned, so that no more
    /// work can come. Every Bank and Run job taken must be answered by Planned or Named.
    Job Take()
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return !pieces_.empty() || CanName() || (nextBank_ < banks_ && naming_.empty())
                || Idle();
        });
        Job job;
        if (!pieces_.empty()) {
            job = std::move(pieces_.front());
            pieces_.pop_front();
        } else if (CanName()) {
            const auto front = naming_.begin();
            Naming& n = front->second;
            job.kind = Kind::Run;
            job.bank = front->first;
            job.run = n.runs++;
            job.first = n.named;
            job.last = std::min(n.fileCount, n.named + n.runSize);
            job.pieceSize = n.pieceSize;
            job.plan = n.plan;
            n.named = job.last;
            if (n.named == n.fileCount) {
                naming_.erase(front);
            }
            ++busy_;
        } else if (nextBank_ < banks_) {
            job.kind = Kind::Bank;
            job.bank = nextBank_++;
            ++busy_;
        } else {
            changed_.notify_all(); // the others see it too
        }
        return job;
    }

    /// Answers a Bank job: its `fileCount` files are to be named `runSize` at a time and
    /// written `pieceSize` at a time; none when 0.
    void Planned(const Job& bank, Plan plan, std::size_t fileCount, std::size_t runSize,
        std::size_t pieceSize)
    {
        std::lock_guard lock(mutex_);
        --busy_;
        if (fileCount != 0) {
            naming_.emplace(bank.bank,
                Naming{std::move(plan), fileCount, std::max<std::size_t>(runSize, 1),
                    std::max<std::size_t>(pieceSize, 1)});
        }
        changed_.notify_all();
    }

    /// Answers a Run job whose `count` files were named into `files`: queues its pieces but
    /// the first, which it returns for the caller to write at once (Done when count is 0).
    Job Named(const Job& run, Files files, std::size_t count)
    {
        std::lock_guard lock(mutex_);
        --busy_;
        Job first;
        const std::size_t pieceSize = run.pieceSize;
        for (std::size_t from = 0; from < count; from += pieceSize) {
            Job piece{Kind::Piece, run.bank, run.run, from, std::min(count, from + pieceSize),
                pieceSize, run.plan, files};
            if (from == 0) {
                first = std::move(piece);
            } else {
                pieces_.push_back(std::move(piece));
            }
        }
        if (count != 0) {
            piecesLeft_[{run.bank, run.run}] = (count + pieceSize - 1) / pieceSize;
        }
        changed_.notify_all();
        return first;
    }

    /// A piece is written; true when it was the last of its run.
    bool Written(const Job& piece)
    {
        std::lock_guard lock(mutex_);
        const auto left = piecesLeft_.find({piece.bank, piece.run});
        if (--left->second != 0) {
            return false;
        }
        piecesLeft_.erase(left);
        return true;
    }

    /// `runs` runs of `bank` are printed: room to name more of it.
    void RunsPrinted(std::size_t bank, std::size_t runs)
    {
        std::lock_guard lock(mutex_);
        if (const auto n = naming_.find(bank); n != naming_.end()) {
            n->second.printed = std::max(n->second.printed, runs);
        }
        changed_.notify_all();
    }

private:
    struct Naming {
        Plan plan;
        std::size_t fileCount = 0;
        std::size_t runSize = 1;
        std::size_t pieceSize = 1;
        std::size_t named = 0; ///< files in the runs taken so far
        std::size_t runs = 0; ///< runs taken so far
        std::size_t printed = 0; ///< runs printed
    };

    // Runs are named from the lowest bank on, so a worker waiting to name only ever waits
    // for a run another worker is naming or a bank another worker is planning.
    bool CanName() const
    {
        if (naming_.empty()) {
            return false;
        }
        const Naming& n = naming_.begin()->second;
        return n.runs - std::min(n.runs, n.printed) < runsAhead_;
    }
    bool Idle() const
    {
        return pieces_.empty() && naming_.empty() && nextBank_ == banks_ && busy_ == 0;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> pieces_;
    std::map<std::size_t, Naming> naming_; ///< by bank, while it has runs to name
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> piecesLeft_; ///< by bank, run
    std::size_t banks_;
    std::size_t runsAhead_;
    std::size_t nextBank_ = 0;
    std::size_t busy_ = 0; ///< workers planning or naming
};

} // namespace corvane::cli
