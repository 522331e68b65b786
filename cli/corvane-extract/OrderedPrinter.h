// The lines of a run's banks, printed in the order the banks were given.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

/// What one run of a bank's files gives: its lines (each ending in a newline), whether any
/// failed, and how many files were written.
struct RunLines {
    std::string lines;
    bool failed = false;
    std::size_t saved = 0;
};

/// Takes each bank's lines a run at a time, from any worker in any order, and writes them
/// in the order of banks and runs as soon as all before them are written. Lines are written
/// by the worker that makes them ready, so that a run of many small banks does not wake
/// another thread for each.
class OrderedPrinter {
public:
    struct Hooks {
        /// Writes lines; called in order, one call at a time.
        std::function<void(const std::string&)> write;
        /// Called before a batch of lines is written (the progress bar is cleared).
        std::function<void()> beforeLines;
        /// After lines are written, with the bank now being printed and its runs printed,
        /// outside the printer's lock.
        std::function<void(std::size_t bank, std::size_t runs)> printed;
        /// Writes a note beside the lines (on standard error), after beforeLines.
        std::function<void(const std::string&)> note;
    };

    OrderedPrinter(std::size_t banks, Hooks hooks);

    /// `bank` gives its lines in `runs` runs (at least one).
    void Expect(std::size_t bank, std::size_t runs);
    /// The lines of `run` of `bank`; writes whatever is now ready.
    void Publish(std::size_t bank, std::size_t run, RunLines lines);
    /// A bank's lines as one run.
    void PublishWhole(std::size_t bank, RunLines lines);

    /// Writes `text` through the note hook, between batches of lines.
    void Note(const std::string& text);

    /// Waits until every bank's lines are written. With `tick`, calls it under the lock
    /// with the number of banks whose every run is published: at once and on the last call
    /// with `force`, and between whenever a bank is done and every `every` besides.
    void WaitAll(const std::function<void(std::size_t done, bool force)>& tick = {},
        std::chrono::milliseconds every = std::chrono::milliseconds(250));

    bool Failed() const;
    std::size_t Saved() const;

private:
    struct Bank {
        bool expected = false;
        std::vector<std::optional<RunLines>> runs; ///< by run, until printed
        std::size_t printed = 0; ///< runs printed
        std::size_t unfinished = 0; ///< runs not yet published
    };

    bool ReadyLocked() const;

    Hooks hooks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_; ///< the last line is out, or a bank is done
    std::vector<Bank> banks_;
    std::size_t printed_ = 0; ///< banks whose every line is out
    std::size_t done_ = 0; ///< banks whose every run is published
    bool failed_ = false;
    std::size_t saved_ = 0;
};

} // namespace corvane::cli
