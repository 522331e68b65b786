#include "OrderedPrinter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using corvane::cli::OrderedPrinter;
using corvane::cli::RunLines;

struct Printed {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> reports; ///< (bank, runs printed)
    int batches = 0;
    std::string notes;
};

OrderedPrinter::Hooks Recording(Printed& out)
{
    return {[&out](const std::string& lines) { out.text += lines; }, [&out] { ++out.batches; },
        [&out](std::size_t bank, std::size_t runs) { out.reports.emplace_back(bank, runs); },
        [&out](const std::string& note) { out.notes += note; }};
}

// Three banks of 2, 1 and 3 runs, published in every order: written in order each time.
TEST(OrderedPrinter, LinesComeOutInOrderOfBanksAndRunsWhateverOrderTheyArriveIn)
{
    std::vector<std::pair<std::size_t, std::size_t>> runs
        = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}};
    std::sort(runs.begin(), runs.end());
    int orders = 0;
    do {
        Printed out;
        OrderedPrinter printer(3, Recording(out));
        printer.Expect(0, 2);
        printer.Expect(1, 1);
        printer.Expect(2, 3);
        for (const auto& [bank, run] : runs) {
            printer.Publish(bank, run,
                RunLines{std::to_string(bank) + "." + std::to_string(run) + "\n", false, 1});
        }
        ASSERT_EQ(out.text, "0.0\n0.1\n1.0\n2.0\n2.1\n2.2\n") << "order " << orders;
        EXPECT_EQ(printer.Saved(), 6u);
        ++orders;
    } while (std::next_permutation(runs.begin(), runs.end()));
    EXPECT_EQ(orders, 720);
}

// A bank not yet planned holds back every bank after it; a failure anywhere is kept.
TEST(OrderedPrinter, AnUnplannedBankHoldsBackTheRestAndFailuresAreKept)
{
    Printed out;
    OrderedPrinter printer(3, Recording(out));
    printer.PublishWhole(1, {"b\n", true, 0});
    printer.Expect(2, 2);
    printer.Publish(2, 0, {"c0\n", false, 2});
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(out.batches, 0);
    printer.PublishWhole(0, {"a\n", false, 1});
    EXPECT_EQ(out.text, "a\nb\nc0\n");
    EXPECT_EQ(out.batches, 1); // one batch for the three, the bar cleared once
    const std::vector<std::pair<std::size_t, std::size_t>> reports = {{2, 1}};
    EXPECT_EQ(out.reports, reports); // the bank now printed, one run of it out
    EXPECT_TRUE(printer.Failed());
    EXPECT_EQ(printer.Saved(), 3u);

    printer.Note(""); // nothing to say: the bar stays
    printer.Note("removed x\n");
    EXPECT_EQ(out.notes, "removed x\n");
    EXPECT_EQ(out.batches, 2);
}

// The bar's caller hears of each bank done, also of one whose lines wait for an earlier one.
TEST(OrderedPrinter, WaitAllTicksForEachBankDoneAndReturnsWhenAllAreOut)
{
    Printed out;
    OrderedPrinter printer(2, Recording(out));
    std::vector<std::pair<std::size_t, bool>> ticks;
    auto waiting = std::async(std::launch::async, [&] {
        printer.WaitAll([&](std::size_t done, bool force) { ticks.emplace_back(done, force); },
            std::chrono::hours(1));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    printer.PublishWhole(1, {"b\n", false, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    printer.PublishWhole(0, {"a\n", false, 0});
    waiting.get();
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(ticks.front(), std::make_pair(std::size_t{0}, true));
    EXPECT_EQ(ticks.back(), std::make_pair(std::size_t{2}, true));
    EXPECT_NE(std::find(ticks.begin(), ticks.end(), std::make_pair(std::size_t{1}, false)),
        ticks.end()); // bank 1 done while bank 0 was not
    EXPECT_EQ(out.text, "a\nb\n");

    OrderedPrinter empty(0, Recording(out));
    empty.WaitAll(); // nothing to wait for
}

} // namespace
