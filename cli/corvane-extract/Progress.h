// The progress bar on standard error.
#pragma once

#include <chrono>
#include <cstddef>

namespace corvane::cli {

class Progress {
public:
    /// Draws nothing unless `enabled`.
    Progress(bool enabled, std::size_t total);

    bool Enabled() const { return enabled_; }
    /// Redraws the bar for `done` banks of the total, at most a few times a second.
    void Update(std::size_t done, bool force = false);
    /// Removes the bar so that a line can be printed where it stood.
    void Clear();

private:
    bool enabled_;
    bool drawn_ = false;
    std::size_t total_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
};

} // namespace corvane::cli
