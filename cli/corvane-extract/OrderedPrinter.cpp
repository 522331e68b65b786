/*
 * Collects each bank's output from worker threads and writes it strictly in bank order, then run
 * order. A bank is first registered with Expect, or with PublishWhole for a single run. Publish
 * then stores a run's lines and, under the mutex, writes every consecutive ready run starting at
 * printed_, on whichever worker fills the gap. done_ counts fully published banks for the progress
 * tick, and printed_ counts fully written banks for WaitAll. Changes to either wake changed_.
 */
#include "OrderedPrinter.h"

#include <utility>

namespace corvane::cli {

OrderedPrinter::OrderedPrinter(std::size_t banks, Hooks hooks)
    : hooks_(std::move(hooks))
    , banks_(banks)
{
}

// Publish writes into the slots made here, so Expect must come first for a bank; until `expected`
// is set, ReadyLocked treats the bank as blocking every later bank.
void OrderedPrinter::Expect(std::size_t bank, std::size_t runs)
{
    std::lock_guard lock(mutex_);
    Bank& b = banks_[bank];
    b.expected = true;
    b.runs.resize(runs);
    b.unfinished = runs;
}

void OrderedPrinter::PublishWhole(std::size_t bank, RunLines lines)
{
    Expect(bank, 1);
    Publish(bank, 0, std::move(lines));
}

// Ready means the earliest unwritten bank is expected and its next run is published; with bank 1
// published before bank 0, nothing is ready until bank 0's run 0 arrives.
bool OrderedPrinter::ReadyLocked() const
{
    if (printed_ == banks_.size()) {
        return false;
    }
    const Bank& bank = banks_[printed_];
    return bank.expected && bank.runs[bank.printed].has_value();
}

void OrderedPrinter::Publish(std::size_t bank, std::size_t run, RunLines lines)
{
    std::size_t at = 0;
    std::size_t runsPrinted = 0;
    {
        std::lock_guard lock(mutex_);
        Bank& b = banks_[bank];
        b.runs[run] = std::move(lines);
        // A bank expected with 3 runs reaches zero on its third Publish, whatever the order of
        // runs.
        const bool bankDone = --b.unfinished == 0;
        if (bankDone) {
            ++done_;
        }
        // Nothing to write yet, but a completed bank still wakes WaitAll so its count can move.
        if (!ReadyLocked()) {
            if (bankDone) {
                changed_.notify_all();
            }
            return;
        }
        if (hooks_.beforeLines) {
            hooks_.beforeLines();
        }
        while (ReadyLocked()) {
            Bank& next = banks_[printed_];
            std::optional<RunLines>& ready = next.runs[next.printed];
            hooks_.write(ready->lines);
            failed_ = failed_ || ready->failed;
            saved_ += ready->saved;
            ready.reset();
            if (++next.printed == next.runs.size()) {
                // Swapping with an empty vector frees the bank's storage, not just its contents.
                std::vector<std::optional<RunLines>>().swap(next.runs);
                ++printed_;
            }
        }
        // Read under the lock so the hook, called after unlocking, gets a consistent position.
        at = printed_;
        runsPrinted = at < banks_.size() ? banks_[at].printed : 0;
        changed_.notify_all();
    }
    if (hooks_.printed && at < banks_.size()) {
        hooks_.printed(at, runsPrinted);
    }
}

void OrderedPrinter::Note(const std::string& text)
{
    if (text.empty()) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (hooks_.beforeLines) {
        hooks_.beforeLines();
    }
    // Same mutex as Publish, so a note never lands inside a batch of lines.
    hooks_.note(text);
}

void OrderedPrinter::WaitAll(
    const std::function<void(std::size_t done, bool force)>& tick, std::chrono::milliseconds every)
{
    std::unique_lock lock(mutex_);
    const auto all = [&] { return printed_ == banks_.size(); };
    if (!tick) {
        changed_.wait(lock, all);
        return;
    }
    tick(0, true);
    std::size_t shown = 0;
    // Wakes when a bank is done or all are written, otherwise after `every`; keeping the last
    // count in `shown` stops an unchanged count from ending the wait at once.
    while (!all()) {
        changed_.wait_for(lock, every, [&] { return all() || done_ != shown; });
        shown = done_;
        tick(done_, all());
    }
}

bool OrderedPrinter::Failed() const
{
    std::lock_guard lock(mutex_);
    return failed_;
}

std::size_t OrderedPrinter::Saved() const
{
    std::lock_guard lock(mutex_);
    return saved_;
}

} // namespace corvane::cli
