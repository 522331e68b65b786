#include "Interrupt.h"

#include "export/WavWriter.h"

#include <atomic>
#include <csignal>

namespace corvane::cli {

namespace {

// Set by the handler on whichever thread takes the signal and read by every worker: a
// lock-free atomic is both safe in a handler and seen by the other threads.
std::atomic<int> interrupted{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnInterrupt(int signal)
{
    interrupted.store(signal, std::memory_order_relaxed);
    RemoveUnfinishedWavFiles();
}

} // namespace

void InstallInterruptHandlers()
{
    struct sigaction action { };
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on; the default comes back for a second signal.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal()
{
    return interrupted.load(std::memory_order_relaxed);
}

} // namespace corvane::cli
