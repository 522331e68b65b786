// SIGINT and SIGTERM during a run: the file being written is removed at once, the work stops
// between sub-sounds, and the run ends with 128 + the signal's number.
#pragma once

#include <csignal>

namespace corvane::cli {

/// Installs the handlers for SIGINT and SIGTERM. A second signal of either kind ends the
/// program at once, once every file being written is removed.
void InstallInterruptHandlers();

/// The signal that interrupted the run, or 0.
int InterruptSignal();

/// SIGINT and SIGTERM blocked on this thread while it lives, so that threads started
/// meanwhile (the workers, which write files) never take them.
class InterruptsBlocked {
public:
    InterruptsBlocked();
    ~InterruptsBlocked();
    InterruptsBlocked(const InterruptsBlocked&) = delete;
    InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

private:
    sigset_t previous_;
};

} // namespace corvane::cli
