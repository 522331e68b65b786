#include "Interrupt.h"

#include "export/WavWriter.h"

#include <atomic>
#include <csignal>
#include <pthread.h>

namespace corvane::cli {

namespace {

// Set by the handler and read by every worker: a lock-free atomic is both safe in a handler
// and seen by the other threads. The first signal is the one the run reports.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The handler stays in place for every signal and does only what is safe in a handler: the
// first asks the workers to stop and removes the files being written; a repeated one also
// refuses new files, waits for any being created, removes what is left and only then ends
// the program by the signal's default action. It runs on the main thread alone, which writes
// no files (the workers block both signals), so that the wait cannot be for itself.
extern "C" void OnInterrupt(int signal)
{
    int none = 0;
    if (interrupted.compare_exchange_strong(none, signal)) {
        RemoveUnfinishedWavFiles();
        return;
    }
    StopWavFilesAndRemoveUnfinished();
    struct sigaction fallback { };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    raise(signal); // taken when the handler returns, with the signal unblocked
}

sigset_t InterruptSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

void InstallInterruptHandlers()
{
    struct sigaction action { };
    action.sa_handler = OnInterrupt;
    // Either signal waits while the handler runs for the other. Interrupted system calls go
    // on.
    action.sa_mask = InterruptSignals();
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal()
{
    return interrupted.load(std::memory_order_relaxed);
}

InterruptsBlocked::InterruptsBlocked()
{
    const sigset_t set = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptsBlocked::~InterruptsBlocked()
{
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

} // namespace corvane::cli
