// SIGINT and SIGTERM during a run: the file being written is removed at once, the work stops
// between sub-sounds, and the run ends with 128 + the signal's number.
#pragma once

namespace corvane::cli {

/// Installs the handlers for SIGINT and SIGTERM. A second signal of either kind ends the
/// program at once (nothing half-written is left by then).
void InstallInterruptHandlers();

/// The signal that interrupted the run, or 0.
int InterruptSignal();

} // namespace corvane::cli
