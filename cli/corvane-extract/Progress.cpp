/*
 * Draws a one-line progress bar on standard error and rewrites it in place with a carriage return
 * and erase-to-end-of-line. Update redraws at most once per 100 ms unless forced. Clear erases the
 * line so other output can be printed there, and the next Update draws the bar again.
 */
#include "Progress.h"

#include <cstdio>
#include <string>

namespace corvane::cli {

namespace {

// M:SS below an hour, H:MM:SS from then on: 75 gives "1:15", 3725 gives "1:02:05".
std::string Clock(long seconds)
{
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(
            text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    return text;
}

} // namespace

Progress::Progress(bool enabled, std::size_t total)
    : enabled_(enabled)
    , total_(total)
    , start_(std::chrono::steady_clock::now())
{
}

void Progress::Update(std::size_t done, bool force)
{
    if (!enabled_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first draw is never skipped, and a forced one ignores the 100 ms limit.
    if (drawn_ && !force && now - lastDraw_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDraw_ = now;
    constexpr std::size_t width = 30;
    // A zero total shows a full bar; otherwise 7 of 20 banks fills 30 * 7 / 20 = 10 marks.
    const std::size_t filled = total_ == 0 ? width : width * done / total_;
    std::string bar(filled, '#');
    bar.append(width - filled, '.');

    std::string left = "--:--";
    if (done > 0) {
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        // Extrapolates the average time per bank: 40 s for 10 of 50 banks leaves 160 s, shown as
        // "2:40" after rounding to the nearest second.
        const double remaining
            = elapsed / static_cast<double>(done) * static_cast<double>(total_ - done);
        left = Clock(static_cast<long>(remaining + 0.5));
    }
    std::fprintf(
        stderr, "\r[%s] %zu/%zu banks, %s left\033[K", bar.c_str(), done, total_, left.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::Clear()
{
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

} // namespace corvane::cli
